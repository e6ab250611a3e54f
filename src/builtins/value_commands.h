// Value, text and mathematics commands.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace runtime {
class VmContext;
}

namespace builtins {

// The value, text and mathematics commands by number.
std::span<const runtime::CommandBinding> valueCommands();

uint32_t cmdStr(runtime::VmContext& vm);
uint32_t cmdAbs(runtime::VmContext& vm);
uint32_t cmdMax(runtime::VmContext& vm);
uint32_t cmdMin(runtime::VmContext& vm);
uint32_t cmdLeng(runtime::VmContext& vm);

}  // namespace builtins
