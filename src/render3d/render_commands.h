// The 3D drawing commands by number.
#pragma once

#include <span>

#include "runtime/command_binding.h"

namespace render3d {

std::span<const runtime::CommandBinding> renderCommands();

}  // namespace render3d
