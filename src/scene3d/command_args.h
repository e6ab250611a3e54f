// What every 3D handler shares: the scene, and handle arguments read through
// the registry, a bad parameter reported for values that name nothing.
#pragma once

#include "graphics2d/graphics_system.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"
#include "scene3d/scene.h"

namespace scene3d {

using vm::ErrorCode;

inline Scene& sceneOf(vm::VmContext& vm) { return *vm.subsystem<graphics2d::GraphicsSystem>()->scene; }

// The frame argument i names (0 = the root), or null after reporting a bad parameter.
inline FrameObject* frameArg(vm::VmContext& vm, int i)
{
    FrameObject* frame = findFrame(sceneOf(vm), vm.argWord(i));
    if (frame == nullptr)
        vm.reportError(ErrorCode::BadParameter);
    return frame;
}

// The light argument i names, or null after reporting a bad parameter.
inline LightObject* lightArg(vm::VmContext& vm, int i)
{
    LightObject* light = findLight(sceneOf(vm), vm.argWord(i));
    if (light == nullptr)
        vm.reportError(ErrorCode::BadParameter);
    return light;
}

inline glm::vec3 vec3Args(vm::VmContext& vm, int first)
{
    return {vm.argFloat(first), vm.argFloat(first + 1), vm.argFloat(first + 2)};
}

}  // namespace scene3d
