// Input commands: controllers (I@JOY...), the keyboard as a table of pressed
// keys or as buffered events (I@KEY...), and the mouse (I@MS...).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace runtime {
class VmContext;
}

namespace input {

// The input commands by number.
std::span<const runtime::CommandBinding> inputCommands();

uint32_t cmdIJoyGet(runtime::VmContext& vm);
uint32_t cmdIJoyAPos(runtime::VmContext& vm);
uint32_t cmdIJoyDPos(runtime::VmContext& vm);
uint32_t cmdIJoyBtn(runtime::VmContext& vm);
uint32_t cmdIKeyGet(runtime::VmContext& vm);
uint32_t cmdIKeyBtn(runtime::VmContext& vm);
uint32_t cmdIMsGet(runtime::VmContext& vm);
uint32_t cmdIMsBtn(runtime::VmContext& vm);
uint32_t cmdIMsPos(runtime::VmContext& vm);
uint32_t cmdIKeyGet2(runtime::VmContext& vm);
uint32_t cmdIKeyBtn2(runtime::VmContext& vm);

}  // namespace input
