// Input commands: controllers (I@JOY...), the keyboard as a table of pressed
// keys or as buffered events (I@KEY...), and the mouse (I@MS...).
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace vm {
class VmContext;
}  // namespace vm

namespace input {

// The input commands by number.
std::span<const vm::CommandBinding> inputCommands();

uint32_t cmdIJoyGet(vm::VmContext& vm);
uint32_t cmdIJoyAPos(vm::VmContext& vm);
uint32_t cmdIJoyDPos(vm::VmContext& vm);
uint32_t cmdIJoyBtn(vm::VmContext& vm);
uint32_t cmdIKeyGet(vm::VmContext& vm);
uint32_t cmdIKeyBtn(vm::VmContext& vm);
uint32_t cmdIMsGet(vm::VmContext& vm);
uint32_t cmdIMsBtn(vm::VmContext& vm);
uint32_t cmdIMsPos(vm::VmContext& vm);
uint32_t cmdIKeyGet2(vm::VmContext& vm);
uint32_t cmdIKeyBtn2(vm::VmContext& vm);

}  // namespace input
