#include <string>

#include "builtins/system_commands.h"
#include "builtins/value_commands.h"
#include "runtime/error_table.h"
#include "runtime/runtime.h"
#include "runtime/vm_context.h"

namespace runtime {

namespace {

// Commands whose subsystem this player does not have yet: say so plainly and
// end the run, rather than carry on as if the command had done its work.
uint32_t cmdNotAvailable(VmContext& vm)
{
    const CommandRow& row = vm.runtime().state.commandRows[vm.currentCommand()];
    if (vm.runtime().boxes)
        reportPlayerMessage(*vm.runtime().boxes,
                            std::string(row.name) + ": this command is not available in this version of the player.");
    vm.requestStop(EndReason::Error);
    return 0;
}

struct HandlerTable {
    CommandHandler handlers[commandCount];
    HandlerTable()
    {
        for (CommandHandler& h : handlers)
            h = &cmdNotAvailable;
        handlers[114] = &builtins::cmdStr;
        handlers[121] = &builtins::cmdAbs;
        handlers[138] = &builtins::cmdLeng;
        handlers[140] = &builtins::cmdMax;
        handlers[142] = &builtins::cmdMin;
        handlers[152] = &builtins::cmdSysExit;
        handlers[153] = &builtins::cmdSysExitKey;
        handlers[154] = &builtins::cmdSWait;
        handlers[155] = &builtins::cmdSMsg;
        handlers[157] = &builtins::cmdSTitleSet;
        handlers[169] = &builtins::cmdSParam;
        handlers[172] = &builtins::cmdSBackground;
    }
};

}  // namespace

const CommandHandler* commandHandlers()
{
    static const HandlerTable table;
    return table.handlers;
}

}  // namespace runtime
