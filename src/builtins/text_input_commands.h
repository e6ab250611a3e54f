// Text-input commands: the input method's mode, the composition clause by
// clause, the candidate list, committed text, the one-line editor, and
// whether a text starts with a double-byte character.
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace vm {
class VmContext;
}  // namespace vm

namespace builtins {

// The text-input commands by number.
std::span<const vm::CommandBinding> textInputCommands();

}  // namespace builtins
