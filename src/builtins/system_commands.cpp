#include "builtins/system_commands.h"

#include "platform/text_codec.h"
#include "runtime/runtime.h"
#include "runtime/vm_context.h"

namespace builtins {

namespace {
constexpr char defaultCaption[] = "Vindara";
}

// SYSEXIT: the program ends at once, without a message.
uint32_t cmdSysExit(runtime::VmContext& vm)
{
    vm.requestStop(runtime::EndReason::Exited);
    return 0;
}

// SYSEXITKEY: the virtual-key code that closes the window; a code no key
// produces (0, say) turns the exit key off.
uint32_t cmdSysExitKey(runtime::VmContext& vm)
{
    vm.runtime().state.exitKey = vm.argWord(0);
    return 0;
}

// S@WAIT: give the message loop a turn.
uint32_t cmdSWait(runtime::VmContext& vm)
{
    vm.requestYield();
    return 0;
}

// S@MSG: a message box; returns the pressed button's identifier.
uint32_t cmdSMsg(runtime::VmContext& vm)
{
    runtime::MessageBoxSpec spec;
    spec.textSjis = std::string(vm.argText(0));
    spec.captionSjis = vm.argText(1).empty() ? defaultCaption : std::string(vm.argText(1));
    spec.buttons = vm.argInt(2);
    spec.systemModal = vm.argInt(3) == 1;
    spec.icon = vm.argInt(4);
    return uint32_t(vm.runtime().boxes->show(spec));
}

// S@TITLESET: the main window's title (no text: an empty title).
uint32_t cmdSTitleSet(runtime::VmContext& vm)
{
    if (vm.runtime().window != nullptr)
        vm.runtime().window->setTitle(platform::sjisToUtf8(vm.argText(0)));
    return 1;
}

// S@PARAM: the command line the program was started with, without its name.
uint32_t cmdSParam(runtime::VmContext& vm)
{
    return vm.makeTempText(vm.runtime().state.commandLine);
}

// S@BACKGROUND: 0 pauses the program while inactive, 1 keeps it running,
// 2 also keeps the input devices read.
uint32_t cmdSBackground(runtime::VmContext& vm)
{
    int32_t mode = vm.argInt(0);
    if (mode < 0 || mode > 2) {
        vm.reportError(660);
        return 0;
    }
    vm.runtime().state.backgroundMode = uint8_t(mode);
    return 1;
}

namespace {
const runtime::CommandBinding bindings[] = {
    {152, cmdSysExit},
    {153, cmdSysExitKey},
    {154, cmdSWait},
    {155, cmdSMsg},
    {157, cmdSTitleSet},
    {169, cmdSParam},
    {172, cmdSBackground},
};
}  // namespace

std::span<const runtime::CommandBinding> systemCommands() { return bindings; }

}  // namespace builtins
