// The 3D scene commands by number: frames and the tree, camera and fog, lights,
// generated mesh objects, position queries, loaded models, animation.
#pragma once

#include <span>

#include "vm/command_binding.h"

namespace scene3d {

std::span<const vm::CommandBinding> frameCommands();
std::span<const vm::CommandBinding> cameraCommands();
std::span<const vm::CommandBinding> lightCommands();
std::span<const vm::CommandBinding> primitiveCommands();
std::span<const vm::CommandBinding> queryCommands();
std::span<const vm::CommandBinding> modelCommands();
std::span<const vm::CommandBinding> animationCommands();

}  // namespace scene3d
