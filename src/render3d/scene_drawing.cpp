// Drawing the scene's objects: resolved settings to device states, the
// object's lights, material and fog to the scene effect, then its mesh.
#include <algorithm>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "graphics2d/graphics_system.h"
#include "render3d/scene_effect.h"
#include "scene3d/animation_playback.h"
#include "scene3d/light_choice.h"
#include "scene3d/model_hierarchy.h"

namespace render3d {

using graphics2d::GraphicsSystem;
using platform::GpuDevice;
using scene3d::FrameObject;
using scene3d::Scene;

namespace {

// Indexed by the cull setting: none, clockwise, counter-clockwise.
constexpr platform::CullMode cullModes[3] = {
    platform::CullMode::None,
    platform::CullMode::Clockwise,
    platform::CullMode::CounterClockwise,
};

// Indexed by the shade setting: smooth, flat, points, wireframe, toon.
struct ShadeStates {
    platform::FillMode fill;
    bool flat;
};
constexpr ShadeStates shadeStates[5] = {
    {platform::FillMode::Solid, false},     // smooth solid
    {platform::FillMode::Solid, true},      // flat solid
    {platform::FillMode::Point, true},      // points
    {platform::FillMode::Wireframe, true},  // wireframe
    {platform::FillMode::Solid, false},     // toon: smooth solid states
};

// A setting from a chain that was set through the commands' range checks;
// anything else (never stored, but cheap to guard) counts as `fallback`.
int32_t inRange(int32_t value, int32_t last, int32_t fallback)
{
    return value >= 0 && value <= last ? value : fallback;
}

platform::BlendFactor blendFactor(int32_t code, platform::BlendFactor fallback)
{
    return code >= 1 && code <= 15 ? platform::BlendFactor(code) : fallback;
}

void setFloats(GpuDevice& device, platform::GpuEffect effect, int parameter, const float* values, int count)
{
    device.setEffectFloats(effect, parameter, values, count);
}

void setFloat(GpuDevice& device, platform::GpuEffect effect, int parameter, float value)
{
    device.setEffectFloats(effect, parameter, &value, 1);
}

void setVector(GpuDevice& device, platform::GpuEffect effect, int parameter, const glm::vec4& v)
{
    device.setEffectFloats(effect, parameter, glm::value_ptr(v), 4);
}

// The drawing matrix: the world matrix, or for a billboard its scale turned
// to face the camera at the world matrix's position (rotations dropped).
glm::mat4 drawingMatrix(const Scene& scene, const FrameObject& o)
{
    if (!o.billboard)
        return o.world;
    glm::mat4 scale(1.0f);
    scale[0][0] = o.scale.x * o.boardSize.x;
    scale[1][1] = o.scale.y * o.boardSize.y;
    scale[2][2] = o.scale.z;
    glm::mat4 w = glm::inverse(scene.camera.view) * scale;
    w[3] = o.world[3];
    return w;
}

void setLightParameters(GpuDevice& device, SceneRenderer& r, const FrameObject& o)
{
    const SceneEffectParameters& p = r.parameters;
    scene3d::EffectLights lights = scene3d::effectLights(o);
    r.shadowDirection = lights.shadowDirection;
    r.shadowColour = lights.shadowColour;
    float types[scene3d::maxLightsPerObject];
    for (int i = 0; i < scene3d::maxLightsPerObject; ++i)
        types[i] = float(lights.type[i]);
    constexpr int n = scene3d::maxLightsPerObject;
    setFloat(device, r.effect, p.lightCount, float(lights.count));
    setFloats(device, r.effect, p.lightType, types, n);
    setFloats(device, r.effect, p.lightPosition, &lights.position[0].x, 4 * n);
    setFloats(device, r.effect, p.lightDirection, &lights.direction[0].x, 4 * n);
    setFloats(device, r.effect, p.lightDiffuse, &lights.diffuse[0].x, 4 * n);
    setFloats(device, r.effect, p.lightSpecular, &lights.specular[0].x, 4 * n);
    setFloats(device, r.effect, p.lightAmbient, &lights.ambient[0].x, 4 * n);
    setFloats(device, r.effect, p.lightAttenuation, &lights.attenuation[0].x, 4 * n);
    setFloats(device, r.effect, p.lightParam, &lights.spotParams[0].x, 4 * n);
    setVector(device, r.effect, p.toonLightDirection, lights.toonDirection);
    setVector(device, r.effect, p.toonLightColour, lights.toonColour);
}

// ARGB as the effect's colour: r, g, b, a from 0..1.
glm::vec4 unpackColour(uint32_t argb)
{
    return glm::vec4(float(argb >> 16 & 0xFF), float(argb >> 8 & 0xFF), float(argb & 0xFF), float(argb >> 24)) /
           255.0f;
}

}  // namespace

namespace {

// Cull, dither and blend states from the resolved settings; returns them as
// set, so that the outline can restore them.
platform::DeviceState applyObjectStates(GpuDevice& device, const Scene& scene, const FrameObject& o)
{
    scene3d::ResolvedBlend blend = scene3d::resolveBlend(scene, o);
    platform::DeviceState state = device.state();
    state.render.cullMode = cullModes[inRange(scene3d::resolveSetting(scene, o, &FrameObject::cull), 2, 2)];
    state.render.ditherEnable = scene3d::resolveSetting(scene, o, &FrameObject::dither) == 1;
    state.render.alphaBlendEnable = true;
    state.render.srcBlend = blendFactor(blend.srcBlend, platform::BlendFactor::One);
    state.render.destBlend = blendFactor(blend.dstBlend, platform::BlendFactor::Zero);
    uint32_t k = uint32_t(scene3d::truncateToInt(blend.blendAlpha * 255.0f)) & 0xFFu;
    state.render.blendFactor = k << 16 | k << 8 | k;  // alpha byte 0
    device.setState(state);
    return state;
}

// Camera, lights, ambient, fog and colour source of one object for the effect.
void setObjectParameters(GpuDevice& device, SceneRenderer& r, const Scene& scene, const FrameObject& o, bool flat)
{
    const SceneEffectParameters& p = r.parameters;
    device.setEffectFloats(r.effect, p.viewProjection, glm::value_ptr(scene.camera.viewProjection), 16);
    setVector(device, r.effect, p.cameraEye, glm::vec4(scene.camera.eye, 0.0f));
    setLightParameters(device, r, o);
    setVector(device, r.effect, p.ambient, glm::vec4(scene3d::resolveAmbient(scene, o), 1.0f));
    // Generated meshes carry no colours of their own; a model's count when the object lets them.
    bool vertexColours = o.mesh == nullptr && !o.noVertexColour &&
                         scene3d::resolveSetting(scene, o, &FrameObject::vertexColour) == 1;
    setFloat(device, r.effect, p.colourType, vertexColours ? 1.0f : 0.0f);
    const scene3d::FogSet& fog = scene3d::resolveFog(scene, o);
    int32_t fogMode = inRange(fog.mode, 6, 0);
    setVector(device, r.effect, p.fogParams, glm::vec4(float(fogMode), fog.start, fog.end, fog.density));
    setVector(device, r.effect, p.fogColour, unpackColour(fog.colour));
    setFloat(device, r.effect, p.flatShade, flat ? 1.0f : 0.0f);
}

void setMaterialParameters(GpuDevice& device, const SceneRenderer& r, const scene3d::Material& material,
                           bool specularOn)
{
    const SceneEffectParameters& p = r.parameters;
    setVector(device, r.effect, p.materialDiffuse, material.diffuse);
    setVector(device, r.effect, p.materialSpecular, material.specular);
    setVector(device, r.effect, p.materialAmbient, material.ambient);
    setVector(device, r.effect, p.materialEmissive, material.emissive);
    setFloat(device, r.effect, p.materialPower, specularOn ? material.power : 0.0f);
}

// The fixed-function device's switches: lighting when either light setting
// is on or the ambient colour is not black; textures only when enabled.
void setFixedFunctionParameters(GpuDevice& device, const SceneRenderer& r, const Scene& scene, const FrameObject& o,
                                bool specularOn, bool hasTexture)
{
    const SceneEffectParameters& p = r.parameters;
    auto resolved = [&](int32_t FrameObject::*field) { return scene3d::resolveSetting(scene, o, field); };
    bool diffuseOn = resolved(&FrameObject::lightDiffuse) == 1;
    bool lighting = diffuseOn || specularOn || scene3d::resolveAmbient(scene, o) != glm::vec3(0.0f);
    bool textureOn = hasTexture && resolved(&FrameObject::textureEnable) == 1;
    setFloat(device, r.effect, p.lighting, lighting ? 1.0f : 0.0f);
    setFloat(device, r.effect, p.specularEnable, specularOn ? 1.0f : 0.0f);
    setFloat(device, r.effect, p.textureOn, textureOn ? 1.0f : 0.0f);
    setFloat(device, r.effect, p.pointFilter, inRange(resolved(&FrameObject::filter), 5, 1) <= 1 ? 1.0f : 0.0f);
    setFloat(device, r.effect, p.stageMode, diffuseOn ? 0.0f : specularOn ? 1.0f : 2.0f);
}

platform::GpuTexture boardTextureOf(const GraphicsSystem& gs, const FrameObject& o)
{
    auto record = gs.textureRecords.find(o.boardTexture);
    return o.boardTexture != 0 && record != gs.textureRecords.end() ? record->second->texture : 0;
}

}  // namespace

namespace {

// What every mesh of one object is drawn with.
struct ObjectDraw {
    GraphicsSystem& gs;
    SceneRenderer& r;
    const FrameObject& o;
    int pass;
    platform::DeviceState state;  // the object's states, which the outline restores
    int32_t shade;
    bool specularOn;
};

// One draw call of an object: a generated mesh, a rigid model mesh's
// material subset, or one bone combination of a skin (whose palette is
// already in the effect).
struct Piece {
    glm::mat4 world;
    platform::GpuMesh mesh;
    const platform::MeshRange* range;  // null: the whole mesh
    const scene3d::Material& material;
    platform::GpuTexture texture;
    float boneCount;  // CurNumBones: influences - 1, or 4 for a rigid mesh (mWorld alone)
};

// Sets the piece's matrices for the vertex stage and draws it with `technique`.
void drawWith(GraphicsSystem& gs, const SceneRenderer& r, const Piece& piece, int technique, platform::FillMode fill)
{
    GpuDevice& device = *gs.device;
    device.setEffectFloats(r.effect, r.parameters.world, glm::value_ptr(piece.world), 16);
    setFloat(device, r.effect, r.parameters.boneCount, piece.boneCount);
    device.drawEffectMesh(r.effect, technique, 0, piece.mesh, fill, nullptr, piece.range);
}

// One piece: material and texture, the technique the object's shading asks
// for, and the toon outline.
void drawPiece(const ObjectDraw& d, const Piece& piece)
{
    GpuDevice& device = *d.gs.device;
    const SceneRenderer& r = d.r;
    const SceneEffectParameters& p = r.parameters;
    const FrameObject& o = d.o;
    setMaterialParameters(device, r, piece.material, d.specularOn);
    device.setEffectTexture(r.effect, p.meshTexture, piece.texture);

    // Toon shading follows the object's own shade setting, not an inherited one.
    bool toon = d.gs.shaderMode == 1 && o.shade == 4;
    int technique;
    if (toon) {
        technique = piece.texture != 0 ? r.techniqueToonTextured : r.techniqueToonPlain;
        if (o.toonType >= 0 && o.toonType < toonRampCount)
            device.setEffectTexture(r.effect, p.shadeTexture, r.toonRamps[o.toonType]);
    } else if (d.gs.shaderMode == 1) {
        technique = piece.texture != 0 ? r.techniqueTextured : r.techniquePlain;
    } else {
        setFixedFunctionParameters(device, r, *d.gs.scene, o, d.specularOn, piece.texture != 0);
        technique = r.techniqueFixed;
    }
    drawWith(d.gs, r, piece, technique, shadeStates[d.shade].fill);

    // The outline: the same mesh pushed outward, its back faces in the
    // outline colour; translucent objects have none.
    if (toon && o.toonOutline > 0.0f && o.blendAlpha == 1.0f && d.pass == 0) {
        setFloat(device, r.effect, p.outlineSize, o.toonOutline);
        setFloat(device, r.effect, p.machBands, o.toonMachBands);
        setVector(device, r.effect, p.outlineColour, unpackColour(o.toonColour));
        platform::DeviceState outlineState = d.state;
        outlineState.render.cullMode = platform::CullMode::Clockwise;
        device.setState(outlineState);
        drawWith(d.gs, r, piece, r.techniqueOutline, shadeStates[d.shade].fill);
        device.setState(d.state);
    }
}

platform::GpuTexture modelTextureOf(const GraphicsSystem& gs, uint32_t handle)
{
    auto record = gs.textureRecords.find(handle);
    return handle != 0 && record != gs.textureRecords.end() ? record->second->texture : 0;
}

// A skin's bone combinations, each drawn with its palette: every bone's
// offset matrix times its frame's combined matrix, sent to the effect through
// the shared scratch palette (unused entries keep what they held).
template <class Fn>
void forEachBoneCombination(GraphicsSystem& gs, SceneRenderer& r, const scene3d::ModelHierarchy& model,
                            const scene3d::ModelMeshContainer& c, Fn&& fn)
{
    const scene3d::BlendedMesh& skin = *c.blendedMesh;
    platform::GpuMesh mesh = uploadedMesh(gs, r, c.blendedMesh);
    if (mesh == 0)
        return;
    std::vector<glm::mat4>& boneWorld = r.boneWorldScratch;
    boneWorld.clear();
    for (int frame : c.boneFrames)
        boneWorld.push_back(model.frames[size_t(frame)].combined);
    int paletteFloats = int(std::min<uint32_t>(skin.paletteSize, scene3d::effectPaletteSize)) * 16;
    float boneCount = float(std::max(skin.influenceCount, 1u) - 1);
    const glm::mat4& combined = model.frames[size_t(c.frame)].combined;
    for (const scene3d::BoneCombination& combination : skin.combinations) {
        if (combination.materialId >= c.materials.size())
            continue;
        scene3d::fillPalette(combination, c.boneOffsets, boneWorld, r.boneMatrixScratch);
        gs.device->setEffectFloats(r.effect, r.parameters.boneMatrices, glm::value_ptr(r.boneMatrixScratch[0]),
                                   paletteFloats);
        platform::MeshRange range{int(combination.faceStart), int(combination.faceCount)};
        fn(Piece{combined, mesh, &range, c.materials[combination.materialId],
                 modelTextureOf(gs, c.textures[combination.materialId]), boneCount});
    }
}

// The pieces of a model as drawn: the frame matrices from the drawing
// matrix down, then every mesh container in turn, a rigid one by its
// material subsets and a skinned one by its bone combinations. A skin with a
// bone that names no frame has no blended mesh and is not drawn.
template <class Fn>
void forEachModelPiece(GraphicsSystem& gs, SceneRenderer& r, scene3d::ModelHierarchy& model, const glm::mat4& w,
                       Fn&& fn)
{
    scene3d::updateCombinedMatrices(model, w);
    for (const scene3d::ModelMeshContainer& c : model.containers) {
        if (c.skinned()) {
            if (c.blendedMesh != nullptr)
                forEachBoneCombination(gs, r, model, c, fn);
            continue;
        }
        for (const scene3d::ModelSubset& subset : c.subsets) {
            platform::GpuMesh mesh = uploadedMesh(gs, r, subset.mesh);
            if (mesh != 0)
                fn(Piece{model.frames[size_t(c.frame)].combined, mesh, nullptr, c.materials[subset.material],
                         modelTextureOf(gs, c.textures[subset.material]), 4.0f});
        }
    }
}

// Every piece of an object: its generated mesh, or its model's pieces.
template <class Fn>
void forEachPiece(GraphicsSystem& gs, SceneRenderer& r, const FrameObject& o, Fn&& fn)
{
    const glm::mat4 w = drawingMatrix(*gs.scene, o);
    if (o.mesh != nullptr) {
        platform::GpuMesh mesh = uploadedMesh(gs, r, o.mesh);
        scene3d::Material material = o.material.value_or(scene3d::Material{});
        if (mesh != 0)
            fn(Piece{w, mesh, nullptr, material, boardTextureOf(gs, o), 4.0f});
    } else if (o.model != nullptr) {
        forEachModelPiece(gs, r, *o.model, w, fn);
    }
}

}  // namespace

void drawObject(GraphicsSystem& gs, SceneRenderer& r, const FrameObject& o, int pass)
{
    if (o.mesh == nullptr && o.model == nullptr)
        return;
    GpuDevice& device = *gs.device;
    const Scene& scene = *gs.scene;
    int32_t shade = inRange(scene3d::resolveSetting(scene, o, &FrameObject::shade), 4, 0);
    bool specularOn = scene3d::resolveSetting(scene, o, &FrameObject::lightSpecular) == 1;
    platform::DeviceState state = applyObjectStates(device, scene, o);
    setObjectParameters(device, r, scene, o, shadeStates[shade].flat);
    ObjectDraw draw{gs, r, o, pass, state, shade, specularOn};
    forEachPiece(gs, r, o, [&](const Piece& piece) { drawPiece(draw, piece); });
}

void drawDepthCodes(GraphicsSystem& gs, SceneRenderer& r)
{
    GpuDevice& device = *gs.device;
    const Scene& scene = *gs.scene;
    device.setEffectFloats(r.effect, r.parameters.viewProjection, glm::value_ptr(scene.camera.viewProjection), 16);
    for (const FrameObject* o = scene.drawList; o != nullptr; o = o->drawNext) {
        if (o->mesh == nullptr && o->model == nullptr)
            continue;
        // The culling the object was drawn with, so that the same faces are coded.
        platform::DeviceState state = device.state();
        state.render.cullMode = cullModes[inRange(scene3d::resolveSetting(scene, *o, &FrameObject::cull), 2, 2)];
        device.setState(state);
        forEachPiece(gs, r, *o, [&](const Piece& piece) {
            drawWith(gs, r, piece, r.techniqueDepthCode, platform::FillMode::Solid);
        });
    }
}

void drawShadowPass(GraphicsSystem& gs, SceneRenderer& r, int passIndex)
{
    if (gs.shaderMode != 1)
        return;
    GpuDevice& device = *gs.device;
    const Scene& scene = *gs.scene;
    const SceneEffectParameters& p = r.parameters;
    const graphics2d::ShadowTargets& s = gs.shadowTargets;
    bool casters = passIndex == 1;
    int technique = casters ? r.techniqueShadowMap : r.techniqueReceiver;
    if (!device.setRenderTarget(casters ? s.map : s.receiver, casters ? s.mapDepth : s.receiverDepth))
        return;
    device.setEffectFloats(r.effect, p.viewProjection, glm::value_ptr(scene.camera.viewProjection), 16);
    setVector(device, r.effect, p.cameraEye, glm::vec4(scene.camera.eye, 0.0f));
    device.setEffectTexture(r.effect, p.renderTexture, casters ? 0 : s.map);
    for (const FrameObject* o = scene.drawList; o != nullptr; o = o->drawNext) {
        bool takesPart = casters ? (o->shadowMode == 1 || o->shadowMode == 3) : (o->shadowMode == 2 || o->shadowMode == 3);
        if (!takesPart)
            continue;
        forEachPiece(gs, r, *o, [&](const Piece& piece) {
            drawWith(gs, r, piece, technique, platform::FillMode::Solid);
        });
    }
}

void drawMainPasses(GraphicsSystem& gs, SceneRenderer& r, const graphics2d::ChrImage& target)
{
    // The target with its own depth surface, the screen image included: the
    // depth G@CHRCLEAR clears with the picture.
    graphics2d::bindTarget(gs, &target);
    Scene& scene = *gs.scene;
    // Every listed object's animation moves on in each pass, drawn in it or
    // not, and just before it is drawn: objects of one model share its
    // frames, so each writes its own pose right before its draw.
    for (int pass = 0; pass < 2; ++pass)
        for (FrameObject* o = scene.drawList; o != nullptr; o = o->drawNext) {
            scene3d::advanceAnimation(*o, r.frameTime);
            if ((o->blendAlpha == 1.0f) == (pass == 0))
                drawObject(gs, r, *o, pass);
        }
    graphics2d::bindTarget(gs, nullptr);
}

}  // namespace render3d
