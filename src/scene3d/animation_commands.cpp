// The animation commands: start, cross-fade and stop a loaded model's
// animation sets, fix the time step, look sets up by name, count passes.
#include "scene3d/animation_playback.h"
#include "scene3d/command_args.h"
#include "scene3d/scene_commands.h"

namespace scene3d {

using vm::VmContext;

namespace {

// G3@FRMSETANI and G3@FRMSETANICHG share their arguments: frame, set index,
// loop 0 or 1, fade time. A set the object lacks (every index, for an object
// without animation) or another loop value is a bad parameter.
template <bool (*play)(FrameObject&, int32_t, int32_t, double)>
uint32_t playSet(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    if (!play(*frame, vm.argInt(1), vm.argInt(2), double(vm.argFloat(3)))) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

}  // namespace

// G3@FRMSETANIEND: both tracks off; the model keeps its pose. An object
// without animation has nothing to stop and the program goes on.
uint32_t cmdG3FrmSetAniEnd(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    stopAnimation(*frame);
    return 1;
}

// G3@FRMADDANITIME: the seconds each advance moves on; -1 is the measured frame time.
uint32_t cmdG3FrmAddAniTime(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    frame->animStep = double(vm.argFloat(1));
    return 1;
}

// G3@FRMGETANINUM: the index of the set with this name. -1, a name no set
// has, is also this command's failure value: it ends the run without a message.
uint32_t cmdG3FrmGetAniNum(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return vm::failureValueOf("G3@FRMGETANINUM");
    return uint32_t(findAnimationSet(*frame, vm.argText(1)));
}

// G3@FRMGETANIACT: how often the current set has wrapped, or 1 once a one-shot set ended.
uint32_t cmdG3FrmGetAniAct(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return vm::failureValueOf("G3@FRMGETANIACT");
    return uint32_t(frame->animPasses);
}

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {
    bind("G3@FRMSETANI", playSet<startAnimation>), bind("G3@FRMSETANICHG", playSet<changeAnimation>),
    bind("G3@FRMSETANIEND", cmdG3FrmSetAniEnd), bind("G3@FRMADDANITIME", cmdG3FrmAddAniTime),
    bind("G3@FRMGETANINUM", cmdG3FrmGetAniNum), bind("G3@FRMGETANIACT", cmdG3FrmGetAniAct),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> animationCommands() { return bindings; }

}  // namespace scene3d
