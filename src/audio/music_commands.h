// Music commands (M@...): load, play, pause, stop, release, rate, volume,
// balance and the two times.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace runtime {
class VmContext;
}

namespace audio {

std::span<const runtime::CommandBinding> musicCommands();

uint32_t cmdMLoad(runtime::VmContext& vm);
uint32_t cmdMPlay(runtime::VmContext& vm);
uint32_t cmdMPause(runtime::VmContext& vm);
uint32_t cmdMStop(runtime::VmContext& vm);
uint32_t cmdMRelease(runtime::VmContext& vm);
uint32_t cmdMTempo(runtime::VmContext& vm);
uint32_t cmdMRTime(runtime::VmContext& vm);
uint32_t cmdMVol(runtime::VmContext& vm);
uint32_t cmdMPan(runtime::VmContext& vm);
uint32_t cmdMLTime(runtime::VmContext& vm);

}  // namespace audio
