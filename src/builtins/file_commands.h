// File and folder commands: byte and line access to files, renaming,
// deleting and copying, making and removing folders, folder searches, and
// the current folder and drive.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace runtime {
class VmContext;
}

namespace builtins {

// The file commands by number (CHDIR and CHDRIVE among them).
std::span<const runtime::CommandBinding> fileCommands();

uint32_t cmdChdir(runtime::VmContext& vm);
uint32_t cmdChdrive(runtime::VmContext& vm);
uint32_t cmdFOpen(runtime::VmContext& vm);
uint32_t cmdFClose(runtime::VmContext& vm);
uint32_t cmdFRead(runtime::VmContext& vm);
uint32_t cmdFWrite(runtime::VmContext& vm);
uint32_t cmdFRename(runtime::VmContext& vm);
uint32_t cmdFDelete(runtime::VmContext& vm);
uint32_t cmdFLeng(runtime::VmContext& vm);
uint32_t cmdFWrites(runtime::VmContext& vm);
uint32_t cmdFReads(runtime::VmContext& vm);
uint32_t cmdFFileCopy(runtime::VmContext& vm);
uint32_t cmdFDirMake(runtime::VmContext& vm);
uint32_t cmdFDirRel(runtime::VmContext& vm);
uint32_t cmdFSeek(runtime::VmContext& vm);
uint32_t cmdFFindFirst(runtime::VmContext& vm);
uint32_t cmdFFindNext(runtime::VmContext& vm);

}  // namespace builtins
