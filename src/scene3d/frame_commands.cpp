// The frame and tree commands: making, attaching, releasing, transforms and
// render settings.
#include "scene3d/command_args.h"
#include "scene3d/scene_commands.h"

namespace scene3d {

using vm::VmContext;

namespace {

// The object argument i (frame or light; 0 is no object), or null after error 660.
ObjectHandle* objectArg(VmContext& vm, int i)
{
    ObjectHandle* object = findObject(sceneOf(vm), vm.argWord(i));
    if (object == nullptr)
        vm.reportError(ErrorCode::BadParameter);
    return object;
}

// The setters of range -1..maxValue; the root always keeps a definite value.
uint32_t setRanged(VmContext& vm, int32_t FrameObject::*field, int32_t maxValue)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    int32_t value = vm.argInt(1);
    if ((vm.argWord(0) == 0 && value == inherit) || value < inherit || value > maxValue) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    frame->*field = value;
    return 1;
}

// The transform setters share their shape: frame, then x, y, z.
template <class Apply>
uint32_t setVector(VmContext& vm, Apply apply)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    apply(*frame, vec3Args(vm, 1));
    return 1;
}

// Blend arguments 0..14 name the device factors 1..15; -1 inherits.
bool blendCode(int32_t value, bool isRoot, int32_t& code)
{
    if (value == inherit && !isRoot) {
        code = inherit;
        return true;
    }
    if (value < 0 || value > 14)
        return false;
    code = value + 1;
    return true;
}

}  // namespace

// G3@ADD: attaches a frame or light under a frame; refuses a cycle.
uint32_t cmdG3Add(VmContext& vm)
{
    ObjectHandle* object = objectArg(vm, 0);
    if (object == nullptr)
        return 0;
    FrameObject* parent = frameArg(vm, 1);
    if (parent == nullptr)
        return 0;
    if (!attachObject(sceneOf(vm), *object, *parent)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

// G3@DELETE: detaches an object, which keeps its settings.
uint32_t cmdG3Delete(VmContext& vm)
{
    ObjectHandle* object = objectArg(vm, 0);
    if (object == nullptr)
        return 0;
    detachObject(*object);
    return 1;
}

// G3@RELEASE: frees an object; its children and lights stay alive, detached.
uint32_t cmdG3Release(VmContext& vm)
{
    ObjectHandle* object = objectArg(vm, 0);
    if (object == nullptr)
        return 0;
    uint32_t boardTexture = object->frame != nullptr ? object->frame->boardTexture : 0;
    releaseObject(sceneOf(vm), object->self);
    // A board lets go of its texture; images made over it keep theirs.
    graphics2d::GraphicsSystem& gs = *vm.subsystem<graphics2d::GraphicsSystem>();
    if (auto record = gs.textureRecords.find(boardTexture); boardTexture != 0 && record != gs.textureRecords.end())
        graphics2d::releaseTextureRef(gs, record->second.get());
    return 1;
}

// G3@FRMMAKE: a new empty, detached frame. A full handle table gives 0
// without a message, as when the registry node could not be allocated.
uint32_t cmdG3FrmMake(VmContext& vm) { return makeFrame(sceneOf(vm)); }

// G3@FRMSETPOS / POSREL / POSAUTO / ROT / ROTREL / ROTAUTO / SCALE.
uint32_t cmdG3FrmSetPos(VmContext& vm) { return setVector(vm, [](FrameObject& f, glm::vec3 v) { f.position = v; }); }
uint32_t cmdG3FrmSetPosRel(VmContext& vm)
{
    return setVector(vm, [](FrameObject& f, glm::vec3 v) { f.position += v; });
}
uint32_t cmdG3FrmSetPosAuto(VmContext& vm)
{
    return setVector(vm, [](FrameObject& f, glm::vec3 v) { f.positionAuto = v; });
}
uint32_t cmdG3FrmSetRot(VmContext& vm)
{
    return setVector(vm, [](FrameObject& f, glm::vec3 v) { f.rotationDegrees = v; });
}
uint32_t cmdG3FrmSetRotRel(VmContext& vm)
{
    return setVector(vm, [](FrameObject& f, glm::vec3 v) { f.rotationDegrees += v; });
}
uint32_t cmdG3FrmSetRotAuto(VmContext& vm)
{
    return setVector(vm, [](FrameObject& f, glm::vec3 v) { f.rotationAuto = v; });
}
uint32_t cmdG3FrmSetScale(VmContext& vm) { return setVector(vm, [](FrameObject& f, glm::vec3 v) { f.scale = v; }); }

// G3@FRMSETENABLE .. G3@FRMSETVERTEX: the inheritable switches.
uint32_t cmdG3FrmSetEnable(VmContext& vm) { return setRanged(vm, &FrameObject::enable, 1); }
uint32_t cmdG3FrmSetCull(VmContext& vm) { return setRanged(vm, &FrameObject::cull, 2); }
uint32_t cmdG3FrmSetShade(VmContext& vm) { return setRanged(vm, &FrameObject::shade, 4); }
uint32_t cmdG3FrmSetFilter(VmContext& vm) { return setRanged(vm, &FrameObject::filter, 5); }
uint32_t cmdG3FrmSetLightD(VmContext& vm) { return setRanged(vm, &FrameObject::lightDiffuse, 1); }
uint32_t cmdG3FrmSetLightS(VmContext& vm) { return setRanged(vm, &FrameObject::lightSpecular, 1); }
// Programs pass a third value here; it has always been ignored.
uint32_t cmdG3FrmSetTexEnable(VmContext& vm) { return setRanged(vm, &FrameObject::textureEnable, 1); }
uint32_t cmdG3FrmSetFsaa(VmContext& vm) { return setRanged(vm, &FrameObject::fsaa, 1); }
uint32_t cmdG3FrmSetVertex(VmContext& vm) { return setRanged(vm, &FrameObject::vertexColour, 1); }

// G3@FRMSETBLEND: source and destination factors. A bad destination leaves
// the source already stored, as programs have always seen it.
uint32_t cmdG3FrmSetBlend(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    bool isRoot = vm.argWord(0) == 0;
    if (isRoot && (vm.argInt(1) == inherit || vm.argInt(2) == inherit)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    if (!blendCode(vm.argInt(1), isRoot, frame->srcBlend) || !blendCode(vm.argInt(2), isRoot, frame->dstBlend)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

// G3@FRMSETAMBIENT: an own ambient colour; any component -1 inherits again.
uint32_t cmdG3FrmSetAmbient(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    glm::vec3 colour = vec3Args(vm, 1);
    bool inherits = colour.r == -1.0f || colour.g == -1.0f || colour.b == -1.0f;
    if (inherits && vm.argWord(0) == 0) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    frame->ambient = inherits ? glm::vec3(-1.0f) : colour;
    frame->ambientSet = inherits ? ambientInherited : 1.0f;
    return 1;
}

// G3@FRMSETMCOLOR: the material's diffuse colour, copied to ambient and
// specular. Frames without a material (empty frames, models, the root) have
// nothing to change; the command does nothing for them rather than end the run.
uint32_t cmdG3FrmSetMColor(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    if (frame->material) {
        glm::vec4 colour(vm.argFloat(1), vm.argFloat(2), vm.argFloat(3), vm.argFloat(4));
        frame->material->diffuse = frame->material->ambient = frame->material->specular = colour;
    }
    return 1;
}

// G3@FRMSETBILL: turned towards the camera when nonzero.
uint32_t cmdG3FrmSetBill(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    frame->billboard = vm.argInt(1) != 0;
    return 1;
}

// G3@FRMSETTOONLINE / TOONMACH / BLENDALPHA: stored as given.
template <float FrameObject::*field>
uint32_t cmdG3SetFloat(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    frame->*field = vm.argFloat(1);
    return 1;
}

// G3@FRMSETTOONCOLOR: the outline colour, always opaque.
uint32_t cmdG3FrmSetToonColor(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    frame->toonColour = 0xFF000000u | (packColour(vm.argFloat(1), vm.argFloat(2), vm.argFloat(3), 0.0f) & 0xFFFFFFu);
    return 1;
}

// G3@FRMSETTOONTYPE: a bad ramp number is reported but the program goes on.
uint32_t cmdG3FrmSetToonType(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    if (vm.argInt(1) < 0 || vm.argInt(1) > 2)
        vm.reportError(ErrorCode::BadParameter);
    else
        frame->toonType = vm.argInt(1);
    return 1;
}

// G3@FRMSETSHADOW: as the toon type, the value read as unsigned.
uint32_t cmdG3FrmSetShadow(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    if (vm.argWord(1) > 3)
        vm.reportError(ErrorCode::BadParameter);
    else
        frame->shadowMode = vm.argInt(1);
    return 1;
}

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {
    bind("G3@ADD", cmdG3Add), bind("G3@DELETE", cmdG3Delete), bind("G3@RELEASE", cmdG3Release),
    bind("G3@FRMMAKE", cmdG3FrmMake), bind("G3@FRMSETPOS", cmdG3FrmSetPos),
    bind("G3@FRMSETPOSREL", cmdG3FrmSetPosRel), bind("G3@FRMSETPOSAUTO", cmdG3FrmSetPosAuto),
    bind("G3@FRMSETROT", cmdG3FrmSetRot), bind("G3@FRMSETROTREL", cmdG3FrmSetRotRel),
    bind("G3@FRMSETROTAUTO", cmdG3FrmSetRotAuto), bind("G3@FRMSETSCALE", cmdG3FrmSetScale),
    bind("G3@FRMSETENABLE", cmdG3FrmSetEnable), bind("G3@FRMSETCULL", cmdG3FrmSetCull),
    bind("G3@FRMSETSHADE", cmdG3FrmSetShade), bind("G3@FRMSETFILTER", cmdG3FrmSetFilter),
    bind("G3@FRMSETLIGHTD", cmdG3FrmSetLightD), bind("G3@FRMSETLIGHTS", cmdG3FrmSetLightS),
    bind("G3@FRMSETTEXENABLE", cmdG3FrmSetTexEnable), bind("G3@FRMSETBLEND", cmdG3FrmSetBlend),
    bind("G3@FRMSETAMBIENT", cmdG3FrmSetAmbient), bind("G3@FRMSETFSAA", cmdG3FrmSetFsaa),
    bind("G3@FRMSETVERTEX", cmdG3FrmSetVertex), bind("G3@FRMSETMCOLOR", cmdG3FrmSetMColor),
    bind("G3@FRMSETBILL", cmdG3FrmSetBill), bind("G3@FRMSETTOONLINE", cmdG3SetFloat<&FrameObject::toonOutline>),
    bind("G3@FRMSETTOONCOLOR", cmdG3FrmSetToonColor),
    bind("G3@FRMSETTOONMACH", cmdG3SetFloat<&FrameObject::toonMachBands>),
    bind("G3@FRMSETTOONTYPE", cmdG3FrmSetToonType),
    bind("G3@FRMSETBLENDALPHA", cmdG3SetFloat<&FrameObject::blendAlpha>),
    bind("G3@FRMSETSHADOW", cmdG3FrmSetShadow),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> frameCommands() { return bindings; }

}  // namespace scene3d
