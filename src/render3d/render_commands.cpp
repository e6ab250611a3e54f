#include "render3d/render_commands.h"

#include "graphics2d/graphics_system.h"
#include "platform/host_clock.h"
#include "render3d/scene_render.h"
#include "runtime/runtime.h"
#include "runtime/vm_context.h"

namespace render3d {

using runtime::VmContext;

namespace {

constexpr int errorFailed = 630;
constexpr int errorBadParameter = 660;

}  // namespace

// G3@RENDER: the scene, or the branch from a frame, onto the screen or an image.
uint32_t cmdG3Render(VmContext& vm)
{
    RenderStatus status = renderScene(*vm.runtime().graphics, vm.argWord(0), vm.argWord(1),
                                      platform::millisecondsSinceBoot());
    if (status == RenderStatus::Done)
        return 1;
    vm.reportError(status == RenderStatus::NoEffect ? errorFailed : errorBadParameter);
    return 0;
}

namespace {

const runtime::CommandBinding bindings[] = {
    {31, cmdG3Render},
};

}  // namespace

std::span<const runtime::CommandBinding> renderCommands() { return bindings; }

}  // namespace render3d
