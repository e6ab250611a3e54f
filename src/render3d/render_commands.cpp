/*
 * Makes scene rendering callable as the command G3@RENDER: the handler passes its two arguments
 * and the current time to renderScene and turns the status into 1, or into 0 with an error
 * reported.
 */
#include "render3d/render_commands.h"

#include "graphics2d/graphics_system.h"
#include "platform/os/host_clock.h"
#include "render3d/scene_render.h"
#include "vm/command_binding.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace render3d {

using vm::ErrorCode;
using vm::VmContext;

// G3@RENDER: the scene, or the branch from a frame, onto the screen or an image.
uint32_t cmdG3Render(VmContext& vm)
{
    RenderStatus status = renderScene(*vm.subsystem<graphics2d::GraphicsSystem>(), vm.argWord(0), vm.argWord(1),
                                      platform::millisecondsSinceBoot());
    if (status == RenderStatus::Done)
        return 1;
    // NoEffect becomes Failed; any other status but Done is blamed on the arguments.
    vm.reportError(status == RenderStatus::NoEffect ? ErrorCode::Failed : ErrorCode::BadParameter);
    return 0;
}

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {bind("G3@RENDER", cmdG3Render)};
// A command listed twice stops the build.
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> renderCommands() { return bindings; }

}  // namespace render3d
