// The 3D drawing commands by number.
#pragma once

#include <span>

#include "vm/command_binding.h"

namespace render3d {

std::span<const vm::CommandBinding> renderCommands();

}  // namespace render3d
