// Window events as the desktop (or a script) delivers them, for feeding the
// input devices in tests.
#pragma once

#include <cstdint>

#include "input/input_system.h"
#include "platform/window/window.h"

namespace inputtest {

using platform::WindowEvent;
using platform::WindowEventType;

// Common to key presses and releases. The virtual key is looked up from the usage code, so the two
// cannot disagree within one event.
inline WindowEvent keyEvent(WindowEventType type, uint32_t usage, uint32_t timeMs, bool repeat)
{
    WindowEvent ev;
    ev.type = type;
    ev.scancode = usage;
    ev.virtualKey = platform::virtualKeyForScancode(usage);
    ev.timeMs = timeMs;
    ev.repeat = repeat;
    return ev;
}
// Pass repeat as true for the further presses a held key produces.
inline WindowEvent keyDown(uint32_t usage, uint32_t timeMs = 0, bool repeat = false)
{
    return keyEvent(WindowEventType::KeyDown, usage, timeMs, repeat);
}
inline WindowEvent keyUp(uint32_t usage, uint32_t timeMs = 0)
{
    return keyEvent(WindowEventType::KeyUp, usage, timeMs, false);
}

// The cursor moves to client pixel (x, y) by (dx, dy).
inline WindowEvent mouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy)
{
    // Position and motion are stored as given and not checked against each other, so a test can
    // send motion without moving the cursor, or the reverse.
    WindowEvent ev;
    ev.type = WindowEventType::MouseMotion;
    ev.x = x, ev.y = y, ev.dx = dx, ev.dy = dy;
    return ev;
}
// The position counts: a button event also moves the cursor, so leaving out x and y puts it at (0,
// 0).
inline WindowEvent mouseButton(int button, bool down, int32_t x = 0, int32_t y = 0)
{
    WindowEvent ev;
    ev.type = down ? WindowEventType::MouseButtonDown : WindowEventType::MouseButtonUp;
    ev.button = button;
    ev.x = x, ev.y = y;
    return ev;
}
inline WindowEvent wheel(int32_t units)
{
    WindowEvent ev;
    ev.type = WindowEventType::MouseWheel;
    ev.value = units;
    return ev;
}

// What index and value mean depends on the type: index is the number of the axis, button or hat,
// counted from 0.
inline WindowEvent joyEvent(WindowEventType type, int32_t device, int32_t index = 0, int32_t value = 0)
{
    WindowEvent ev;
    ev.type = type;
    ev.device = device, ev.index = index, ev.value = value;
    return ev;
}
inline WindowEvent joyAdd(int32_t device) { return joyEvent(WindowEventType::JoyAdded, device, 0, 8); }
inline WindowEvent joyRemove(int32_t device) { return joyEvent(WindowEventType::JoyRemoved, device); }
// The value is signed with 0 as the centre; reading it back adds 32768.
inline WindowEvent joyAxis(int32_t device, int axis, int32_t value)
{
    return joyEvent(WindowEventType::JoyAxis, device, axis, value);
}
inline WindowEvent joyButton(int32_t device, int button, bool down)
{
    return joyEvent(WindowEventType::JoyButton, device, button, down ? 1 : 0);
}
// The angle is 0 for up and 9000 for right, with -1 for a centred hat.
inline WindowEvent joyHat(int32_t device, int hat, int32_t angle)
{
    return joyEvent(WindowEventType::JoyHat, device, hat, angle);
}

}  // namespace inputtest
