// File and folder commands.
#pragma once

#include <span>

#include "runtime/command_binding.h"

namespace builtins {

// The file commands by number.
std::span<const runtime::CommandBinding> fileCommands();

}  // namespace builtins
