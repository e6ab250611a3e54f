// Wave sound commands (W@...): load, play, stop, pause, tempo, volume, pan.
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace vm {
class VmContext;
}  // namespace vm

namespace audio {

std::span<const vm::CommandBinding> waveCommands();

uint32_t cmdWLoad(vm::VmContext& vm);
uint32_t cmdWPlay(vm::VmContext& vm);
uint32_t cmdWRelease(vm::VmContext& vm);
uint32_t cmdWStop(vm::VmContext& vm);
uint32_t cmdWPause(vm::VmContext& vm);
uint32_t cmdWTempo(vm::VmContext& vm);
uint32_t cmdWVol(vm::VmContext& vm);
uint32_t cmdWPan(vm::VmContext& vm);

}  // namespace audio
