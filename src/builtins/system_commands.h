// System commands: program control, message boxes, the window, the command line.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace runtime {
class VmContext;
}

namespace builtins {

// The system commands by number.
std::span<const runtime::CommandBinding> systemCommands();

uint32_t cmdSysExit(runtime::VmContext& vm);
uint32_t cmdSysExitKey(runtime::VmContext& vm);
uint32_t cmdSWait(runtime::VmContext& vm);
uint32_t cmdSMsg(runtime::VmContext& vm);
uint32_t cmdSTitleSet(runtime::VmContext& vm);
uint32_t cmdSParam(runtime::VmContext& vm);
uint32_t cmdSBackground(runtime::VmContext& vm);

}  // namespace builtins
