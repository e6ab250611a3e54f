// CD audio commands (MM@...): play by tracks or from a time, stop, pause,
// the door, and the status queries.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace runtime {
class VmContext;
}

namespace audio {

std::span<const runtime::CommandBinding> cdCommands();

uint32_t cmdMmCdOpen(runtime::VmContext& vm);
uint32_t cmdMmCdClose(runtime::VmContext& vm);
uint32_t cmdMmCdPlay(runtime::VmContext& vm);
uint32_t cmdMmCdPlay2(runtime::VmContext& vm);
uint32_t cmdMmCdStop(runtime::VmContext& vm);
uint32_t cmdMmCdGet(runtime::VmContext& vm);
uint32_t cmdMmCdPause(runtime::VmContext& vm);

}  // namespace audio
