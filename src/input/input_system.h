// The input devices: keyboard, mouse and up to 16 game controllers. The
// window's events keep a live model of each device (what a device driver
// would hold); the get commands copy that model into the tables programs
// read, and the button and position commands answer from the tables until
// the next get. Devices are made by the first get that needs them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/window/window.h"
#include "vm/subsystem.h"

namespace graphics2d {
struct GraphicsSystem;
}  // namespace graphics2d
namespace vm {
struct RunState;
}  // namespace vm

namespace input {

constexpr int controllerSlots = 16;
constexpr int joyValueCount = 12;   // x, y, z, x/y/z rotation, two sliders, four point-of-view hats
constexpr int joyAxisCount = 8;     // values 0..7 are axes, 8..11 hats
constexpr int joyButtonCount = 32;
constexpr int keyCodeCount = 256;
constexpr int keyBufferEvents = 16;
constexpr int mouseButtonCount = 8;
constexpr int32_t joyNeutral = 0x8000;  // what every value of a controller that cannot be read holds
constexpr uint32_t hatCentred = 0xFFFFFFFFu;

// One controller's state as programs index it: 80 bytes, the twelve 32-bit
// values in axis-number order, then the button bytes (0 or 0x80).
struct JoyState {
    int32_t value[joyValueCount];
    uint8_t button[joyButtonCount];
};
static_assert(sizeof(JoyState) == 80);

// One buffered key event: key code, data (0x80 down, 0 up), time stamp in
// milliseconds, sequence number, application data.
struct KeyEvent {
    uint32_t keyCode = 0, data = 0, timeMs = 0, sequence = 0, appData = 0;
};

struct MouseState {
    int32_t x = 0, y = 0, z = 0;
    uint8_t button[mouseButtonCount] = {};
};

enum class KeyMode : uint32_t {
    None = 0,    // no keyboard device yet
    State = 1,   // read as a table of pressed keys (I@KEYGET)
    Events = 2,  // read one buffered event at a time (I@KEYGET2)
};

// A controller index and the device attached there, if any. The instance
// number stays after removal so that a controller plugged back in returns
// to its index while nobody else took it.
struct ControllerSlot {
    bool attached = false;
    bool everUsed = false;
    int32_t instance = 0;
    JoyState live{};
};

struct InputSystem : vm::Subsystem {
    // Read by the commands; kept from the last get of each device.
    int32_t relX = 0, relY = 0, relZ = 0;  // motion summed since the last relative read
    int32_t wheelTotal = 0;                // wheel motion summed over every read
    int32_t virtX = 0, virtY = 0, virtZ = 0;  // full-screen virtual cursor
    KeyMode keyMode = KeyMode::None;
    bool mouseDeviceMade = false;
    JoyState joyState[controllerSlots] = {};
    uint8_t keyTable[keyCodeCount] = {};
    KeyEvent keyEvent;
    MouseState mouseState;

    // The live devices, kept from window events.
    uint8_t keysDown[keyCodeCount] = {};
    std::deque<KeyEvent> keyBuffer;  // oldest first; only while keyMode is Events
    uint32_t nextSequence = 1;
    int32_t motionX = 0, motionY = 0, motionZ = 0;  // since the mouse was last read
    uint8_t mouseButtonsDown[mouseButtonCount] = {};
    int32_t cursorX = 0, cursorY = 0;  // last cursor position, client pixels
    ControllerSlot controllers[controllerSlots];
};

// Feeds one window event (from the desktop or a script) to the live devices.
// Key repeats are not new events; events of other kinds are ignored.
void handleEvent(InputSystem& input, const platform::WindowEvent& event);

// True when programs may see input now: the application is active, or the
// background mode keeps input read while it is not.
bool readAllowed(const vm::RunState& state);

// What mouse positions are measured against.
struct MouseGeometry {
    bool fullScreen = false;
    int32_t clientLeft = 0, clientTop = 0;  // client area's top-left, screen pixels
    int setupWidth = 0, setupHeight = 0;    // the program's coordinate space
    int areaWidth = 0, areaHeight = 0;      // the drawing area's size in client pixels
    // Where the frame shows inside the drawing area when the player scales
    // it with bars around it (client pixels); areaWidth x areaHeight is then
    // the frame's shown size.
    int32_t viewLeft = 0, viewTop = 0;
};
// The display's setup size, mode and drawing area; before any display setup,
// the client area's size stands for both sizes and the window is windowed.
// `frameView` (client-relative, optional) is where the window shows the frame.
MouseGeometry mouseGeometry(const platform::ScreenRect& client, const graphics2d::GraphicsSystem* gs,
                            const platform::ScreenRect* frameView = nullptr);

// I@JOYGET's work for index 0..15: JoyState[index] = the controller's state,
// or neutral. True when read (or neutral because reading is not allowed),
// false when no controller is at that index.
bool readController(InputSystem& input, int index, bool allowed);

// I@KEYGET's work: KeyTable = the pressed keys (all zero when not allowed).
// Leaving event mode drops the buffered events.
void readKeyTable(InputSystem& input, bool allowed);

// I@KEYGET2's work: KeyEvent = the oldest buffered event, or none (code,
// data and time 0). Entering event mode starts an empty 16-event buffer.
void readKeyEvent(InputSystem& input, bool allowed);

// I@MSGET's work for mode < 3: 0 relative motion since the last mode-0 read,
// 1 screen position (full screen: the virtual cursor), 2 position in the
// setup size. A negative mode reads buttons and motion but leaves x, y, z 0.
void readMouse(InputSystem& input, int32_t mode, bool allowed, const MouseGeometry& geometry);

// Answers from the tables. Index 0..15, axis 0..11, button 0..32 (0 = any).
int32_t joyAxisValue(const InputSystem& input, int index, int axis);  // a real 100 reads 101
int32_t joyDirection(const InputSystem& input, int index, int axis);  // -1/0/1, hats 0..3 or -1
bool joyButtonPressed(const InputSystem& input, int index, int button);
// Item 0 key code, 1 state (0 none, 1 down, 2 up), 2 time stamp.
uint32_t keyEventItem(const InputSystem& input, int item);

}  // namespace input
