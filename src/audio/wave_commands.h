// Wave sound commands (W@...): load, play, stop, pause, tempo, volume, pan.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace runtime {
class VmContext;
}

namespace audio {

std::span<const runtime::CommandBinding> waveCommands();

uint32_t cmdWLoad(runtime::VmContext& vm);
uint32_t cmdWPlay(runtime::VmContext& vm);
uint32_t cmdWRelease(runtime::VmContext& vm);
uint32_t cmdWStop(runtime::VmContext& vm);
uint32_t cmdWPause(runtime::VmContext& vm);
uint32_t cmdWTempo(runtime::VmContext& vm);
uint32_t cmdWVol(runtime::VmContext& vm);
uint32_t cmdWPan(runtime::VmContext& vm);

}  // namespace audio
