#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/gpu/gpu_device_display.h"
#include "platform/gpu/gpu_device_sdl2.h"

namespace platform {

namespace {

// The host's pixel formats that stand for each display format; any other
// host format is not one a program can ask about.
struct FormatRow {
    Uint32 sdlFormat;
    DisplayFormat format;
};
constexpr FormatRow formatRows[] = {
    {SDL_PIXELFORMAT_RGB565, DisplayFormat::R5G6B5},      // 16 bits, 5-6-5
    {SDL_PIXELFORMAT_RGB24, DisplayFormat::R8G8B8},       // 24 bits packed
    {SDL_PIXELFORMAT_BGR24, DisplayFormat::R8G8B8},       // 24 bits packed, other byte order
    {SDL_PIXELFORMAT_RGB888, DisplayFormat::X8R8G8B8},    // 32 bits, unused top byte
    {SDL_PIXELFORMAT_BGR888, DisplayFormat::X8R8G8B8},    // 32 bits, unused top byte, other order
    {SDL_PIXELFORMAT_ARGB8888, DisplayFormat::A8R8G8B8},  // 32 bits with alpha
    {SDL_PIXELFORMAT_ABGR8888, DisplayFormat::A8R8G8B8},  // 32 bits with alpha, other order
};

constexpr DisplayFormat displayFormatOf(Uint32 sdlFormat)
{
    for (const FormatRow& row : formatRows)
        if (row.sdlFormat == sdlFormat)
            return row.format;
    return DisplayFormat::Unknown;
}

class SdlDisplayWindow final : public DisplayWindow {
public:
    SdlDisplayWindow(SDL_Window* window, bool offscreen) : window_(window), offscreen_(offscreen) {}

    std::vector<DisplayMode> modes(DisplayFormat format) const override
    {
        std::vector<DisplayMode> out;
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0)
                continue;
            if (displayFormatOf(m.format) == format)
                out.push_back({m.w, m.h, m.refresh_rate, format});
        }
        // Drivers without a mode list (the offscreen one among them) still
        // have the desktop's mode.
        if (out.empty()) {
            DisplayMode desktop = desktopMode();
            if (desktop.format == format)
                out.push_back(desktop);
        }
        std::sort(out.begin(), out.end(), [](const DisplayMode& a, const DisplayMode& b) {
            if (a.width != b.width)
                return a.width < b.width;
            if (a.height != b.height)
                return a.height < b.height;
            return a.refreshHz < b.refreshHz;
        });
        return out;
    }

    DisplayMode desktopMode() const override
    {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) != 0 || m.w <= 0 || m.h <= 0)
            return {};
        return {m.w, m.h, m.refresh_rate, displayFormatOf(m.format)};
    }

    void clientSize(int& width, int& height) const override
    {
        SDL_GetWindowSize(window_, &width, &height);
        width = std::max(width, 1);
        height = std::max(height, 1);
    }

    void setClientSize(int width, int height) override
    {
        if (fullScreen())
            SDL_SetWindowFullscreen(window_, 0);
        SDL_SetWindowSize(window_, std::max(width, 1), std::max(height, 1));
    }

    void setStyle(uint32_t style) override
    {
        bool framed = (style & windowStyle::caption) != 0 || (style & windowStyle::thickFrame) != 0;
        if (framed && fullScreen()) {
            SDL_SetWindowFullscreen(window_, 0);
            showCursor();
        }
        SDL_SetWindowBordered(window_, framed ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window_, (style & windowStyle::thickFrame) != 0 ? SDL_TRUE : SDL_FALSE);
        if (offscreen_)
            return;
        SDL_ShowWindow(window_);
        if (style & windowStyle::minimize)
            SDL_MinimizeWindow(window_);
        else if (style & windowStyle::maximize)
            SDL_MaximizeWindow(window_);
    }

    void enterFullScreen() override
    {
        SDL_SetWindowBordered(window_, SDL_FALSE);
        // The desktop's own mode: the back buffer is scaled onto it, which
        // keeps the player off the display's mode switching.
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        // Hidden and captured: motion keeps coming at the desktop's edges,
        // which the program's virtual cursor is made of.
        SDL_ShowCursor(SDL_DISABLE);
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
            SDL_CaptureMouse(SDL_TRUE);
    }

    bool fullScreen() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

private:
    void showCursor()
    {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_CaptureMouse(SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
    }

    SDL_Window* window_;
    bool offscreen_;
};

}  // namespace

std::unique_ptr<DisplayWindow> createSdlDisplayWindow(SDL_Window* sdlWindow, bool offscreen)
{
    if (sdlWindow == nullptr)
        return nullptr;
    return std::make_unique<SdlDisplayWindow>(sdlWindow, offscreen);
}

}  // namespace platform
