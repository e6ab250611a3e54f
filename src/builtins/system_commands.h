// System commands: program control, message boxes, the registry, the main
// window, the command line, second copies, system names and folders, the
// frame rate, sleeping, port output and ending the session.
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
uint32_t cmdSRegSet(runtime::VmContext& vm);
uint32_t cmdSTitleSet(runtime::VmContext& vm);
uint32_t cmdSWinExit(runtime::VmContext& vm);
uint32_t cmdSWinVerGet(runtime::VmContext& vm);
uint32_t cmdSUserNameGet(runtime::VmContext& vm);
uint32_t cmdSComNameGet(runtime::VmContext& vm);
uint32_t cmdSWinDirGet(runtime::VmContext& vm);
uint32_t cmdSWinSysDirGet(runtime::VmContext& vm);
uint32_t cmdSWinOpen(runtime::VmContext& vm);
uint32_t cmdSWinClose(runtime::VmContext& vm);
uint32_t cmdSWinCloseChk(runtime::VmContext& vm);
uint32_t cmdSWinZoomChk(runtime::VmContext& vm);
uint32_t cmdSWinActChk(runtime::VmContext& vm);
uint32_t cmdSParam(runtime::VmContext& vm);
uint32_t cmdSSysActChk(runtime::VmContext& vm);
uint32_t cmdSSysActLook(runtime::VmContext& vm);
uint32_t cmdSBackground(runtime::VmContext& vm);
uint32_t cmdSSysParm(runtime::VmContext& vm);
uint32_t cmdSSleep(runtime::VmContext& vm);
uint32_t cmdSOutP(runtime::VmContext& vm);

}  // namespace builtins
