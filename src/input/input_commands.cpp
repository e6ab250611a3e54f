#include "input/input_commands.h"

#include <optional>

#include "graphics2d/graphics_system.h"
#include "input/input_system.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace input {

using vm::ErrorCode;
using vm::VmContext;

namespace {

constexpr uint32_t minusOne = 0xFFFFFFFFu;
// The results that end the program, one per group of commands that share it.
constexpr uint32_t joyFailure = vm::failureValueOf("I@JOYBTN");
constexpr uint32_t keyFailure = vm::failureValueOf("I@KEYBTN");
constexpr uint32_t mouseFailure = vm::failureValueOf("I@MSBTN");
static_assert(joyFailure == vm::failureValueOf("I@JOYAPOS") && joyFailure == vm::failureValueOf("I@JOYDPOS"));
static_assert(keyFailure == vm::failureValueOf("I@KEYBTN2"));
static_assert(mouseFailure == vm::failureValueOf("I@MSPOS"));

// The devices, or null after reporting that they cannot be made (a player
// set up without its input subsystem).
InputSystem* devices(VmContext& vm)
{
    InputSystem* input = vm.subsystem<input::InputSystem>();
    if (input == nullptr)
        vm.reportError(ErrorCode::Failed);
    return input;
}

bool allowed(VmContext& vm) { return readAllowed(vm.state()); }

bool inRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// I@JOYAPOS and I@JOYDPOS check their arguments alike: a bad index gives -1
// (the program goes on), a bad axis 100 (it ends). 0 when all is well, which
// is neither failure value.
uint32_t joyAxisFailure(VmContext& vm)
{
    if (!inRange(vm.argInt(0), 0, controllerSlots - 1)) {
        vm.reportError(ErrorCode::BadParameter);
        return minusOne;
    }
    if (!inRange(vm.argInt(1), 0, joyValueCount - 1)) {
        vm.reportError(ErrorCode::BadParameter);
        return joyFailure;
    }
    return devices(vm) == nullptr ? joyFailure : 0;
}

}  // namespace

// I@JOYGET: reads controller i into its table; 0 when none is attached there
// (the table then reads neutral). Nothing here ends the program.
uint32_t cmdIJoyGet(VmContext& vm)
{
    int32_t index = vm.argInt(0);
    if (!inRange(index, 0, controllerSlots - 1)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    InputSystem* input = devices(vm);
    return input != nullptr && readController(*input, index, allowed(vm)) ? 1 : 0;
}

// I@JOYAPOS: one of the twelve values of a controller's table.
uint32_t cmdIJoyAPos(VmContext& vm)
{
    if (uint32_t failure = joyAxisFailure(vm))
        return failure;
    return uint32_t(joyAxisValue(*vm.subsystem<input::InputSystem>(), vm.argInt(0), vm.argInt(1)));
}

// I@JOYDPOS: an axis as -1/0/1, a hat as 0..3 (up, right, down, left) or -1.
uint32_t cmdIJoyDPos(VmContext& vm)
{
    if (uint32_t failure = joyAxisFailure(vm))
        return failure;
    return uint32_t(joyDirection(*vm.subsystem<input::InputSystem>(), vm.argInt(0), vm.argInt(1)));
}

// I@JOYBTN: button 1..32 held, or 0 for any button.
uint32_t cmdIJoyBtn(VmContext& vm)
{
    if (!inRange(vm.argInt(0), 0, controllerSlots - 1) || !inRange(vm.argInt(1), 0, joyButtonCount)) {
        vm.reportError(ErrorCode::BadParameter);
        return joyFailure;
    }
    InputSystem* input = devices(vm);
    if (input == nullptr)
        return joyFailure;
    return joyButtonPressed(*input, vm.argInt(0), vm.argInt(1)) ? 1 : 0;
}

// I@KEYGET: the pressed keys into the key table.
uint32_t cmdIKeyGet(VmContext& vm)
{
    InputSystem* input = devices(vm);
    if (input == nullptr)
        return 0;
    readKeyTable(*input, allowed(vm));
    return 1;
}

// I@KEYBTN: 1 when key code k was pressed at the last I@KEYGET.
uint32_t cmdIKeyBtn(VmContext& vm)
{
    int32_t key = vm.argInt(0);
    if (!inRange(key, 0, keyCodeCount - 1)) {
        vm.reportError(ErrorCode::BadParameter);
        return keyFailure;
    }
    InputSystem* input = devices(vm);
    if (input == nullptr)
        return keyFailure;
    return input->keyTable[key] != 0 ? 1 : 0;
}

// I@MSGET: reads the mouse; the mode decides what I@MSPOS answers.
uint32_t cmdIMsGet(VmContext& vm)
{
    int32_t mode = vm.argInt(0);
    if (mode >= 3) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    InputSystem* input = devices(vm);
    if (input == nullptr)
        return 0;
    std::optional<platform::ScreenRect> view;
    if (vm.window() != nullptr)
        view = vm.window()->frameView();
    readMouse(*input, mode, allowed(vm),
              mouseGeometry(vm.state().clientScreenRect, vm.subsystem<graphics2d::GraphicsSystem>(),
                            view ? &*view : nullptr));
    return 1;
}

// I@MSBTN: 1 when mouse button b (0 left, 1 right, 2 middle, ...) was held.
uint32_t cmdIMsBtn(VmContext& vm)
{
    int32_t button = vm.argInt(0);
    if (!inRange(button, 0, mouseButtonCount - 1)) {
        vm.reportError(ErrorCode::BadParameter);
        return mouseFailure;
    }
    InputSystem* input = devices(vm);
    return input == nullptr ? mouseFailure : input->mouseState.button[button] != 0 ? 1 : 0;
}

// I@MSPOS: x, y or z of the last I@MSGET. A position of 32767 ends the
// program like a failure; programs have always lived with that.
uint32_t cmdIMsPos(VmContext& vm)
{
    int32_t axis = vm.argInt(0);
    if (!inRange(axis, 0, 2)) {
        vm.reportError(ErrorCode::BadParameter);
        return mouseFailure;
    }
    InputSystem* input = devices(vm);
    if (input == nullptr)
        return mouseFailure;
    const MouseState& m = input->mouseState;
    return uint32_t(axis == 0 ? m.x : axis == 1 ? m.y : m.z);
}

// I@KEYGET2: the oldest buffered key event, or none.
uint32_t cmdIKeyGet2(VmContext& vm)
{
    InputSystem* input = devices(vm);
    if (input == nullptr)
        return 0;
    readKeyEvent(*input, allowed(vm));
    return 1;
}

// I@KEYBTN2: item 0 the event's key code, 1 its state (0 none, 1 down,
// 2 up), 2 its time stamp in milliseconds.
uint32_t cmdIKeyBtn2(VmContext& vm)
{
    int32_t item = vm.argInt(0);
    if (!inRange(item, 0, 2)) {
        vm.reportError(ErrorCode::BadParameter);
        return keyFailure;
    }
    InputSystem* input = devices(vm);
    return input == nullptr ? keyFailure : keyEventItem(*input, item);
}

namespace {
constexpr vm::CommandBinder bind{vm::CommandFamily::Input};
constexpr vm::CommandBinding bindings[] = {
    bind("I@JOYGET", cmdIJoyGet), bind("I@JOYAPOS", cmdIJoyAPos), bind("I@JOYDPOS", cmdIJoyDPos),
    bind("I@JOYBTN", cmdIJoyBtn), bind("I@KEYGET", cmdIKeyGet), bind("I@KEYBTN", cmdIKeyBtn),
    bind("I@MSGET", cmdIMsGet), bind("I@MSBTN", cmdIMsBtn), bind("I@MSPOS", cmdIMsPos),
    bind("I@KEYGET2", cmdIKeyGet2), bind("I@KEYBTN2", cmdIKeyBtn2),
};
static_assert(vm::eachCommandOnce(bindings));
}  // namespace

std::span<const vm::CommandBinding> inputCommands() { return bindings; }

}  // namespace input
