// The object queries that need no rendering: screen and world positions,
// and the ray test's answers.
#include "scene3d/command_args.h"
#include "scene3d/model_hierarchy.h"
#include "scene3d/object_queries.h"
#include "scene3d/ray_mesh.h"
#include "scene3d/scene_commands.h"

namespace scene3d {

using vm::VmContext;

namespace {

// A bad handle has been reported; these commands' results end nothing, so the program goes on with 0.
ScreenPosition screenPositionArg(VmContext& vm, bool& found)
{
    FrameObject* frame = frameArg(vm, 0);
    found = frame != nullptr;
    if (!found)
        return {0, 0, 0.0f};
    const graphics2d::Viewport& v = vm.subsystem<graphics2d::GraphicsSystem>()->viewport;
    return projectToScreen(frame->world, sceneOf(vm).camera.viewProjection,
                           {v.x, v.y, v.width, v.height, v.minZ, v.maxZ});
}

// A model's meshes in the order drawing visits them: a frame's containers,
// then the branch of its next sibling, then the branch of its first child.
// An explicit stack, so that a deep hierarchy cannot exhaust the real one.
std::vector<PickTarget> pickTargetsOf(const ModelHierarchy& model)
{
    std::vector<PickTarget> targets;
    if (model.frames.empty())
        return targets;
    auto nextSibling = [&](int f) {
        int parent = model.frames[size_t(f)].parent;
        if (parent < 0)
            return -1;
        const std::vector<int>& siblings = model.frames[size_t(parent)].children;
        for (size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i] == f)
                return siblings[i + 1];
        return -1;
    };
    std::vector<int> pending{0};
    while (!pending.empty()) {
        int f = pending.back();
        pending.pop_back();
        const ModelFrame& frame = model.frames[size_t(f)];
        for (int c : frame.containers) {
            const ModelMeshContainer& container = model.containers[size_t(c)];
            if (container.mesh != nullptr)
                targets.push_back({frame.combined, PositionView(container.mesh->vertices), container.mesh->indices});
        }
        // The child's branch comes after the sibling's: pushed first.
        if (!frame.children.empty())
            pending.push_back(frame.children.front());
        if (int sibling = nextSibling(f); sibling >= 0)
            pending.push_back(sibling);
    }
    return targets;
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

// G3@FRMGETRAY: only loaded models are tested against a ray; generated
// meshes, empty frames and the root never report a hit and keep their last
// answers. A bad handle gives this command's failure value.
uint32_t cmdG3FrmGetRay(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return vm::failureValueOf("G3@FRMGETRAY");
    if (frame->mesh != nullptr || frame->model == nullptr)
        return 0;
    glm::vec3 a(vm.argFloat(1), vm.argFloat(2), vm.argFloat(3));
    glm::vec3 b(vm.argFloat(4), vm.argFloat(5), vm.argFloat(6));
    std::vector<PickTarget> targets = pickTargetsOf(*frame->model);
    PickResult result = pickTargets(targets, a, b, frame->position, frame->rayDistance);
    frame->rayHit = result.hit;
    frame->rayDistance = result.distance;
    return result.hit ? 1 : 0;
}

// G3@FRMGETRAYDATA: the distance the last ray test found.
uint32_t cmdG3FrmGetRayData(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    return frame != nullptr ? VmContext::floatBits(frame->rayDistance) : vm::failureValueOf("G3@FRMGETRAYDATA");
}

// G3@FRMGETCHR: a new image over a board's texture, so that the 2D commands
// draw onto the board. The image holds a reference of its own: releasing it
// leaves the board's texture alive. Objects without a board texture are 660.
uint32_t cmdG3FrmGetChr(VmContext& vm)
{
    FrameObject* frame = frameArg(vm, 0);
    if (frame == nullptr)
        return 0;
    graphics2d::GraphicsSystem& gs = *vm.subsystem<graphics2d::GraphicsSystem>();
    auto record = gs.textureRecords.find(frame->boardTexture);
    if (frame->boardTexture == 0 || record == gs.textureRecords.end()) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    graphics2d::TextureRecord* texture = record->second.get();
    graphics2d::ChrImage* image = graphics2d::newChrImage(gs, texture->imageWidth, texture->imageHeight);
    if (image == nullptr)
        return 0;
    image->textures[0] = texture;
    ++texture->refCount;
    image->depthBits = uint32_t(texture->bitsPerPixel);
    image->depthSurface = graphics2d::makeDepthSurface(gs, texture->textureWidth, texture->textureHeight);
    if (image->depthSurface == 0) {
        graphics2d::releaseChrImage(gs, image);
        vm.reportError(ErrorCode::Failed);
        return 0;
    }
    return image->handle;
}

namespace {

constexpr vm::CommandBinder bind{vm::CommandFamily::Scene3d};
constexpr vm::CommandBinding bindings[] = {
    bind("G3@FRMGETRAY", cmdG3FrmGetRay), bind("G3@FRMGETRAYDATA", cmdG3FrmGetRayData),
    bind("G3@FRMGETDATAX", cmdG3FrmGetDataX), bind("G3@FRMGETDATAY", cmdG3FrmGetDataY),
    bind("G3@FRMGETDATAZ", cmdG3FrmGetDataZ), bind("G3@FRMGETDATAMX", worldCoordinate<0>),
    bind("G3@FRMGETDATAMY", worldCoordinate<1>), bind("G3@FRMGETDATAMZ", worldCoordinate<2>),
    bind("G3@FRMGETCHR", cmdG3FrmGetChr),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> queryCommands() { return bindings; }

}  // namespace scene3d
