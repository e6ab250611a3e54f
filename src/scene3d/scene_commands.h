// The 3D scene commands by number: frames and the tree, camera and fog, lights.
#pragma once

#include <span>

#include "runtime/command_binding.h"

namespace scene3d {

std::span<const runtime::CommandBinding> frameCommands();
std::span<const runtime::CommandBinding> cameraCommands();
std::span<const runtime::CommandBinding> lightCommands();

}  // namespace scene3d
