#include "render3d/scene_render.h"

#include "graphics2d/graphics_system.h"
#include "graphics2d/image_effects.h"
#include "render3d/render_passes.h"
#include "render3d/scene_effect.h"
#include "render3d/soft_shadows.h"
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

// The depth codes of what was drawn, the target blurred into its quarter-size
// texture, then sharp and blurred mixed by how far each pixel's depth lies
// from the focus. The sharp picture is read from a copy, since the target
// cannot be read while it is drawn into.
void depthOfField(GraphicsSystem& gs, SceneRenderer& r, graphics2d::ChrImage& target, bool plainQuad)
{
    platform::GpuDevice& device = *gs.device;
    int w = target.width, h = target.height;
    graphics2d::ensureEffectTextures(gs, target, w, h);
    graphics2d::TextureRecord* sharp = target.currentTexture();
    graphics2d::TextureRecord* copy = target.textures[(target.current + 1) & 1];
    if (sharp == nullptr || copy == nullptr || target.dofTexture == 0 || target.blurTextureA == 0)
        return;
    device.setRenderTarget(target.dofTexture, target.depthSurface);
    drawDepthCodes(gs, r);
    graphics2d::imageBlur(gs, target, 0.0f, true);
    device.stretchRect(sharp->texture, {0, 0, w, h}, copy->texture, {0, 0, w, h});

    const SceneEffectParameters& p = r.parameters;
    scene3d::DofDepths d = scene3d::dofDepths(gs.scene->camera);
    const std::pair<int, float> values[] = {
        {p.dofNear, d.nearDepth},    {p.dofFar, d.farDepth},     {p.dofFocus, d.focusDepth},
        {p.dofNearSpan, d.nearSpan}, {p.dofFarSpan, d.farSpan}, {p.dofMin, d.minBlur},
        {p.dofMax, d.maxBlur},
    };
    for (auto [parameter, value] : values)
        device.setEffectFloats(r.effect, parameter, &value, 1);
    device.setEffectTexture(r.effect, p.meshTexture, copy->texture);
    device.setEffectTexture(r.effect, p.shadeTexture, target.blurTextureA);
    device.setEffectTexture(r.effect, p.dofTexture, target.dofTexture);
    // The quad as last filled: the target's own, or the plain one the
    // shadows left.
    if (!plainQuad)
        graphics2d::fillScreenQuad(gs, w, h);
    graphics2d::bindTarget(gs, &target);
    device.drawEffectQuad(r.effect, r.techniqueDofFinal, 0, gs.screenQuad, nullptr);
    graphics2d::bindTarget(gs, nullptr);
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
    bool shadowPending = transformPass(scene);
    scene3d::beginLightScopes(scene);

    scene3d::FrameObject* start = scene3d::findFrame(scene, frameValue);
    if (start == nullptr)
        return RenderStatus::BadFrame;
    collectPass(scene, *start);
    SortScratch noRenderer;
    sortDrawList(scene, renderer != nullptr ? renderer->sortScratch : noRenderer);
    // The array is scratch: it must not keep frames a program may release.
    scene.drawArray.clear();

    graphics2d::ChrImage* target =
        targetValue == 0 ? gs.screenImage : graphics2d::findChrImage(gs, targetValue);
    if (target == nullptr)
        return RenderStatus::BadTarget;
    if (renderer == nullptr)
        return RenderStatus::NoEffect;
    releaseUnusedMeshes(gs, *renderer);
    drawMainPasses(gs, *renderer, *target);
    // Without shader effects there are no shadows and no depth of field.
    bool shadows = shadowPending && gs.shaderMode == 1;
    if (shadows)
        drawSoftShadows(gs, *renderer, *target);
    if (scene.camera.dof.maxBlur > 0.0f && gs.shaderMode == 1)
        depthOfField(gs, *renderer, *target, shadows);
    return RenderStatus::Done;
}

}  // namespace render3d
