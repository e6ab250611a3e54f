// Value, text and mathematics commands.
#pragma once

#include <cstdint>

namespace runtime {
class VmContext;
}

namespace builtins {

uint32_t cmdStr(runtime::VmContext& vm);
uint32_t cmdAbs(runtime::VmContext& vm);
uint32_t cmdMax(runtime::VmContext& vm);
uint32_t cmdMin(runtime::VmContext& vm);
uint32_t cmdLeng(runtime::VmContext& vm);

}  // namespace builtins
