// Music commands (M@...): load, play, pause, stop, release, rate, volume,
// balance and the two times.
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace vm {
class VmContext;
}  // namespace vm

namespace audio {

std::span<const vm::CommandBinding> musicCommands();

uint32_t cmdMLoad(vm::VmContext& vm);
uint32_t cmdMPlay(vm::VmContext& vm);
uint32_t cmdMPause(vm::VmContext& vm);
uint32_t cmdMStop(vm::VmContext& vm);
uint32_t cmdMRelease(vm::VmContext& vm);
uint32_t cmdMTempo(vm::VmContext& vm);
uint32_t cmdMRTime(vm::VmContext& vm);
uint32_t cmdMVol(vm::VmContext& vm);
uint32_t cmdMPan(vm::VmContext& vm);
uint32_t cmdMLTime(vm::VmContext& vm);

}  // namespace audio
