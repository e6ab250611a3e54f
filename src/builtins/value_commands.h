// Value, text and mathematics commands: number and text conversion,
// substrings, character codes, random numbers, the clock and the calendar,
// the mathematical functions and dynamic arrays.
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace vm {
class VmContext;
}  // namespace vm

namespace builtins {

// The value, text and mathematics commands by number.
std::span<const vm::CommandBinding> valueCommands();

uint32_t cmdStr(vm::VmContext& vm);
uint32_t cmdStrF(vm::VmContext& vm);
uint32_t cmdRand(vm::VmContext& vm);
uint32_t cmdRandF(vm::VmContext& vm);
uint32_t cmdSysTime(vm::VmContext& vm);
uint32_t cmdAbs(vm::VmContext& vm);
uint32_t cmdAbsF(vm::VmContext& vm);
uint32_t cmdAsin(vm::VmContext& vm);
uint32_t cmdAcos(vm::VmContext& vm);
uint32_t cmdAtan(vm::VmContext& vm);
uint32_t cmdAtan2(vm::VmContext& vm);
uint32_t cmdCos(vm::VmContext& vm);
uint32_t cmdSin(vm::VmContext& vm);
uint32_t cmdTan(vm::VmContext& vm);
uint32_t cmdSgn(vm::VmContext& vm);
uint32_t cmdSgnF(vm::VmContext& vm);
uint32_t cmdPow(vm::VmContext& vm);
uint32_t cmdExp(vm::VmContext& vm);
uint32_t cmdLog(vm::VmContext& vm);
uint32_t cmdLog10(vm::VmContext& vm);
uint32_t cmdSqrt(vm::VmContext& vm);
uint32_t cmdGetDate(vm::VmContext& vm);
uint32_t cmdLeng(vm::VmContext& vm);
uint32_t cmdMid(vm::VmContext& vm);
uint32_t cmdMax(vm::VmContext& vm);
uint32_t cmdMaxF(vm::VmContext& vm);
uint32_t cmdMin(vm::VmContext& vm);
uint32_t cmdMinF(vm::VmContext& vm);
uint32_t cmdAtoi(vm::VmContext& vm);
uint32_t cmdAtof(vm::VmContext& vm);
uint32_t cmdChr(vm::VmContext& vm);
uint32_t cmdAsc(vm::VmContext& vm);
uint32_t cmdRedim(vm::VmContext& vm);
uint32_t cmdRedimFree(vm::VmContext& vm);
uint32_t cmdRandSet(vm::VmContext& vm);
uint32_t cmdLSet(vm::VmContext& vm);

}  // namespace builtins
