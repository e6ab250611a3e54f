// The object queries that need no rendering: screen and world positions.
#include "scene3d/command_args.h"
#include "scene3d/object_queries.h"
#include "scene3d/scene_commands.h"

namespace scene3d {

using runtime::VmContext;

namespace {

// A bad handle has been reported; these commands' results end nothing, so the program goes on with 0.
ScreenPosition screenPositionArg(VmContext& vm, bool& found)
{
    FrameObject* frame = frameArg(vm, 0);
    found = frame != nullptr;
    if (!found)
        return {0, 0, 0.0f};
    const graphics2d::Viewport& v = vm.runtime().graphics->viewport;
    return projectToScreen(frame->world, sceneOf(vm).camera.viewProjection,
                           {v.x, v.y, v.width, v.height, v.minZ, v.maxZ});
}

template <int axis>
uint32_t worldCoordinate(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    return frame != nullptr ? VmContext::floatBits(frame->world[3][axis]) : 0;
}

}  // namespace

// G3@FRMGETDATAX / Y: the object's origin on the screen, as of the last render.
uint32_t cmdG3FrmGetDataX(VmContext& vm)
{
    bool found;
    ScreenPosition p = screenPositionArg(vm, found);
    return found ? uint32_t(p.x) : 0;
}

uint32_t cmdG3FrmGetDataY(VmContext& vm)
{
    bool found;
    ScreenPosition p = screenPositionArg(vm, found);
    return found ? uint32_t(p.y) : 0;
}

// G3@FRMGETDATAZ: the projected depth.
uint32_t cmdG3FrmGetDataZ(VmContext& vm)
{
    bool found;
    ScreenPosition p = screenPositionArg(vm, found);
    return found ? VmContext::floatBits(p.depth) : 0;
}

namespace {

const runtime::CommandBinding bindings[] = {
    {90, cmdG3FrmGetDataX},        {91, cmdG3FrmGetDataY},        {92, cmdG3FrmGetDataZ},
    {93, worldCoordinate<0>},      {94, worldCoordinate<1>},      {95, worldCoordinate<2>},
};

}  // namespace

std::span<const runtime::CommandBinding> queryCommands() { return bindings; }

}  // namespace scene3d
