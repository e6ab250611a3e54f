// The 3D scene commands by number: frames and the tree, camera and fog, lights,
// generated mesh objects, position queries.
#pragma once

#include <span>

#include "runtime/command_binding.h"

namespace scene3d {

std::span<const runtime::CommandBinding> frameCommands();
std::span<const runtime::CommandBinding> cameraCommands();
std::span<const runtime::CommandBinding> lightCommands();
std::span<const runtime::CommandBinding> primitiveCommands();
std::span<const runtime::CommandBinding> queryCommands();

}  // namespace scene3d
