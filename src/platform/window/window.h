// The one main window and its event queue, standing in for the Win32 window,
// its messages and message boxes. Texts are UTF-8 here; the runtime converts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_device_display.h"
#include "platform/window/input_method.h"
#include "platform/gpu/presentation.h"

namespace platform {

struct ScreenRect {
    int32_t left, top, right, bottom;
};

enum class WindowEventType {
    CloseRequested,  // close button, the exit key, or a posted close
    Activated,       // the application became active
    Deactivated,
    Moved,           // position or client size changed
    KeyDown,
    KeyUp,
    TextInput,        // text typed (UTF-8 in `text`)
    MouseMotion,      // x, y = cursor in client pixels; dx, dy = motion
    MouseButtonDown,  // button: 0 left, 1 right, 2 middle, 3 and 4 the side buttons
    MouseButtonUp,
    MouseWheel,       // value = motion in wheel units of 120 per notch, away from the user positive
    JoyAdded,         // device = the controller's instance number; value = its axis count
    JoyRemoved,
    JoyAxis,          // device, index = axis, value = -32768..32767
    JoyButton,        // device, index = button, value = 1 pressed, 0 released
    JoyHat,           // device, index = hat, value = hundredths of a degree clockwise from up, -1 centred
    InputMethodMessage,  // the input method said `ime`
    Other,
};

struct WindowEvent {
    WindowEventType type = WindowEventType::Other;
    uint32_t scancode = 0;    // USB usage code of the key (KeyDown/KeyUp)
    uint32_t virtualKey = 0;  // Windows virtual-key code of the key, 0 if none
    bool repeat = false;      // a key held down repeating
    uint32_t timeMs = 0;      // when it happened, on the millisecondsSinceBoot() clock
    int32_t x = 0, y = 0;     // mouse position in client pixels
    int32_t dx = 0, dy = 0;   // mouse motion
    int button = 0;           // mouse button
    int32_t device = 0;       // controller instance number
    int32_t index = 0;        // controller axis, button or hat
    int32_t value = 0;
    std::string text;         // TextInput
    ImeMessage ime;           // InputMethodMessage
};

enum class MessageBoxButtons { Ok = 0, AbortRetryIgnore = 1, OkCancel = 2, RetryCancel = 3, YesNo = 4, YesNoCancel = 5 };
enum class MessageBoxIcon { Exclamation = 0, Information = 1, Question = 2, Stop = 3 };

struct MessageBoxRequest {
    std::string caption;  // UTF-8
    std::string text;     // UTF-8
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::Stop;
    bool systemModal = false;
};

// Button identifiers as programs see them.
enum ButtonId { idOk = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7 };

struct WindowConfig {
    bool headless = false;   // offscreen: nothing is shown, no box blocks
    int outerWidth = 570;
    int outerHeight = 168;
    Presentation presentation{};  // how the graphics device's frames fill the window
};

class Window {
public:
    virtual ~Window() = default;

    virtual void show() = 0;
    // Next waiting event without blocking; false when the queue is empty.
    virtual bool pollEvent(WindowEvent& event) = 0;
    // Blocks until an event arrives (or timeoutMs passes, -1 = forever).
    virtual bool waitEvent(WindowEvent& event, int timeoutMs) = 0;
    // Queues a CloseRequested event, as posting WM_CLOSE does. Any thread may
    // call it.
    virtual void postClose() = 0;
    // For the run's watchdog, on its own thread, while the window's thread is
    // held away from the window layer: takes the desktop's waiting events into
    // the queue (they stay there for the window's thread) and tells whether a
    // close request is among them.
    virtual bool closeRequestWaiting() { return false; }
    // Drawing area in screen coordinates.
    virtual ScreenRect clientScreenRect() const = 0;
    virtual void setTitle(const std::string& utf8) = 0;
    // Shows a modal box and returns the pressed button's identifier.
    virtual int showMessageBox(const MessageBoxRequest& request) = 0;
    // True when nothing is shown (headless, or no display was found).
    virtual bool offscreen() const { return false; }
    // Minimising and restoring, and the window's state as the program last
    // asked for it or the desktop last reported it. A window that cannot be
    // minimised (a test double) stays as it is, active and not minimised.
    virtual void minimize() {}
    virtual void restore() {}
    virtual bool isMinimized() const { return false; }
    virtual bool isMaximized() const { return false; }
    // True while the window has the keyboard focus of the desktop.
    virtual bool isActive() const { return true; }
    // The graphics device drawing into this window, with a back buffer as
    // `params` asks; null when none can be made (a window without a drawing
    // surface, a test double).
    virtual std::unique_ptr<GpuDevice> createGpuDevice(const PresentParams& params) { return nullptr; }
    // The display side of this window (modes, client size, frame style, full
    // screen); null for a window that has none.
    virtual std::unique_ptr<DisplayWindow> createDisplayWindow() { return nullptr; }
    // The input method the window's keys and text go through; null for a
    // window that has none (a test double).
    virtual InputMethod* inputMethod() { return nullptr; }
    // A scripted key goes to the input method as the desktop's keys do; a
    // press it takes reaches the program as the key the input method
    // processed (virtual key 0xE5).
    virtual void routeScriptedKey(WindowEvent& event) {}

    // The player's own display keys, never the program's.
    // Where the presented frame shows in the drawing area, in client pixels
    // from its top-left corner (left, top, right, bottom): the whole area
    // before a graphics device is made, or for a window without one.
    virtual ScreenRect frameView() const
    {
        ScreenRect client = clientScreenRect();
        return {0, 0, client.right - client.left, client.bottom - client.top};
    }
    // Full screen on the desktop and back, whatever the program chose; the
    // program sees only the drawing area's new size.
    virtual void toggleFullScreen() {}
};

// Null when no window can be created (no display and no offscreen driver).
std::unique_ptr<Window> createSdlWindow(const WindowConfig& config);

// Windows virtual-key code for a USB usage code; 0 when the key has none.
uint32_t virtualKeyForScancode(uint32_t scancode);

// USB usage code of a key by its toolkit name ("Space", "Left", "A",
// "Escape", ...), compared without regard to case; 0 when no key has it.
uint32_t scancodeFromName(const std::string& name);

// The toolkit's name of a key by its USB usage code, the one scancodeFromName
// reads back; empty when the key has none.
std::string scancodeName(uint32_t scancode);

}  // namespace platform
