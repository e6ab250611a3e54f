#include "builtins/system_commands.h"

#include <cstdio>
#include <string>

#include "builtins/command_results.h"
#include "builtins/system_queries.h"
#include "builtins/value_state.h"
#include "platform/os/host_clock.h"
#include "platform/os/named_lock.h"
#include "platform/os/registry_file.h"
#include "platform/os/system_info.h"
#include "platform/os/text_codec.h"
#include "vm/error_codes.h"
#include "vm/message_boxes.h"
#include "vm/vm_context.h"

namespace builtins {

using vm::ErrorCode;
using vm::VmContext;

namespace {

constexpr char defaultCaption[] = "Vindara";
constexpr char registryKey[] = "Software\\KORIMETA\\KVX";
constexpr uint32_t parameterTextSize = 128;  // S@SYSPARM's temporary

SystemState* systemState(VmContext& vm)
{
    ValueState* values = vm.subsystem<ValueState>();
    return values != nullptr ? &values->system : nullptr;
}

}  // namespace

// SYSEXIT: the program ends at once, without a message.
uint32_t cmdSysExit(VmContext& vm)
{
    vm.requestStop(vm::EndReason::Exited);
    return 0;
}

// SYSEXITKEY: the virtual-key code that closes the window; a code no key
// produces (0, say) turns the exit key off.
uint32_t cmdSysExitKey(VmContext& vm)
{
    vm.state().exitKey = vm.argWord(0);
    return 0;
}

// S@WAIT: give the message loop a turn.
uint32_t cmdSWait(VmContext& vm)
{
    vm.requestYield();
    return 0;
}

// S@MSG: a message box; returns the pressed button's identifier.
uint32_t cmdSMsg(VmContext& vm)
{
    vm::MessageBoxContent box;
    box.textSjis = std::string(vm.argText(0));
    box.captionSjis = vm.argText(1).empty() ? defaultCaption : std::string(vm.argText(1));
    box.buttons = vm.argInt(2);
    box.systemModal = vm.argInt(3) == 1;
    box.icon = vm.argInt(4);
    return uint32_t(vm.boxes()->show(box));
}

// S@REGSET: a string value under the player's registry key. Nothing is
// reported when it cannot be written; the program goes on either way.
uint32_t cmdSRegSet(VmContext& vm)
{
    SystemState* system = systemState(vm);
    if (system != nullptr)
        platform::writeRegistryValue(system->registryPath, registryKey, vm.argText(0), vm.argText(1));
    return 0;
}

// S@TITLESET: the main window's title (no text: an empty title).
uint32_t cmdSTitleSet(VmContext& vm)
{
    if (vm.window() != nullptr)
        vm.window()->setTitle(platform::sjisToUtf8(vm.argText(0)));
    return 1;
}

// S@WINEXIT: asks the host to log off (0), power off (1), restart (2) or shut
// down (3), forced when the second argument is 1. Whatever the host answers,
// the command has done its part and returns 1.
uint32_t cmdSWinExit(VmContext& vm)
{
    auto request = sessionRequestFor(vm.argInt(0), vm.argInt(1));
    if (!request) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    SystemState* system = systemState(vm);
    if (system != nullptr && system->session)
        system->session->request(*request);
    return 1;
}

// S@WINVERGET: one field of the platform version; other items report and give 0.
uint32_t cmdSWinVerGet(VmContext& vm)
{
    auto field = windowsVersionField(vm.argInt(0));
    if (!field) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return uint32_t(*field);
}

// S@USERNAMEGET: the logged-on user's name.
uint32_t cmdSUserNameGet(VmContext& vm)
{
    return tempHolding(vm, userNameBuffer, userNameForPrograms(platform::hostUserName()));
}

// S@COMNAMEGET: the computer's name.
uint32_t cmdSComNameGet(VmContext& vm)
{
    return tempHolding(vm, computerNameBuffer, computerNameForPrograms(platform::hostComputerName()));
}

// S@WINDIRGET, S@WINSYSDIRGET: the Windows folder and the system folder.
uint32_t cmdSWinDirGet(VmContext& vm) { return tempHolding(vm, folderBuffer, windowsFolder); }
uint32_t cmdSWinSysDirGet(VmContext& vm) { return tempHolding(vm, folderBuffer, systemFolder); }

// S@WINOPEN: restores the main window from its minimised state.
uint32_t cmdSWinOpen(VmContext& vm)
{
    if (vm.window() != nullptr)
        vm.window()->restore();
    return 0;
}

// S@WINCLOSE: minimises the main window; it is not closed.
uint32_t cmdSWinClose(VmContext& vm)
{
    if (vm.window() != nullptr)
        vm.window()->minimize();
    return 0;
}

// S@WINCLOSECHK, S@WINZOOMCHK, S@WINACTCHK: 1 when the main window is
// minimised, maximised, or the active window, else 0.
uint32_t cmdSWinCloseChk(VmContext& vm)
{
    return vm.window() != nullptr && vm.window()->isMinimized() ? 1 : 0;
}
uint32_t cmdSWinZoomChk(VmContext& vm)
{
    return vm.window() != nullptr && vm.window()->isMaximized() ? 1 : 0;
}
uint32_t cmdSWinActChk(VmContext& vm)
{
    return vm.window() != nullptr && vm.window()->isActive() ? 1 : 0;
}

// S@PARAM: the command line the program was started with, without its name.
uint32_t cmdSParam(VmContext& vm)
{
    return vm.makeTempText(vm.state().commandLine);
}

// S@SYSACTCHK: 1 for the first holder of a name system-wide, 0 when another
// copy (or this one, earlier) holds it or the name cannot be a lock. The lock
// is held until the player ends. No name ends the program.
uint32_t cmdSSysActChk(VmContext& vm)
{
    std::string_view name = vm.argText(0);
    if (name.empty()) {
        vm.reportError(ErrorCode::BadParameter);
        return vm::failureValueOf("S@SYSACTCHK");
    }
    auto lockName = secondCopyLockName(name);
    return lockName && platform::claimNamedLock(*lockName) == platform::LockResult::Claimed ? 1 : 0;
}

// S@SYSACTLOOK: has never done anything; programs still call it.
uint32_t cmdSSysActLook(VmContext&) { return 0; }

// S@BACKGROUND: 0 pauses the program while inactive, 1 keeps it running,
// 2 also keeps the input devices read.
uint32_t cmdSBackground(VmContext& vm)
{
    int32_t mode = vm.argInt(0);
    if (mode < 0 || mode > 2) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    vm.state().backgroundMode = uint8_t(mode);
    return 1;
}

// S@SYSPARM: "FPS" (exactly) gives the frames presented in the last whole
// second, in decimal; any other key gives "".
uint32_t cmdSSysParm(VmContext& vm)
{
    std::string text;
    ValueState* values = vm.subsystem<ValueState>();
    if (vm.argText(0) == "FPS" && values != nullptr)
        text = std::to_string(readFrameRate(values->frameRate, vm.state().frames.count(), platform::millisecondsSinceBoot()));
    return tempHolding(vm, parameterTextSize, text);
}

// S@SLEEP: blocks the whole player, message loop included, for the given
// milliseconds. A negative time (a wait of weeks, or for ever, as an unsigned
// count) returns at once rather than hang the player.
uint32_t cmdSSleep(VmContext& vm)
{
    SystemState* system = systemState(vm);
    if (vm.argInt(0) > 0 && system != nullptr && system->sleep)
        system->sleep(uint32_t(vm.argInt(0)));
    return 0;
}

// S@OUTP: a byte to an I/O port. A user program cannot reach the machine's
// ports here, so the byte goes nowhere; the first attempt says so on standard
// error, since a program that drives hardware will not work as intended.
uint32_t cmdSOutP(VmContext& vm)
{
    SystemState* system = systemState(vm);
    if (system != nullptr && !system->portWarningGiven) {
        system->portWarningGiven = true;
        std::fprintf(stderr, "vindara: S@OUTP cannot write to I/O port 0x%04X here; the program's port output is "
                             "ignored\n",
                     unsigned(vm.argWord(0) & 0xFFFFu));
    }
    return 0;
}

namespace {
constexpr vm::CommandBinder bind{vm::CommandFamily::System};
constexpr vm::CommandBinding bindings[] = {
    bind("SYSEXIT", cmdSysExit), bind("SYSEXITKEY", cmdSysExitKey), bind("S@WAIT", cmdSWait),
    bind("S@MSG", cmdSMsg), bind("S@REGSET", cmdSRegSet), bind("S@TITLESET", cmdSTitleSet),
    bind("S@WINEXIT", cmdSWinExit), bind("S@WINVERGET", cmdSWinVerGet), bind("S@USERNAMEGET", cmdSUserNameGet),
    bind("S@COMNAMEGET", cmdSComNameGet), bind("S@WINDIRGET", cmdSWinDirGet),
    bind("S@WINSYSDIRGET", cmdSWinSysDirGet), bind("S@WINOPEN", cmdSWinOpen), bind("S@WINCLOSE", cmdSWinClose),
    bind("S@WINCLOSECHK", cmdSWinCloseChk), bind("S@WINZOOMCHK", cmdSWinZoomChk),
    bind("S@WINACTCHK", cmdSWinActChk), bind("S@PARAM", cmdSParam), bind("S@SYSACTCHK", cmdSSysActChk),
    bind("S@SYSACTLOOK", cmdSSysActLook), bind("S@BACKGROUND", cmdSBackground), bind("S@SYSPARM", cmdSSysParm),
    bind("S@SLEEP", cmdSSleep), bind("S@OUTP", cmdSOutP),
};
static_assert(vm::eachCommandOnce(bindings));
}  // namespace

std::span<const vm::CommandBinding> systemCommands() { return bindings; }

}  // namespace builtins
