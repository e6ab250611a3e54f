// File and folder commands: byte and line access to files, renaming,
// deleting and copying, making and removing folders, folder searches, and
// the current folder and drive.
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace vm {
class VmContext;
}  // namespace vm

namespace builtins {

// The file commands by number (CHDIR and CHDRIVE among them).
std::span<const vm::CommandBinding> fileCommands();

uint32_t cmdChdir(vm::VmContext& vm);
uint32_t cmdChdrive(vm::VmContext& vm);
uint32_t cmdFOpen(vm::VmContext& vm);
uint32_t cmdFClose(vm::VmContext& vm);
uint32_t cmdFRead(vm::VmContext& vm);
uint32_t cmdFWrite(vm::VmContext& vm);
uint32_t cmdFRename(vm::VmContext& vm);
uint32_t cmdFDelete(vm::VmContext& vm);
uint32_t cmdFLeng(vm::VmContext& vm);
uint32_t cmdFWrites(vm::VmContext& vm);
uint32_t cmdFReads(vm::VmContext& vm);
uint32_t cmdFFileCopy(vm::VmContext& vm);
uint32_t cmdFDirMake(vm::VmContext& vm);
uint32_t cmdFDirRel(vm::VmContext& vm);
uint32_t cmdFSeek(vm::VmContext& vm);
uint32_t cmdFFindFirst(vm::VmContext& vm);
uint32_t cmdFFindNext(vm::VmContext& vm);

}  // namespace builtins
