/*
 * Puts one toolkit window behind the player's Window interface. createSdlWindow hands out an
 * object only once create has started video and made the window, so the other methods can count on
 * window_ being set. Toolkit events reach the caller through pollEvent or waitEvent, which both
 * pass them to translate and drop those it has no use for. On the way translate also updates the
 * minimised and focus state that isMinimized and isActive answer from. Message boxes bypass that
 * path and return the pressed button's id directly.
 */
#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "platform/window.h"
#include "platform/window_icon.h"

namespace platform {

namespace {

// Translates toolkit events into the player's window events.
class SdlWindow final : public Window {
public:
    ~SdlWindow() override
    {
        // The window goes before the video subsystem it belongs to. It is still null when create
        // failed before making one.
        if (window_ != nullptr)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Returns false when video cannot start or no window can be made; the object is then only fit
    // to be destroyed.
    bool create(const WindowConfig& config)
    {
        headless_ = config.headless;
        // The toolkit picks its driver while video starts, so the hint has to be set before
        // SDL_InitSubSystem.
        if (headless_)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // Without a display the toolkit may fall back to a driver that shows nothing.
        const char* driver = SDL_GetCurrentVideoDriver();
        // Covers more than headless_: a run that asked for a visible window can still end up on
        // one of these drivers, and focus and maximised state are then not taken from the desktop.
        offscreen_ = headless_ || driver == nullptr || std::string(driver) == "offscreen" ||
                     std::string(driver) == "dummy" || std::string(driver) == "evdev";
        // Reserves an event type of our own, so that postClose can queue a close request that
        // translate recognises.
        closeEvent_ = SDL_RegisterEvents(1);
        // The window is made for OpenGL from the start so that the graphics
        // device can use it later without recreating it.
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL | (headless_ ? SDL_WINDOW_HIDDEN : 0);
        window_ = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, config.outerWidth,
                                   config.outerHeight, flags);
        // Where no OpenGL window can be had, a plain one is tried before giving up.
        if (window_ == nullptr) {
            flags &= ~SDL_WINDOW_OPENGL;
            window_ = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, config.outerWidth,
                                       config.outerHeight, flags);
        }
        if (window_ == nullptr)
            return false;
        setWindowIcon(window_);
        // The size given is the outer size, frame included, as the window has
        // always had: take the frame off the client area where it is known.
        int top = 0, left = 0, bottom = 0, right = 0;
        // With an outer size of 800 x 600 and a frame of 30 at the top and 4 on the other sides,
        // the client area becomes 792 x 566. A size no larger than the frame is left as it is,
        // since the subtraction would give zero or less.
        if (!headless_ && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
            config.outerWidth > left + right && config.outerHeight > top + bottom)
            SDL_SetWindowSize(window_, config.outerWidth - left - right, config.outerHeight - top - bottom);
        return true;
    }

    void show() override
    {
        if (!headless_)
            SDL_ShowWindow(window_);
    }

    bool pollEvent(WindowEvent& event) override
    {
        SDL_Event e;
        // Events without a meaning for the player are skipped here, so false means the queue is
        // empty, not that the next event was unknown.
        while (SDL_PollEvent(&e))
            if (translate(e, event))
                return true;
        return false;
    }

    bool waitEvent(WindowEvent& event, int timeoutMs) override
    {
        SDL_Event e;
        for (;;) {
            // A negative timeout waits without limit; zero only looks at what is already queued.
            int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
            if (!got)
                return false;
            if (translate(e, event))
                return true;
        }
    }

    void postClose() override
    {
        // Goes through the same queue as the desktop's events, so it is seen after those already
        // waiting and also ends a waitEvent in progress.
        SDL_Event e{};
        e.type = closeEvent_;
        SDL_PushEvent(&e);
    }

    ScreenRect clientScreenRect() const override
    {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        // Right and bottom lie just past the area: a 640 x 480 window at (100, 50) gives 100, 50,
        // 740, 530.
        return {x, y, x + w, y + h};
    }

    void setTitle(const std::string& utf8) override { SDL_SetWindowTitle(window_, utf8.c_str()); }

    int showMessageBox(const MessageBoxRequest& request) override;

    bool offscreen() const override { return offscreen_; }
    void* nativeHandle() const override { return window_; }

    // The request is remembered at once, as the desktop may carry it out only
    // later: a program that minimises and then asks gets the answer it expects.
    void minimize() override
    {
        SDL_MinimizeWindow(window_);
        minimized_ = true;
    }

    void restore() override
    {
        SDL_RestoreWindow(window_);
        minimized_ = false;
    }

    bool isMinimized() const override { return minimized_; }

    bool isMaximized() const override
    {
        return !offscreen_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
    }

    // An offscreen window never gets the desktop's focus: it counts as active
    // until told otherwise, as the main loop does, and a minimised window is
    // never the active one.
    bool isActive() const override
    {
        if (minimized_)
            return false;
        if (offscreen_)
            return focused_;
        return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }

private:
    bool translate(const SDL_Event& e, WindowEvent& out)
    {
        // Clears what an earlier event left behind, so a field not set below holds its default.
        out = {};
        // Compared outside the switch because closeEvent_ is only known at run time and cannot be
        // a case label.
        if (e.type == closeEvent_ || e.type == SDL_QUIT) {
            out.type = WindowEventType::CloseRequested;
            return true;
        }
        switch (e.type) {
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: out.type = WindowEventType::CloseRequested; return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                focused_ = true;
                out.type = WindowEventType::Activated;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                focused_ = false;
                out.type = WindowEventType::Deactivated;
                return true;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                // Corrects the state remembered by minimize and restore when the user or the
                // desktop changes it; maximising also counts as no longer minimised.
                minimized_ = e.window.event == SDL_WINDOWEVENT_MINIMIZED;
                out.type = WindowEventType::Moved;
                return true;
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: out.type = WindowEventType::Moved; return true;
            default: return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.type = e.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
            out.scancode = uint32_t(e.key.keysym.scancode);
            out.virtualKey = virtualKeyForScancode(out.scancode);
            out.repeat = e.key.repeat != 0;
            return true;
        default: return false;
        }
    }

    SDL_Window* window_ = nullptr;
    Uint32 closeEvent_ = 0;
    bool headless_ = false;
    bool offscreen_ = false;
    bool minimized_ = false;
    bool focused_ = true;
};

// Picks the button set, hands it to the toolkit and blocks until the box is answered. The result
// is always an id from the chosen set, even when no box could be shown.
int SdlWindow::showMessageBox(const MessageBoxRequest& request)
{
    struct Button {
        int id;
        const char* label;
    };
    static const Button ok[] = {{idOk, "OK"}};
    static const Button abortRetryIgnore[] = {{idAbort, "Abort"}, {idRetry, "Retry"}, {idIgnore, "Ignore"}};
    static const Button okCancel[] = {{idOk, "OK"}, {idCancel, "Cancel"}};
    static const Button retryCancel[] = {{idRetry, "Retry"}, {idCancel, "Cancel"}};
    static const Button yesNo[] = {{idYes, "Yes"}, {idNo, "No"}};
    static const Button yesNoCancel[] = {{idYes, "Yes"}, {idNo, "No"}, {idCancel, "Cancel"}};
    const Button* set = ok;
    int count = 1;
    switch (request.buttons) {
    case MessageBoxButtons::Ok: break;
    case MessageBoxButtons::AbortRetryIgnore: set = abortRetryIgnore, count = 3; break;
    case MessageBoxButtons::OkCancel: set = okCancel, count = 2; break;
    case MessageBoxButtons::RetryCancel: set = retryCancel, count = 2; break;
    case MessageBoxButtons::YesNo: set = yesNo, count = 2; break;
    case MessageBoxButtons::YesNoCancel: set = yesNoCancel, count = 3; break;
    }
    // Room for the largest sets, which have three buttons; count says how many are filled in.
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < count; ++i) {
        buttons[i].flags = 0;
        // Return presses the first button. Escape presses Cancel, or the only button there is;
        // Yes/No and Abort/Retry/Ignore give Escape no button.
        if (i == 0)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (set[i].id == idCancel || (count == 1))
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].buttonid = set[i].id;
        buttons[i].text = set[i].label;
    }
    Uint32 flags = SDL_MESSAGEBOX_ERROR;
    switch (request.icon) {
    case MessageBoxIcon::Exclamation: flags = SDL_MESSAGEBOX_WARNING; break;
    case MessageBoxIcon::Information:
    case MessageBoxIcon::Question: flags = SDL_MESSAGEBOX_INFORMATION; break;
    case MessageBoxIcon::Stop: flags = SDL_MESSAGEBOX_ERROR; break;
    }
    SDL_MessageBoxData data{};
    // The flag keeps the buttons in the order of the arrays above.
    data.flags = flags | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    // A headless window is hidden, so the box gets no parent.
    data.window = headless_ ? nullptr : window_;
    data.title = request.caption.c_str();
    data.message = request.text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
        // No box could be shown (or it was closed): the text still reaches the user.
        std::fprintf(stderr, "%s\n%s\n", request.caption.c_str(), request.text.c_str());
        // Stands in for an answer: Cancel where the set ends with it, otherwise the first button.
        // OK/Cancel thus gives idCancel, Yes/No gives idYes and Abort/Retry/Ignore gives idAbort.
        return count == 1 ? set[0].id : (set[count - 1].id == idCancel ? idCancel : set[0].id);
    }
    return pressed;
}

}  // namespace

// The caller owns the window. On failure the half-made object is destroyed here, which releases
// what create had obtained, and null is returned.
std::unique_ptr<Window> createSdlWindow(const WindowConfig& config)
{
    auto window = std::make_unique<SdlWindow>();
    if (!window->create(config))
        return nullptr;
    return window;
}

}  // namespace platform
