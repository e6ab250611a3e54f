// Value, text and mathematics commands: number and text conversion,
// substrings, character codes, random numbers, the clock and the calendar,
// the mathematical functions and dynamic arrays.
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
uint32_t cmdStrF(runtime::VmContext& vm);
uint32_t cmdRand(runtime::VmContext& vm);
uint32_t cmdRandF(runtime::VmContext& vm);
uint32_t cmdSysTime(runtime::VmContext& vm);
uint32_t cmdAbs(runtime::VmContext& vm);
uint32_t cmdAbsF(runtime::VmContext& vm);
uint32_t cmdAsin(runtime::VmContext& vm);
uint32_t cmdAcos(runtime::VmContext& vm);
uint32_t cmdAtan(runtime::VmContext& vm);
uint32_t cmdAtan2(runtime::VmContext& vm);
uint32_t cmdCos(runtime::VmContext& vm);
uint32_t cmdSin(runtime::VmContext& vm);
uint32_t cmdTan(runtime::VmContext& vm);
uint32_t cmdSgn(runtime::VmContext& vm);
uint32_t cmdSgnF(runtime::VmContext& vm);
uint32_t cmdPow(runtime::VmContext& vm);
uint32_t cmdExp(runtime::VmContext& vm);
uint32_t cmdLog(runtime::VmContext& vm);
uint32_t cmdLog10(runtime::VmContext& vm);
uint32_t cmdSqrt(runtime::VmContext& vm);
uint32_t cmdGetDate(runtime::VmContext& vm);
uint32_t cmdLeng(runtime::VmContext& vm);
uint32_t cmdMid(runtime::VmContext& vm);
uint32_t cmdMax(runtime::VmContext& vm);
uint32_t cmdMaxF(runtime::VmContext& vm);
uint32_t cmdMin(runtime::VmContext& vm);
uint32_t cmdMinF(runtime::VmContext& vm);
uint32_t cmdAtoi(runtime::VmContext& vm);
uint32_t cmdAtof(runtime::VmContext& vm);
uint32_t cmdChr(runtime::VmContext& vm);
uint32_t cmdAsc(runtime::VmContext& vm);
uint32_t cmdRedim(runtime::VmContext& vm);
uint32_t cmdRedimFree(runtime::VmContext& vm);
uint32_t cmdRandSet(runtime::VmContext& vm);
uint32_t cmdLSet(runtime::VmContext& vm);

}  // namespace builtins
