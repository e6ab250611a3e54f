#include "render3d/scene_render.h"

#include "graphics2d/graphics_system.h"
#include "render3d/render_passes.h"
#include "render3d/scene_effect.h"
#include "scene3d/light_choice.h"

namespace render3d {

using graphics2d::GraphicsSystem;

namespace {

// Measured once per presented frame: every further render before the next
// flip reuses the same frame time.
void measureFrameTime(GraphicsSystem& gs, SceneRenderer& r, uint32_t nowMs)
{
    if (gs.frameTimed)
        return;
    r.frameTime = r.lastFrameTicks != 0 ? double(nowMs - r.lastFrameTicks) / 1000.0 : 0.0;
    r.lastFrameTicks = nowMs;
    gs.frameTimed = true;
}

}  // namespace

RenderStatus renderScene(GraphicsSystem& gs, uint32_t frameValue, uint32_t targetValue, uint32_t nowMs)
{
    scene3d::Scene& scene = *gs.scene;
    SceneRenderer* renderer = sceneRenderer(gs);
    // The aspect ratio is the setup's, whatever the viewport says.
    float aspect = gs.setupHeight != 0 ? float(gs.setupWidth) / float(gs.setupHeight) : 1.0f;
    scene3d::updateCamera(scene.camera, aspect);
    if (renderer != nullptr)
        measureFrameTime(gs, *renderer, nowMs);
    transformPass(scene);
    scene3d::beginLightScopes(scene);

    scene3d::FrameObject* start = scene3d::findFrame(scene, frameValue);
    if (start == nullptr)
        return RenderStatus::BadFrame;
    collectPass(scene, *start);
    SortScratch noRenderer;
    sortDrawList(scene, renderer != nullptr ? renderer->sortScratch : noRenderer);
    // The array is scratch: it must not keep frames a program may release.
    scene.drawArray.clear();

    const graphics2d::ChrImage* target =
        targetValue == 0 ? gs.screenImage : graphics2d::findChrImage(gs, targetValue);
    if (target == nullptr)
        return RenderStatus::BadTarget;
    if (renderer == nullptr)
        return RenderStatus::NoEffect;
    releaseUnusedMeshes(gs, *renderer);
    drawMainPasses(gs, *renderer, *target);
    return RenderStatus::Done;
}

}  // namespace render3d
