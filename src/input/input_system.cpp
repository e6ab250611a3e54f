#include "input/input_system.h"

#include <algorithm>
#include <cstring>

#include "graphics2d/graphics_system.h"
#include "input/key_codes.h"
#include "vm/run_state.h"

namespace input {

namespace {

constexpr uint8_t pressed = 0x80;
constexpr int32_t leftLimit = 8192, rightLimit = 57344;  // I@JOYDPOS thresholds on 0..65535 axes

// Motion sums wrap as the 32-bit counters of a device do, never overflow.
void addWrapping(int32_t& sum, int32_t delta)
{
    sum = int32_t(uint32_t(sum) + uint32_t(delta));
}

void setNeutral(JoyState& state)
{
    std::fill(std::begin(state.value), std::end(state.value), joyNeutral);
    std::fill(std::begin(state.button), std::end(state.button), uint8_t(0));
}

// A controller just attached: axes centred, hats centred, no button held.
void setCentred(JoyState& state)
{
    for (int i = 0; i < joyValueCount; ++i)
        state.value[i] = i < joyAxisCount ? joyNeutral : int32_t(hatCentred);
    std::fill(std::begin(state.button), std::end(state.button), uint8_t(0));
}

ControllerSlot* attachedController(InputSystem& input, int32_t instance)
{
    for (ControllerSlot& slot : input.controllers)
        if (slot.attached && slot.instance == instance)
            return &slot;
    return nullptr;
}

// The index a newly attached controller takes: its old one when it was here
// before and the index is still free, else the lowest free one; null when
// all 16 are taken (further controllers are not used).
ControllerSlot* freeSlotFor(InputSystem& input, int32_t instance)
{
    for (ControllerSlot& slot : input.controllers)
        if (!slot.attached && slot.everUsed && slot.instance == instance)
            return &slot;
    for (ControllerSlot& slot : input.controllers)
        if (!slot.attached)
            return &slot;
    return nullptr;
}

void attachController(InputSystem& input, int32_t instance)
{
    if (attachedController(input, instance) != nullptr)
        return;  // already known: a second notice changes nothing
    ControllerSlot* slot = freeSlotFor(input, instance);
    if (slot == nullptr)
        return;
    slot->attached = true;
    slot->everUsed = true;
    slot->instance = instance;
    setCentred(slot->live);
}

void updateController(InputSystem& input, const platform::WindowEvent& ev)
{
    ControllerSlot* slot = attachedController(input, ev.device);
    if (slot == nullptr || ev.index < 0)
        return;
    JoyState& live = slot->live;
    if (ev.type == platform::WindowEventType::JoyAxis && ev.index < joyAxisCount)
        live.value[ev.index] = std::clamp(ev.value, -32768, 32767) + 32768;
    else if (ev.type == platform::WindowEventType::JoyHat && ev.index < joyValueCount - joyAxisCount)
        live.value[joyAxisCount + ev.index] = ev.value < 0 ? int32_t(hatCentred) : ev.value;
    else if (ev.type == platform::WindowEventType::JoyButton && ev.index < joyButtonCount)
        live.button[ev.index] = ev.value != 0 ? pressed : 0;
}

// A key changes state; only a change is an event (repeats and a second
// "down" are not). The buffer exists only while the keyboard is read by
// events, and holds 16: further events are lost until the program reads.
void noteKey(InputSystem& input, const platform::WindowEvent& ev)
{
    uint8_t code = keyCodeForScancode(ev.scancode);
    if (code == 0 || ev.repeat)
        return;
    uint8_t state = ev.type == platform::WindowEventType::KeyDown ? pressed : 0;
    if (input.keysDown[code] == state)
        return;
    input.keysDown[code] = state;
    uint32_t sequence = input.nextSequence++;
    if (input.keyMode == KeyMode::Events && input.keyBuffer.size() < size_t(keyBufferEvents))
        input.keyBuffer.push_back({code, state, ev.timeMs, sequence, 0});
}

void noteMouseButton(InputSystem& input, const platform::WindowEvent& ev)
{
    input.cursorX = ev.x;
    input.cursorY = ev.y;
    if (ev.button >= 0 && ev.button < mouseButtonCount)
        input.mouseButtonsDown[ev.button] = ev.type == platform::WindowEventType::MouseButtonDown ? pressed : 0;
}

// Client pixel -> setup coordinate: setup x c / area, truncating, clamped.
int32_t scaleToSetup(int32_t clientPos, int setupSize, int areaSize)
{
    int64_t scaled = areaSize > 0 ? int64_t(setupSize) * clientPos / areaSize : clientPos;
    return int32_t(std::clamp<int64_t>(scaled, 0, std::max(setupSize - 1, 0)));
}

}  // namespace

void handleEvent(InputSystem& input, const platform::WindowEvent& ev)
{
    using platform::WindowEventType;
    switch (ev.type) {
    case WindowEventType::KeyDown:
    case WindowEventType::KeyUp: noteKey(input, ev); break;
    case WindowEventType::MouseMotion:
        input.cursorX = ev.x;
        input.cursorY = ev.y;
        // The mouse reports motion only once it is made, as a device does.
        if (input.mouseDeviceMade) {
            addWrapping(input.motionX, ev.dx);
            addWrapping(input.motionY, ev.dy);
        }
        break;
    case WindowEventType::MouseButtonDown:
    case WindowEventType::MouseButtonUp: noteMouseButton(input, ev); break;
    case WindowEventType::MouseWheel:
        if (input.mouseDeviceMade)
            addWrapping(input.motionZ, ev.value);
        break;
    case WindowEventType::JoyAdded: attachController(input, ev.device); break;
    case WindowEventType::JoyRemoved:
        if (ControllerSlot* slot = attachedController(input, ev.device))
            slot->attached = false;
        break;
    case WindowEventType::JoyAxis:
    case WindowEventType::JoyButton:
    case WindowEventType::JoyHat: updateController(input, ev); break;
    default: break;
    }
}

bool readAllowed(const vm::RunState& state)
{
    return state.backgroundMode == 2 || state.applicationActive;
}

MouseGeometry mouseGeometry(const platform::ScreenRect& client, const graphics2d::GraphicsSystem* gs,
                            const platform::ScreenRect* frameView)
{
    MouseGeometry g;
    g.clientLeft = client.left;
    g.clientTop = client.top;
    if (gs == nullptr || gs->windowMode == graphics2d::windowModeNone) {
        g.setupWidth = g.areaWidth = client.right - client.left;
        g.setupHeight = g.areaHeight = client.bottom - client.top;
        return g;
    }
    g.fullScreen = gs->windowMode == graphics2d::windowModeFullScreen;
    g.setupWidth = gs->setupWidth;
    g.setupHeight = gs->setupHeight;
    g.areaWidth = gs->areaWidth;
    g.areaHeight = gs->areaHeight;
    int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    bool wholeClient = frameView == nullptr || (frameView->left == 0 && frameView->top == 0 &&
                                                frameView->right == clientWidth && frameView->bottom == clientHeight);
    if (!g.fullScreen && !wholeClient) {
        // Positions over the bars around a scaled frame go to its nearest edge.
        g.viewLeft = frameView->left;
        g.viewTop = frameView->top;
        g.areaWidth = std::max(frameView->right - frameView->left, 1);
        g.areaHeight = std::max(frameView->bottom - frameView->top, 1);
    }
    return g;
}

bool readController(InputSystem& input, int index, bool allowed)
{
    JoyState& table = input.joyState[index];
    if (!allowed) {
        setNeutral(table);
        return true;
    }
    const ControllerSlot& slot = input.controllers[index];
    if (!slot.attached) {
        setNeutral(table);
        return false;
    }
    table = slot.live;
    return true;
}

void readKeyTable(InputSystem& input, bool allowed)
{
    if (!allowed) {
        std::memset(input.keyTable, 0, sizeof input.keyTable);
        return;
    }
    // Events are buffered only in event mode; going back to it starts afresh.
    input.keyMode = KeyMode::State;
    std::memcpy(input.keyTable, input.keysDown, sizeof input.keyTable);
}

void readKeyEvent(InputSystem& input, bool allowed)
{
    if (allowed && input.keyMode != KeyMode::Events) {
        // The keyboard is made again in event mode with a new buffer: what
        // was buffered before a switch to table reading is gone.
        input.keyBuffer.clear();
        input.keyMode = KeyMode::Events;
    }
    KeyEvent& out = input.keyEvent;
    if (!allowed || input.keyBuffer.empty()) {
        out.keyCode = out.data = out.timeMs = 0;
        return;
    }
    out = input.keyBuffer.front();
    input.keyBuffer.pop_front();
}

void readMouse(InputSystem& input, int32_t mode, bool allowed, const MouseGeometry& geometry)
{
    MouseState& m = input.mouseState;
    if (!allowed) {
        if (mode == 0)
            m.x = m.y = m.z = 0;
        std::fill(std::begin(m.button), std::end(m.button), uint8_t(0));
        return;
    }
    input.mouseDeviceMade = true;
    int32_t dx = input.motionX, dy = input.motionY, dz = input.motionZ;
    input.motionX = input.motionY = input.motionZ = 0;
    m = {};
    std::memcpy(m.button, input.mouseButtonsDown, sizeof m.button);
    addWrapping(input.relX, dx);
    addWrapping(input.relY, dy);
    addWrapping(input.relZ, dz);
    addWrapping(input.wheelTotal, dz);
    if (mode < 0)
        return;  // programs that pass a negative mode get the buttons; no position rule applies
    if (mode == 0) {
        m.x = input.relX, m.y = input.relY, m.z = input.relZ;
        input.relX = input.relY = input.relZ = 0;
    } else if (geometry.fullScreen) {
        // The cursor is hidden and captured: a virtual one made of the motion.
        addWrapping(input.virtX, dx);
        addWrapping(input.virtY, dy);
        addWrapping(input.virtZ, dz);
        input.virtX = std::clamp(input.virtX, 0, std::max(geometry.setupWidth - 1, 0));
        input.virtY = std::clamp(input.virtY, 0, std::max(geometry.setupHeight - 1, 0));
        m.x = input.virtX, m.y = input.virtY, m.z = input.virtZ;
    } else if (mode == 1) {
        m.x = int32_t(uint32_t(geometry.clientLeft) + uint32_t(input.cursorX));
        m.y = int32_t(uint32_t(geometry.clientTop) + uint32_t(input.cursorY));
        m.z = input.wheelTotal;
    } else {
        m.x = scaleToSetup(input.cursorX - geometry.viewLeft, geometry.setupWidth, geometry.areaWidth);
        m.y = scaleToSetup(input.cursorY - geometry.viewTop, geometry.setupHeight, geometry.areaHeight);
        m.z = input.wheelTotal;
    }
}

int32_t joyAxisValue(const InputSystem& input, int index, int axis)
{
    int32_t v = input.joyState[index].value[axis];
    // A real reading equal to the failure value must not end the program.
    constexpr int32_t failure = int32_t(vm::failureValueOf("I@JOYAPOS"));
    return v == failure ? failure + 1 : v;
}

int32_t joyDirection(const InputSystem& input, int index, int axis)
{
    int32_t v = input.joyState[index].value[axis];
    if (axis < joyAxisCount)
        return v < leftLimit ? -1 : v > rightLimit ? 1 : 0;
    switch (v) {
    case 0: return 0;      // up
    case 9000: return 1;   // right
    case 18000: return 2;  // down
    case 27000: return 3;  // left
    default: return -1;    // centred, diagonals, the neutral 0x8000
    }
}

bool joyButtonPressed(const InputSystem& input, int index, int button)
{
    const JoyState& state = input.joyState[index];
    if (button == 0)
        return std::any_of(std::begin(state.button), std::end(state.button), [](uint8_t b) { return b != 0; });
    return state.button[button - 1] != 0;
}

uint32_t keyEventItem(const InputSystem& input, int item)
{
    const KeyEvent& e = input.keyEvent;
    switch (item) {
    case 0: return e.keyCode;
    case 1: return e.keyCode == 0 ? 0 : e.data != 0 ? 1 : 2;
    case 2: return e.timeMs;
    default: return 0;
    }
}

}  // namespace input
