#include <SDL2/SDL.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>

#include "platform/gpu/gpu_device_sdl2.h"
#include "platform/os/host_clock.h"
#include "platform/window/ime_ibus.h"
#include "platform/window/window_sdl2.h"

namespace platform {

namespace {

constexpr uint32_t vkProcessKey = 0xE5;  // what programs see of a key the input method took

// Translates toolkit events into the player's window events.
class SdlWindow final : public Window {
public:
    ~SdlWindow() override
    {
        for (auto& [id, joystick] : joysticks_)
            SDL_JoystickClose(joystick);
        if (joysticksReady_)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        if (window_ != nullptr)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool create(const WindowConfig& config)
    {
        headless_ = config.headless;
        presentation_ = config.presentation;
        if (headless_)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // Ctrl+C and SIGTERM are the player's: the toolkit would only queue
        // them, and a program stuck in its own code never lets the queue be read.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // Controllers are read whether or not the window has the focus (the
        // input rules decide what a program sees). A run without them works.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        joysticksReady_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        // Event times on the clock programs read (SDL counts from its start).
        clockOffset_ = millisecondsSinceBoot() - SDL_GetTicks();
        // Without a display the toolkit may fall back to a driver that shows nothing.
        const char* driver = SDL_GetCurrentVideoDriver();
        offscreen_ = headless_ || driver == nullptr || std::string(driver) == "offscreen" ||
                     std::string(driver) == "dummy" || std::string(driver) == "evdev";
        closeEvent_ = SDL_RegisterEvents(1);
        // The window is made for OpenGL from the start so that the graphics
        // device can use it later without recreating it.
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI |
                       (headless_ ? SDL_WINDOW_HIDDEN : 0);
        window_ = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, config.outerWidth,
                                   config.outerHeight, flags);
        if (window_ == nullptr) {
            flags &= ~SDL_WINDOW_OPENGL;
            window_ = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, config.outerWidth,
                                       config.outerHeight, flags);
        }
        if (window_ == nullptr)
            return false;
        setWindowIcon(window_);
        connectInputMethod();
        // The size given is the outer size, frame included, as the window has
        // always had: take the frame off the client area where it is known.
        int top = 0, left = 0, bottom = 0, right = 0;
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
        syncToolkitTextInput();
        for (;;) {
            if (takeInputMethodMessage(event))
                return true;
            if (!SDL_PollEvent(&e))
                return false;
            if (translate(e, event))
                return true;
        }
    }

    bool waitEvent(WindowEvent& event, int timeoutMs) override
    {
        SDL_Event e;
        syncToolkitTextInput();
        for (;;) {
            if (takeInputMethodMessage(event))
                return true;
            int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
            if (!got)
                return false;
            if (translate(e, event))
                return true;
        }
    }

    void postClose() override
    {
        SDL_Event e{};
        e.type = closeEvent_;
        SDL_PushEvent(&e);
    }

    bool closeRequestWaiting() override
    {
        SDL_PumpEvents();
        SDL_Event waiting[256];
        if (SDL_PeepEvents(waiting, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0)
            return true;
        int count = SDL_PeepEvents(waiting, int(std::size(waiting)), SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        for (int i = 0; i < count; ++i)
            if (waiting[i].window.event == SDL_WINDOWEVENT_CLOSE)
                return true;
        return false;
    }

    ScreenRect clientScreenRect() const override
    {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        return {x, y, x + w, y + h};
    }

    void setTitle(const std::string& utf8) override { SDL_SetWindowTitle(window_, utf8.c_str()); }

    int showMessageBox(const MessageBoxRequest& request) override;

    bool offscreen() const override { return offscreen_; }
    std::unique_ptr<GpuDevice> createGpuDevice(const PresentParams& params) override
    {
        std::unique_ptr<GpuDevice> device = createGl33Device(window_, params, presentation_);
        if (device != nullptr) {
            frameWidth_ = params.backBufferWidth;
            frameHeight_ = params.backBufferHeight;
        }
        return device;
    }
    ScreenRect frameView() const override;
    void toggleFullScreen() override;
    std::unique_ptr<DisplayWindow> createDisplayWindow() override
    {
        return createSdlDisplayWindow(window_, offscreen_);
    }
    SDL_Window* sdlWindow() const { return window_; }
    InputMethod* inputMethod() override { return inputMethod_.get(); }
    void routeScriptedKey(WindowEvent& event) override { routeKeyToInputMethod(event); }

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
    // One toolkit event as a window event; false for events the player has no
    // use for (and for those a step below refuses).
    bool translate(const SDL_Event& e, WindowEvent& out)
    {
        out = {};
        if (e.type == closeEvent_ || e.type == SDL_QUIT) {
            out.type = WindowEventType::CloseRequested;
            return true;
        }
        // Changes of the window itself have always come without a time stamp.
        if (e.type == SDL_WINDOWEVENT)
            return translateWindowChange(e.window, out);
        bool translated = false;
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: translated = translateKey(e.key, out); break;
        case SDL_TEXTINPUT: translated = translateTextInput(e.text, out); break;
        case SDL_TEXTEDITING: translated = translateTextEditing(e.edit); break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL: translated = translateMouse(e, out); break;
        case SDL_JOYDEVICEADDED: translated = attachJoystick(e.jdevice, out); break;
        case SDL_JOYDEVICEREMOVED: translated = detachJoystick(e.jdevice, out); break;
        case SDL_JOYAXISMOTION:
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
        case SDL_JOYHATMOTION: translated = translateJoystickInput(e, out); break;
        default: break;
        }
        if (!translated)
            return false;
        out.timeMs = clockOffset_ + e.common.timestamp;
        return true;
    }

    // The desktop's input method when the player can talk to it, else the
    // player's own. A headless run leaves the desktop's alone unless it is
    // named to it.
    void connectInputMethod()
    {
        if (auto desktop = createIbusInputMethod(findIbusAddress(headless_))) {
            inputMethod_ = std::move(desktop);
            desktopIme_ = true;
        }
    }

    // While the desktop's input method is open the player hands it the keys
    // itself; the toolkit's own connection to it would take them as well.
    void syncToolkitTextInput()
    {
        if (!desktopIme_ || offscreen_)
            return;
        bool open = inputMethod_->mode() != ImeMode::Closed;
        if (open == (SDL_IsTextInputActive() == SDL_TRUE)) {
            if (open)
                SDL_StopTextInput();
            else
                SDL_StartTextInput();
        }
    }

    // Keys go to the desktop's input method while it is open; a press it
    // takes reaches the program as the processed key, and the text the
    // toolkit makes of it is the input method's to give.
    void routeKeyToInputMethod(WindowEvent& event)
    {
        if (!desktopIme_ || (event.type != WindowEventType::KeyDown && event.type != WindowEventType::KeyUp))
            return;
        bool taken = inputMethod_->processKey(imeKeyFor(event.scancode, event.type == WindowEventType::KeyUp));
        if (event.type == WindowEventType::KeyDown) {
            imeTookKey_ = taken;
            if (taken)
                event.virtualKey = vkProcessKey;
        }
    }

    // The toolkit's composition in progress, which it gives as one text and
    // a cursor: one clause, being typed, without candidates. The message
    // comes out of the input method on the next poll.
    bool translateTextEditing(const SDL_TextEditingEvent& e)
    {
        ImeMessage message;
        std::string text = e.text;
        if (!text.empty()) {
            message.clauses.push_back(text);
            message.attributes.push_back(ImeClauseAttribute::Input);
        }
        composing_ = !text.empty();
        inputMethod_->post(message);
        return false;
    }

    // Typed text; text that ends a composition is that composition committed.
    bool translateTextInput(const SDL_TextInputEvent& e, WindowEvent& out)
    {
        if (imeTookKey_)
            return false;
        if (composing_) {
            composing_ = false;
            ImeMessage message;
            message.hasResult = true;
            message.result = e.text;
            inputMethod_->post(message);
            return false;
        }
        out.type = WindowEventType::TextInput;
        out.text = e.text;
        return true;
    }

    bool takeInputMethodMessage(WindowEvent& out)
    {
        out = {};
        if (!passedOverText_.empty()) {
            out.type = WindowEventType::TextInput;
            out.text = std::move(passedOverText_);
            passedOverText_.clear();
            out.timeMs = millisecondsSinceBoot();
            return true;
        }
        if (!inputMethod_->takeMessage(out.ime))
            return false;
        out.type = WindowEventType::InputMethodMessage;
        out.timeMs = millisecondsSinceBoot();
        return true;
    }

    // Close, focus and the window's state, place and size; the focus and the
    // minimized state are remembered for isActive().
    bool translateWindowChange(const SDL_WindowEvent& e, WindowEvent& out)
    {
        switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE: out.type = WindowEventType::CloseRequested; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (desktopIme_)
                inputMethod_->setFocus(true);
            focused_ = true;
            out.type = WindowEventType::Activated;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (desktopIme_)
                inputMethod_->setFocus(false);
            focused_ = false;
            out.type = WindowEventType::Deactivated;
            return true;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            minimized_ = e.event == SDL_WINDOWEVENT_MINIMIZED;
            out.type = WindowEventType::Moved;
            return true;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: out.type = WindowEventType::Moved; return true;
        default: return false;
        }
    }

    bool translateKey(const SDL_KeyboardEvent& e, WindowEvent& out)
    {
        out.type = e.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
        out.scancode = uint32_t(e.keysym.scancode);
        out.virtualKey = virtualKeyForScancode(out.scancode);
        out.repeat = e.repeat != 0;
        routeKeyToInputMethod(out);
        typeKeyPassedOver(out);
        return true;
    }

    // The toolkit makes no text while the desktop's input method is open: a
    // printable key it passes over (its direct modes do) is typed here.
    void typeKeyPassedOver(const WindowEvent& key)
    {
        if (!desktopIme_ || key.type != WindowEventType::KeyDown || imeTookKey_ ||
            inputMethod_->mode() == ImeMode::Closed)
            return;
        ImeKey typed = imeKeyFor(key.scancode, false);
        if (typed.keysym >= 0x20 && typed.keysym < 0x7F && (typed.modifiers & (4u | 8u)) == 0)
            passedOverText_ += char(typed.keysym);
    }

    // Motion, buttons and the wheel; false for buttons past the eighth and
    // for wheel events that turn no notch.
    static bool translateMouse(const SDL_Event& e, WindowEvent& out)
    {
        switch (e.type) {
        case SDL_MOUSEMOTION:
            out.type = WindowEventType::MouseMotion;
            out.x = e.motion.x, out.y = e.motion.y;
            out.dx = e.motion.xrel, out.dy = e.motion.yrel;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.type =
                e.type == SDL_MOUSEBUTTONDOWN ? WindowEventType::MouseButtonDown : WindowEventType::MouseButtonUp;
            out.x = e.button.x, out.y = e.button.y;
            out.button = mouseButtonIndex(e.button.button);
            return out.button <= 7;
        case SDL_MOUSEWHEEL: {
            int notches = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            out.type = WindowEventType::MouseWheel;
            out.value = notches * 120;
            return out.value != 0;
        }
        default: return false;
        }
    }

    // The player's button number: left 0, right 1, middle 2, X1 3, X2 4.
    static int mouseButtonIndex(Uint8 button)
    {
        // The toolkit numbers the middle button before the right one.
        switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return button - 1;  // X1 = 3, X2 = 4, further ones after them
        }
    }

    // A controller attached: opened, and its axes counted; false when it
    // cannot be opened.
    bool attachJoystick(const SDL_JoyDeviceEvent& e, WindowEvent& out)
    {
        SDL_Joystick* joystick = SDL_JoystickOpen(e.which);
        if (joystick == nullptr)
            return false;
        SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        joysticks_[id] = joystick;
        out.type = WindowEventType::JoyAdded;
        out.device = id;
        out.value = SDL_JoystickNumAxes(joystick);
        return true;
    }

    // A controller detached: closed; false for one that was never opened.
    bool detachJoystick(const SDL_JoyDeviceEvent& e, WindowEvent& out)
    {
        auto found = joysticks_.find(e.which);
        if (found == joysticks_.end())
            return false;
        SDL_JoystickClose(found->second);
        joysticks_.erase(found);
        out.type = WindowEventType::JoyRemoved;
        out.device = e.which;
        return true;
    }

    // An axis, button or hat of an attached controller.
    static bool translateJoystickInput(const SDL_Event& e, WindowEvent& out)
    {
        switch (e.type) {
        case SDL_JOYAXISMOTION:
            out.type = WindowEventType::JoyAxis;
            out.device = e.jaxis.which, out.index = e.jaxis.axis, out.value = e.jaxis.value;
            return true;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            out.type = WindowEventType::JoyButton;
            out.device = e.jbutton.which, out.index = e.jbutton.button;
            out.value = e.jbutton.state == SDL_PRESSED ? 1 : 0;
            return true;
        case SDL_JOYHATMOTION:
            out.type = WindowEventType::JoyHat;
            out.device = e.jhat.which, out.index = e.jhat.hat, out.value = hatAngle(e.jhat.value);
            return true;
        default: return false;
        }
    }

    // Hat position as an angle in hundredths of a degree clockwise from up.
    static int32_t hatAngle(Uint8 hat)
    {
        switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return -1;  // centred
        }
    }

    SDL_Window* window_ = nullptr;
    Uint32 closeEvent_ = 0;
    Presentation presentation_;
    int frameWidth_ = 0, frameHeight_ = 0;  // the graphics device's back buffer; 0 before one is made
    bool headless_ = false;
    bool offscreen_ = false;
    bool minimized_ = false;
    bool focused_ = true;
    bool joysticksReady_ = false;
    uint32_t clockOffset_ = 0;
    std::map<SDL_JoystickID, SDL_Joystick*> joysticks_;
    std::unique_ptr<InputMethod> inputMethod_ = createLocalInputMethod();
    bool desktopIme_ = false;  // inputMethod_ is the desktop's
    bool imeTookKey_ = false;  // the desktop's input method took the last key pressed
    std::string passedOverText_;  // typed while it was open, not taken by it
    bool composing_ = false;   // the toolkit's composition is not empty
};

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
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < count; ++i) {
        buttons[i].flags = 0;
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
    data.flags = flags | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = headless_ ? nullptr : window_;
    data.title = request.caption.c_str();
    data.message = request.text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
        // No box could be shown (or it was closed): the text still reaches the user.
        std::fprintf(stderr, "%s\n%s\n", request.caption.c_str(), request.text.c_str());
        return count == 1 ? set[0].id : (set[count - 1].id == idCancel ? idCancel : set[0].id);
    }
    return pressed;
}

// The rectangle the device presents into, found as it finds it (in drawable
// pixels) and brought back to window points, in which mouse events come.
ScreenRect SdlWindow::frameView() const
{
    int w = 0, h = 0, drawableWidth = 0, drawableHeight = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    if (frameWidth_ <= 0 || drawableWidth <= 0 || drawableHeight <= 0)
        return {0, 0, w, h};
    ViewRect view = presentRect(frameWidth_, frameHeight_, drawableWidth, drawableHeight, presentation_.scaling);
    auto toPoints = [](int pixels, int points, int drawable) { return int(int64_t(pixels) * points / drawable); };
    return {toPoints(view.x, w, drawableWidth), toPoints(view.y, h, drawableHeight),
            toPoints(view.x + view.width, w, drawableWidth), toPoints(view.y + view.height, h, drawableHeight)};
}

void SdlWindow::toggleFullScreen()
{
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace

SDL_Window* sdlWindowOf(Window& window)
{
    auto* sdl = dynamic_cast<SdlWindow*>(&window);
    return sdl != nullptr ? sdl->sdlWindow() : nullptr;
}

std::unique_ptr<Window> createSdlWindow(const WindowConfig& config)
{
    auto window = std::make_unique<SdlWindow>();
    if (!window->create(config))
        return nullptr;
    return window;
}

}  // namespace platform

namespace platform {

uint32_t scancodeFromName(const std::string& name)
{
    if (name.empty())
        return 0;
    SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
    return code == SDL_SCANCODE_UNKNOWN ? 0 : uint32_t(code);
}

std::string scancodeName(uint32_t scancode)
{
    if (scancode == 0 || scancode >= SDL_NUM_SCANCODES)
        return {};
    return SDL_GetScancodeName(SDL_Scancode(scancode));
}

}  // namespace platform
