// The light commands. Attaching, detaching and releasing lights are the
// frame commands G3@ADD, G3@DELETE and G3@RELEASE.
#include "scene3d/command_args.h"
#include "scene3d/scene_commands.h"

namespace scene3d {

using vm::VmContext;

// G3@LIGHTMAKE: a new detached light of kind 1..6.
uint32_t cmdG3LightMake(VmContext& vm)
{
    int32_t kind = vm.argInt(0);
    if (!validLightKind(kind)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    uint32_t value = makeLight(sceneOf(vm), LightKind(kind), vm.argFloat(1), vm.argFloat(2), vm.argFloat(3),
                               vm.argFloat(4));
    if (value == 0)
        vm.reportError(ErrorCode::NotEnoughMemory);
    return value;
}

// G3@LIGHTSETENABLE: the scope 0..3; a bad one is reported and the program goes on.
uint32_t cmdG3LightSetEnable(VmContext& vm)
{
    LightObject* light = lightArg(vm, 0);
    if (light == nullptr)
        return 0;
    if (vm.argInt(1) < 0 || vm.argInt(1) > 3)
        vm.reportError(ErrorCode::BadParameter);
    else
        light->enableMode = vm.argInt(1);
    return 1;
}

// G3@LIGHTSETCOLOR: diffuse and specular; ambient stays.
uint32_t cmdG3LightSetColor(VmContext& vm)
{
    LightObject* light = lightArg(vm, 0);
    if (light == nullptr)
        return 0;
    setLightColour(*light, glm::vec4(vec3Args(vm, 1), vm.argFloat(4)));
    return 1;
}

// G3@LIGHTSETDIR: the direction, normalized.
uint32_t cmdG3LightSetDir(VmContext& vm)
{
    LightObject* light = lightArg(vm, 0);
    if (light == nullptr)
        return 0;
    setLightDirection(*light, vec3Args(vm, 1));
    return 1;
}

// G3@LIGHTSETPOS: the position relative to the light's frame.
uint32_t cmdG3LightSetPos(VmContext& vm)
{
    LightObject* light = lightArg(vm, 0);
    if (light == nullptr)
        return 0;
    light->position = vec3Args(vm, 1);
    return 1;
}

// G3@LIGHTSETRANGE
uint32_t cmdG3LightSetRange(VmContext& vm)
{
    LightObject* light = lightArg(vm, 0);
    if (light == nullptr)
        return 0;
    light->mainLight.range = vm.argFloat(1);
    return 1;
}

// G3@LIGHTSETUMBRA: inner and outer cone angles in degrees.
uint32_t cmdG3LightSetUmbra(VmContext& vm)
{
    LightObject* light = lightArg(vm, 0);
    if (light == nullptr)
        return 0;
    setLightCone(*light, vm.argFloat(1), vm.argFloat(2));
    return 1;
}

// G3@LIGHTSETAT: the three attenuation factors.
uint32_t cmdG3LightSetAt(VmContext& vm)
{
    LightObject* light = lightArg(vm, 0);
    if (light == nullptr)
        return 0;
    light->mainLight.attenuation0 = vm.argFloat(1);
    light->mainLight.attenuation1 = vm.argFloat(2);
    light->mainLight.attenuation2 = vm.argFloat(3);
    return 1;
}

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {
    bind("G3@LIGHTMAKE", cmdG3LightMake), bind("G3@LIGHTSETENABLE", cmdG3LightSetEnable),
    bind("G3@LIGHTSETCOLOR", cmdG3LightSetColor), bind("G3@LIGHTSETDIR", cmdG3LightSetDir),
    bind("G3@LIGHTSETPOS", cmdG3LightSetPos), bind("G3@LIGHTSETRANGE", cmdG3LightSetRange),
    bind("G3@LIGHTSETUMBRA", cmdG3LightSetUmbra), bind("G3@LIGHTSETAT", cmdG3LightSetAt),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> lightCommands() { return bindings; }

}  // namespace scene3d
