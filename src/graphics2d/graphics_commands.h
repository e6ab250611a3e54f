// The 2D graphics commands.
#pragma once

#include <span>

#include "vm/command_binding.h"

namespace graphics2d {

// The graphics commands by number.
std::span<const vm::CommandBinding> graphicsCommands();

}  // namespace graphics2d
