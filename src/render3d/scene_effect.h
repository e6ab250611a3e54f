// The scene effect's text and the record that draws the scene's meshes with
// it: the effect on the device, its parameters by name, the meshes uploaded
// so far, and the frame time of the render passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "scene3d/scene.h"

namespace graphics2d {
struct GraphicsSystem;
struct ChrImage;
}  // namespace graphics2d

namespace render3d {

// The scene effect's source text (the device's effect language).
std::string_view sceneEffectSource();

// Indices of the effect's parameters; -1 for one the text does not use.
struct SceneEffectParameters {
    int world = -1, viewProjection = -1, cameraEye = -1, boneCount = -1;
    int lightCount = -1, lightType = -1, lightPosition = -1, lightDirection = -1, lightDiffuse = -1,
        lightSpecular = -1, lightAmbient = -1, lightAttenuation = -1, lightParam = -1;
    int ambient = -1, colourType = -1;
    int materialDiffuse = -1, materialSpecular = -1, materialAmbient = -1, materialEmissive = -1,
        materialPower = -1;
    int fogParams = -1, fogColour = -1, flatShade = -1, lighting = -1, specularEnable = -1, textureOn = -1,
        pointFilter = -1, stageMode = -1, meshTexture = -1;
    int toonLightDirection = -1, toonLightColour = -1, outlineSize = -1, machBands = -1, outlineColour = -1,
        shadeTexture = -1;
    int dofNear = -1, dofFar = -1, dofFocus = -1, dofNearSpan = -1, dofFarSpan = -1, dofMin = -1, dofMax = -1,
        dofTexture = -1;
};

constexpr int toonRampCount = 3;

// A mesh on the card, kept while a frame still holds the scene's copy.
struct UploadedMesh {
    std::weak_ptr<const scene3d::Mesh> source;
    platform::GpuMesh mesh = 0;
};

struct SceneRenderer {
    platform::GpuEffect effect = 0;
    int techniqueTextured = -1, techniquePlain = -1, techniqueFixed = -1;
    int techniqueToonTextured = -1, techniqueToonPlain = -1, techniqueOutline = -1;
    int techniqueDepthCode = -1, techniqueDofFinal = -1;
    platform::GpuTexture toonRamps[toonRampCount] = {};  // made from the bitmaps the player carries
    SceneEffectParameters parameters;
    std::unordered_map<const scene3d::Mesh*, UploadedMesh> meshes;
    std::vector<std::pair<float, scene3d::FrameObject*>> sortScratch;
    uint32_t lastFrameTicks = 0;  // 0 = not measured yet
    double frameTime = 0.0;       // seconds between the last two measured renders
};

// The graphics system's renderer, made with its effect on first use; null
// when there is no device or the effect does not compile.
SceneRenderer* sceneRenderer(graphics2d::GraphicsSystem& gs);

// The card's copy of a mesh, uploaded on first use; 0 when it cannot be made.
platform::GpuMesh uploadedMesh(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer,
                               const std::shared_ptr<const scene3d::Mesh>& mesh);
// Releases the card's copies of meshes no frame holds any more.
void releaseUnusedMeshes(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer);

// The main passes over scene.drawList into `target` (its colour and depth;
// the screen image uses the device's depth surface): pass 0 draws the
// objects whose own blendAlpha is exactly 1, pass 1 the others. The screen
// is the target again afterwards.
void drawMainPasses(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer, const graphics2d::ChrImage& target);

// Draws the depth code (z / w as base-256 digits) of every listed object
// into the bound target, over the depth the main passes left.
void drawDepthCodes(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer);

// Draws one object with its resolved settings in main pass 0 or 1; toon
// objects get their outline in pass 0.
void drawObject(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer, const scene3d::FrameObject& object,
                int pass);

}  // namespace render3d
