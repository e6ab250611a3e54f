// The command that loads model files into frame objects.
#include "scene3d/command_args.h"
#include "scene3d/model_loader.h"
#include "scene3d/scene_commands.h"

namespace scene3d {

using vm::VmContext;

// G3@FRMLOAD: a new detached frame object holding the model in the named
// file, sharing the hierarchy of a live object loaded from the same full path.
uint32_t cmdG3FrmLoad(VmContext& vm)
{
    std::string_view name = vm.argText(0);
    if (name.empty()) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    ModelLoad load = loadModel(*vm.subsystem<graphics2d::GraphicsSystem>(), name);
    switch (load.status) {
    case ModelLoadStatus::Done: return load.handle;
    case ModelLoadStatus::NoObject: vm.reportError(ErrorCode::NotEnoughMemory); return 0;
    case ModelLoadStatus::NotLoaded: vm.reportError(ErrorCode::FileNotFound); return 0;
    }
    return 0;
}

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {
    bind("G3@FRMLOAD", cmdG3FrmLoad),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> modelCommands() { return bindings; }

}  // namespace scene3d
