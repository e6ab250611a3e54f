// CD audio commands (MM@...): play by tracks or from a time, stop, pause,
// the door, and the status queries.
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace vm {
class VmContext;
}  // namespace vm

namespace audio {

std::span<const vm::CommandBinding> cdCommands();

uint32_t cmdMmCdOpen(vm::VmContext& vm);
uint32_t cmdMmCdClose(vm::VmContext& vm);
uint32_t cmdMmCdPlay(vm::VmContext& vm);
uint32_t cmdMmCdPlay2(vm::VmContext& vm);
uint32_t cmdMmCdStop(vm::VmContext& vm);
uint32_t cmdMmCdGet(vm::VmContext& vm);
uint32_t cmdMmCdPause(vm::VmContext& vm);

}  // namespace audio
