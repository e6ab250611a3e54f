// The display side of the graphics device: the host's display modes and the
// window the device presents into (client size, frame style, full screen,
// the cursor), in the terms the display commands use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Display pixel formats, by their Direct3D 9 codes.
enum class DisplayFormat : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshHz = 0;  // 0 when the host does not say
    DisplayFormat format = DisplayFormat::Unknown;
};

// Window style bits as programs pass them (the Win32 WS_ values).
namespace windowStyle {
constexpr uint32_t popup = 0x80000000;
constexpr uint32_t minimize = 0x20000000;
constexpr uint32_t visible = 0x10000000;
constexpr uint32_t maximize = 0x01000000;
constexpr uint32_t caption = 0x00C00000;  // title bar and border
constexpr uint32_t border = 0x00800000;
constexpr uint32_t thickFrame = 0x00040000;  // resizable frame
}  // namespace windowStyle

class DisplayWindow {
public:
    virtual ~DisplayWindow() = default;

    // Modes of the main display in `format`, smallest first; empty when the
    // host has none in that format.
    virtual std::vector<DisplayMode> modes(DisplayFormat format) const = 0;
    // The desktop's current mode; format Unknown when it cannot be had.
    virtual DisplayMode desktopMode() const = 0;

    // Size of the drawing area in pixels (each at least 1).
    virtual void clientSize(int& width, int& height) const = 0;
    // Resizes the window so that its drawing area is width x height, keeping
    // its position; leaves full screen first.
    virtual void setClientSize(int width, int height) = 0;
    // Applies style bits: a frame with a title bar, a resizable frame, a bare
    // popup, maximised or minimised. The window stays visible.
    virtual void setStyle(uint32_t style) = 0;
    // Full screen covering the display, showing no cursor and capturing the
    // mouse; setStyle with a framed style returns to a window.
    virtual void enterFullScreen() = 0;
    virtual bool fullScreen() const = 0;
};

}  // namespace platform
