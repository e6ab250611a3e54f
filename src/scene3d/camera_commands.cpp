// The camera, viewport, depth-of-field and fog commands.
#include "scene3d/command_args.h"
#include "scene3d/scene_commands.h"

namespace scene3d {

using vm::VmContext;

namespace {

Camera& cameraOf(VmContext& vm) { return sceneOf(vm).camera; }

// The fog value setters: frame, then one float, stored as given.
template <float FogSet::*field>
uint32_t setFogValue(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    frame->fog.*field = vm.argFloat(1);
    return 1;
}

}  // namespace

// G3@DEVSETVIEWPORT: corners given inclusively; width and height count both.
// Stored as given: whoever projects with it refuses an empty one.
uint32_t cmdG3DevSetViewport(VmContext& vm)
{
    graphics2d::Viewport& v = vm.subsystem<graphics2d::GraphicsSystem>()->viewport;
    v.x = vm.argInt(0);
    v.y = vm.argInt(1);
    v.width = int(vm.argWord(2) - vm.argWord(0) + 1);
    v.height = int(vm.argWord(3) - vm.argWord(1) + 1);
    v.minZ = vm.argFloat(4);
    v.maxZ = vm.argFloat(5);
    return 1;
}

// G3@CAMERASETEYE / LOOK / UP / FOV / PRO: take any value; matrices follow at the next render.
uint32_t cmdG3CameraSetEye(VmContext& vm)
{
    cameraOf(vm).eye = vec3Args(vm, 0);
    cameraOf(vm).changed = true;
    return 1;
}

uint32_t cmdG3CameraSetLook(VmContext& vm)
{
    cameraOf(vm).lookAt = vec3Args(vm, 0);
    cameraOf(vm).changed = true;
    return 1;
}

uint32_t cmdG3CameraSetUp(VmContext& vm)
{
    cameraOf(vm).up = vec3Args(vm, 0);
    cameraOf(vm).changed = true;
    return 1;
}

uint32_t cmdG3CameraSetFov(VmContext& vm)
{
    cameraOf(vm).fovDegrees = vm.argFloat(0);
    cameraOf(vm).changed = true;
    return 1;
}

uint32_t cmdG3CameraSetPro(VmContext& vm)
{
    cameraOf(vm).nearPlane = vm.argFloat(0);
    cameraOf(vm).farPlane = vm.argFloat(1);
    cameraOf(vm).changed = true;
    return 1;
}

// G3@CAMERASETDOF: focus, range, blur bounds; the matrices are not touched.
uint32_t cmdG3CameraSetDof(VmContext& vm)
{
    setDepthOfField(cameraOf(vm), vm.argFloat(0), vm.argFloat(1), vm.argFloat(2), vm.argFloat(3));
    return 1;
}

// G3@FRMSETFOGMODE: -1..6; the root cannot inherit.
uint32_t cmdG3FrmSetFogMode(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    int32_t mode = vm.argInt(1);
    if (mode < inherit || mode > 6 || (mode == inherit && vm.argWord(0) == 0)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    frame->fog.mode = mode;
    return 1;
}

// G3@FRMSETFOGCOLOR: components 0..1 packed as ARGB.
uint32_t cmdG3FrmSetFogColor(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    frame->fog.colour = packColour(vm.argFloat(1), vm.argFloat(2), vm.argFloat(3), vm.argFloat(4));
    return 1;
}

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {
    bind("G3@DEVSETVIEWPORT", cmdG3DevSetViewport), bind("G3@CAMERASETEYE", cmdG3CameraSetEye),
    bind("G3@CAMERASETLOOK", cmdG3CameraSetLook), bind("G3@CAMERASETUP", cmdG3CameraSetUp),
    bind("G3@CAMERASETFOV", cmdG3CameraSetFov), bind("G3@CAMERASETPRO", cmdG3CameraSetPro),
    bind("G3@CAMERASETDOF", cmdG3CameraSetDof), bind("G3@FRMSETFOGMODE", cmdG3FrmSetFogMode),
    bind("G3@FRMSETFOGCOLOR", cmdG3FrmSetFogColor), bind("G3@FRMSETFOGSTART", setFogValue<&FogSet::start>),
    bind("G3@FRMSETFOGEND", setFogValue<&FogSet::end>), bind("G3@FRMSETFOGDENSITY", setFogValue<&FogSet::density>),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> cameraCommands() { return bindings; }

}  // namespace scene3d
