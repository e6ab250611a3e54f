// The scene effect's text and the record that draws the scene's meshes with
// it: the effect on the device, its parameters by name, the meshes uploaded
// so far, and the frame time of the render passes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "scene3d/scene.h"
#include "scene3d/skin_mesh.h"

namespace graphics2d {
struct GraphicsSystem;
struct ChrImage;
}  // namespace graphics2d

namespace render3d {

// The scene effect's source text (the device's effect language).
std::string_view sceneEffectSource();

// Indices of the effect's parameters; -1 for one the text does not use.
struct SceneEffectParameters {
    int world = -1, viewProjection = -1, cameraEye = -1, boneCount = -1, boneMatrices = -1;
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
    int lightSpace = -1, renderTexture = -1, blurOffset = -1, shadowColour = -1;
};

constexpr int toonRampCount = 3;

// A mesh on the card (a generated or rigid mesh, or a skin's blended mesh),
// kept while a frame still holds the scene's copy.
struct UploadedMesh {
    std::weak_ptr<const void> source;
    platform::GpuMesh mesh = 0;
};

struct SceneRenderer {
    platform::GpuEffect effect = 0;
    int techniqueTextured = -1, techniquePlain = -1, techniqueFixed = -1;
    int techniqueToonTextured = -1, techniqueToonPlain = -1, techniqueOutline = -1;
    int techniqueDepthCode = -1, techniqueDofFinal = -1;
    int techniqueShadowMap = -1, techniqueReceiver = -1, techniqueBoxFilter = -1, techniqueShadowFinal = -1;
    platform::GpuTexture toonRamps[toonRampCount] = {};  // made from the bitmaps the player carries
    SceneEffectParameters parameters;
    std::unordered_map<const void*, UploadedMesh> meshes;
    // One bone palette at a time, shared by every skin drawn: the entries a
    // combination leaves unused keep what an earlier draw put there, as the
    // effect's array does.
    std::array<glm::mat4, scene3d::effectPaletteSize> boneMatrixScratch{};
    std::vector<glm::mat4> boneWorldScratch;  // a skin's bone frames' combined matrices, kept between draws
    std::vector<std::pair<float, scene3d::FrameObject*>> sortScratch;
    uint32_t lastFrameTicks = 0;  // 0 = not measured yet
    double frameTime = 0.0;       // seconds between the last two measured renders
    // The shadow light of the last object drawn, which the shadows of the
    // whole render take (no shadow light: this direction, half-strong black).
    glm::vec3 shadowDirection{-1.0f, -1.0f, 1.0f};
    glm::vec4 shadowColour{0.0f, 0.0f, 0.0f, 0.5f};
};

// The graphics system's renderer, made with its effect on first use; null
// when there is no device or the effect does not compile.
SceneRenderer* sceneRenderer(graphics2d::GraphicsSystem& gs);

// The card's copy of a mesh, uploaded on first use; 0 when it cannot be made.
platform::GpuMesh uploadedMesh(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer,
                               const std::shared_ptr<const scene3d::Mesh>& mesh);
// The card's copy of a skin's blended mesh: weights and palette slots in
// every vertex, one range of triangles per bone combination; 0 when it
// cannot be made.
platform::GpuMesh uploadedMesh(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer,
                               const std::shared_ptr<const scene3d::BlendedMesh>& mesh);
// Releases the card's copies of meshes no frame holds any more.
void releaseUnusedMeshes(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer);

// The main passes over scene.drawList into `target` (its colour and its own
// depth surface, the one G@CHRCLEAR clears): pass 0 draws the
// objects whose own blendAlpha is exactly 1, pass 1 the others. The screen
// is the target again afterwards.
void drawMainPasses(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer, const graphics2d::ChrImage& target);

// Draws the depth code (z / w as base-256 digits) of every listed object
// into the bound target, over the depth the main passes left.
void drawDepthCodes(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer);

// Shadow pass 1 draws the listed casters (shadow mode 1 or 3) as depth codes
// into the shadow map, pass 2 the listed receivers (2 or 3) as the mask of
// what the map hides into the receiver target; the light-space matrix is
// set before. Nothing is drawn without shader effects.
void drawShadowPass(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer, int passIndex);

// Draws one object with its resolved settings in main pass 0 or 1; toon
// objects get their outline in pass 0.
void drawObject(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer, const scene3d::FrameObject& object,
                int pass);

}  // namespace render3d
