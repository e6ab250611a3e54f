// System commands: program control, message boxes, the registry, the main
// window, the command line, second copies, system names and folders, the
// frame rate, sleeping, port output and ending the session.
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace vm {
class VmContext;
}  // namespace vm

namespace builtins {

// The system commands by number.
std::span<const vm::CommandBinding> systemCommands();

uint32_t cmdSysExit(vm::VmContext& vm);
uint32_t cmdSysExitKey(vm::VmContext& vm);
uint32_t cmdSWait(vm::VmContext& vm);
uint32_t cmdSMsg(vm::VmContext& vm);
uint32_t cmdSRegSet(vm::VmContext& vm);
uint32_t cmdSTitleSet(vm::VmContext& vm);
uint32_t cmdSWinExit(vm::VmContext& vm);
uint32_t cmdSWinVerGet(vm::VmContext& vm);
uint32_t cmdSUserNameGet(vm::VmContext& vm);
uint32_t cmdSComNameGet(vm::VmContext& vm);
uint32_t cmdSWinDirGet(vm::VmContext& vm);
uint32_t cmdSWinSysDirGet(vm::VmContext& vm);
uint32_t cmdSWinOpen(vm::VmContext& vm);
uint32_t cmdSWinClose(vm::VmContext& vm);
uint32_t cmdSWinCloseChk(vm::VmContext& vm);
uint32_t cmdSWinZoomChk(vm::VmContext& vm);
uint32_t cmdSWinActChk(vm::VmContext& vm);
uint32_t cmdSParam(vm::VmContext& vm);
uint32_t cmdSSysActChk(vm::VmContext& vm);
uint32_t cmdSSysActLook(vm::VmContext& vm);
uint32_t cmdSBackground(vm::VmContext& vm);
uint32_t cmdSSysParm(vm::VmContext& vm);
uint32_t cmdSSleep(vm::VmContext& vm);
uint32_t cmdSOutP(vm::VmContext& vm);

}  // namespace builtins
