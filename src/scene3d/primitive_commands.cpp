// The commands that make generated mesh objects. Each gives a new, detached
// frame holding the mesh and the standard material.
#include "scene3d/command_args.h"
#include "scene3d/primitives.h"
#include "scene3d/scene_commands.h"
#include "scene3d/text_commands.h"

namespace scene3d {

using vm::VmContext;

namespace {

// A refused shape is error 630; a full handle table gives 0 without a message.
uint32_t finishMeshObject(VmContext& vm, std::shared_ptr<Mesh> mesh)
{
    if (mesh == nullptr) {
        vm.reportError(ErrorCode::Failed);
        return 0;
    }
    return makeMeshObject(sceneOf(vm), std::move(mesh));
}

}  // namespace

// G3@FRMMAKESPHERE: radius, slices, stacks.
uint32_t cmdG3FrmMakeSphere(VmContext& vm)
{
    return finishMeshObject(vm, makeSphere(vm.argFloat(0), vm.argInt(1), vm.argInt(2)));
}

// G3@FRMMAKETEAPOT: the teapot, made once and shared by every teapot object.
uint32_t cmdG3FrmMakeTeapot(VmContext& vm)
{
    static const std::shared_ptr<Mesh> teapot = makeTeapot();
    return finishMeshObject(vm, teapot);
}

// G3@FRMMAKEBOX: width, height, depth, centred.
uint32_t cmdG3FrmMakeBox(VmContext& vm)
{
    return finishMeshObject(vm, makeBox(vm.argFloat(0), vm.argFloat(1), vm.argFloat(2)));
}

// G3@FRMMAKECYLINDER: radius at -z, radius at +z, length, slices, stacks.
uint32_t cmdG3FrmMakeCylinder(VmContext& vm)
{
    return finishMeshObject(
        vm, makeCylinder(vm.argFloat(0), vm.argFloat(1), vm.argFloat(2), vm.argInt(3), vm.argInt(4)));
}

// G3@FRMMAKETORUS: tube radius, ring radius, sides, rings.
uint32_t cmdG3FrmMakeTorus(VmContext& vm)
{
    return finishMeshObject(vm, makeTorus(vm.argFloat(0), vm.argFloat(1), vm.argInt(2), vm.argInt(3)));
}

// G3@FRMMAKEBOARD: width, height in pixels. The board is the 100 x 100
// square scaled to a tenth of the pixel size, with a render-target texture
// of that many pixels for the 2D commands to draw on (G3@FRMGETCHR). A side
// of 0 gives a texture of 1 pixel there and a board of no extent, drawn as
// nothing; a texture that cannot be made (a negative or huge side) is error
// 630, and the object made for it goes again.
uint32_t cmdG3FrmMakeBoard(VmContext& vm)
{
    static const std::shared_ptr<Mesh> board = makeBoard();
    graphics2d::GraphicsSystem& gs = *vm.subsystem<graphics2d::GraphicsSystem>();
    Scene& scene = sceneOf(vm);
    int32_t width = vm.argInt(0), height = vm.argInt(1);
    uint32_t value = makeMeshObject(scene, board);
    if (value == 0)
        return 0;
    graphics2d::TextureRecord* texture = graphics2d::makeRenderTexture(gs, width, height);
    if (texture == nullptr) {
        releaseObject(scene, value);
        vm.reportError(ErrorCode::Failed);
        return 0;
    }
    gs.device->setRenderTarget(texture->texture, 0);
    gs.device->clear(platform::clearTarget, nullptr, 0x00000000, 1.0f, 0);
    graphics2d::bindTarget(gs, nullptr);
    FrameObject* frame = findFrame(scene, value);
    frame->boardTexture = texture->handle;
    frame->boardSize = {float(width) / 1000.0f, float(height) / 1000.0f};
    return value;
}

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {
    bind("G3@FRMMAKESPHERE", cmdG3FrmMakeSphere), bind("G3@FRMMAKETEAPOT", cmdG3FrmMakeTeapot),
    bind("G3@FRMMAKEBOX", cmdG3FrmMakeBox), bind("G3@FRMMAKECYLINDER", cmdG3FrmMakeCylinder),
    bind("G3@FRMMAKETORUS", cmdG3FrmMakeTorus), bind("G3@FRMMAKEBOARD", cmdG3FrmMakeBoard),
    bind("G3@FRMMAKETEXT", cmdG3FrmMakeText), bind("G3@FRMFONT", cmdG3FrmFont),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> primitiveCommands() { return bindings; }

}  // namespace scene3d
