// The commands that make generated mesh objects. Each gives a new, detached
// frame holding the mesh and the standard material.
#include "scene3d/command_args.h"
#include "scene3d/primitives.h"
#include "scene3d/scene_commands.h"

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

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {
    bind("G3@FRMMAKESPHERE", cmdG3FrmMakeSphere), bind("G3@FRMMAKETEAPOT", cmdG3FrmMakeTeapot),
    bind("G3@FRMMAKEBOX", cmdG3FrmMakeBox), bind("G3@FRMMAKECYLINDER", cmdG3FrmMakeCylinder),
    bind("G3@FRMMAKETORUS", cmdG3FrmMakeTorus),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> primitiveCommands() { return bindings; }

}  // namespace scene3d
