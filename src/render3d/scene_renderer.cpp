/*
 * Prepares what the draw passes need on the card and keeps it between renders. The first
 * successful call of sceneRenderer compiles the scene effect, looks up its techniques and
 * parameters, loads the toon ramps and stores the result in the graphics system; later calls
 * return that same object. The uploadedMesh overloads turn scene meshes into card meshes on demand
 * and remember them in r.meshes, keyed by the source mesh's address. Entries do not keep their
 * source alive, so knownMesh and releaseUnusedMeshes free the card's copy once the source is gone.
 */
#include <cstdio>
#include <optional>
#include <span>

#include "graphics2d/graphics_system.h"
#include "formats/image_codec.h"
#include "render3d/scene_effect.h"

// The toon ramp bitmaps embedded at build time.
extern const uint8_t toonRamp0Bmp[], toonRamp1Bmp[], toonRamp2Bmp[];
extern const size_t toonRamp0BmpSize, toonRamp1BmpSize, toonRamp2BmpSize;

namespace render3d {

using graphics2d::GraphicsSystem;

namespace {

// Looks each name up once so that later code can set values by handle. r.effect must be set before
// the call, and the strings must match the names in the effect source, so renaming a variable
// there means changing it here too.
void findParameters(platform::GpuDevice& device, SceneRenderer& r)
{
    auto find = [&](const char* name) { return device.findParameter(r.effect, name); };
    SceneEffectParameters& p = r.parameters;
    p.world = find("mWorld");
    p.viewProjection = find("mViewProj");
    p.cameraEye = find("mCameraEye");
    p.boneCount = find("CurNumBones");
    p.boneMatrices = find("mWorldMatrixArray");
    p.lightCount = find("gLightNum");
    p.lightType = find("LightType");
    p.lightPosition = find("LightPos");
    p.lightDirection = find("LightDir");
    p.lightDiffuse = find("LightDiff");
    p.lightSpecular = find("LightSpecular");
    p.lightAmbient = find("LightAmbient");
    p.lightAttenuation = find("LightAtten");
    p.lightParam = find("LightParam");
    p.ambient = find("gAmbient");
    p.colourType = find("ColorType");
    p.materialDiffuse = find("MaterialDiffuse");
    p.materialSpecular = find("MaterialSpecular");
    p.materialAmbient = find("MaterialAmbient");
    p.materialEmissive = find("MaterialEmissive");
    p.materialPower = find("MaterialPower");
    p.fogParams = find("gFogParams");
    p.fogColour = find("gFogColor");
    p.flatShade = find("gFlatShade");
    p.lighting = find("gLighting");
    p.specularEnable = find("gSpecularEnable");
    p.textureOn = find("gTextureOn");
    p.pointFilter = find("gPointFilter");
    p.stageMode = find("gStageMode");
    p.meshTexture = find("MeshTexture");
    p.toonLightDirection = find("ToonLightDir");
    p.toonLightColour = find("ToonLightColor");
    p.outlineSize = find("ToonOutlineSize");
    p.machBands = find("ToonMachBands");
    p.outlineColour = find("gOutlineColor");
    p.shadeTexture = find("ShadeTexture");
    p.dofNear = find("DofD_N");
    p.dofFar = find("DofD_F");
    p.dofFocus = find("DofD_S");
    p.dofNearSpan = find("DofL_N");
    p.dofFarSpan = find("DofL_F");
    p.dofMin = find("DofMIN");
    p.dofMax = find("DofMAX");
    p.dofTexture = find("DofTexture");
    p.lightSpace = find("matLS");
    p.renderTexture = find("texRender");
    p.blurOffset = find("fBlurOffset");
    p.shadowColour = find("gShadowColor");
}

// The toon ramps from the bitmaps the player carries; a ramp that cannot be
// read or made stays 0 (toon objects then read black from it).
void makeToonRamps(platform::GpuDevice& device, SceneRenderer& r)
{
    // The position here becomes the index in r.toonRamps, so reordering the list changes which
    // bitmap an index gives.
    const std::span<const uint8_t> bitmaps[toonRampCount] = {
        {toonRamp0Bmp, toonRamp0BmpSize}, {toonRamp1Bmp, toonRamp1BmpSize}, {toonRamp2Bmp, toonRamp2BmpSize}};
    for (int i = 0; i < toonRampCount; ++i) {
        std::optional<formats::PixelImage> ramp = formats::decodeImageFile(bitmaps[i]);
        if (!ramp)
            continue;
        platform::GpuTexture texture =
            device.createTexture(ramp->width, ramp->height, platform::TextureFormat::A8R8G8B8, false);
        // The last argument is the length of a row in bytes: A8R8G8B8 takes four bytes a pixel, so
        // a ramp 64 pixels wide has rows of 256 bytes.
        if (texture != 0 &&
            device.writeTexture(texture, {0, 0, ramp->width, ramp->height}, ramp->argb.data(), ramp->width * 4))
            r.toonRamps[i] = texture;
    }
}

}  // namespace

// Gives null without a device or when the effect cannot be made. Nothing is stored in those cases,
// so the next call tries again. The object returned belongs to gs.renderer; callers must not
// delete it.
SceneRenderer* sceneRenderer(GraphicsSystem& gs)
{
    if (gs.renderer != nullptr)
        return gs.renderer.get();
    if (!gs.device)
        return nullptr;
    std::string log;
    platform::GpuEffect effect = gs.device->createEffect(sceneEffectSource(), log);
    if (effect == 0) {
        std::fprintf(stderr, "scene effect: %s\n", log.c_str());
        return nullptr;
    }
    auto r = std::make_shared<SceneRenderer>();
    r->effect = effect;
    r->techniqueTextured = gs.device->findTechnique(effect, "t_normal");
    r->techniquePlain = gs.device->findTechnique(effect, "t_normal2");
    r->techniqueFixed = gs.device->findTechnique(effect, "t_fixed");
    r->techniqueToonTextured = gs.device->findTechnique(effect, "t_toon_tex_on");
    r->techniqueToonPlain = gs.device->findTechnique(effect, "t_toon_tex_off");
    r->techniqueOutline = gs.device->findTechnique(effect, "t_toon_outline");
    r->techniqueDepthCode = gs.device->findTechnique(effect, "t_depth_code");
    r->techniqueDofFinal = gs.device->findTechnique(effect, "t_DofFinal");
    r->techniqueShadowMap = gs.device->findTechnique(effect, "t_ShadowMapDraw");
    r->techniqueReceiver = gs.device->findTechnique(effect, "t_SsssReceiver");
    r->techniqueBoxFilter = gs.device->findTechnique(effect, "t_BoxFilter3x3");
    r->techniqueShadowFinal = gs.device->findTechnique(effect, "t_SsssFinal");
    findParameters(*gs.device, *r);
    makeToonRamps(*gs.device, *r);
    // Stored only after the handles and ramps are filled in, so gs.renderer is not set to a
    // half-made object.
    gs.renderer = r;
    return r.get();
}

namespace {

// The card's copy of `source` when there is a live one; else forgets any
// copy left by a mesh that lived at the same address, and gives 0.
platform::GpuMesh knownMesh(GraphicsSystem& gs, SceneRenderer& r, const void* source)
{
    auto it = r.meshes.find(source);
    if (it == r.meshes.end())
        return 0;
    // A live source at this address must be the very mesh asked for, since two living meshes
    // cannot share an address.
    if (!it->second.source.expired())
        return it->second.mesh;
    // The handle is read from the entry, so the card's mesh has to be released before the entry is
    // erased.
    gs.device->releaseMesh(it->second.mesh);
    r.meshes.erase(it);
    return 0;
}

// The device takes its counts as int, so a list longer than INT32_MAX gives 0 here instead of a
// count that wraps round in the cast.
platform::GpuMesh createMesh(GraphicsSystem& gs, const std::vector<platform::MeshVertex>& vertices,
                             const std::vector<uint32_t>& indices)
{
    if (vertices.size() > size_t(INT32_MAX) || indices.size() > size_t(INT32_MAX))
        return 0;
    return gs.device->createMesh(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()));
}

}  // namespace

// Gives the cached card mesh or uploads one, and 0 when the upload fails. `mesh` must not be null,
// as its vertices are read when no copy is known. The cache goes by address alone, so vertices
// changed in place after the upload do not reach the card.
platform::GpuMesh uploadedMesh(GraphicsSystem& gs, SceneRenderer& r, const std::shared_ptr<const scene3d::Mesh>& mesh)
{
    if (platform::GpuMesh known = knownMesh(gs, r, mesh.get()))
        return known;
    std::vector<platform::MeshVertex> vertices;
    vertices.reserve(mesh->vertices.size());
    for (const scene3d::MeshVertex& v : mesh->vertices)
        vertices.push_back({{v.position.x, v.position.y, v.position.z},
                            {v.normal.x, v.normal.y, v.normal.z},
                            v.colour,
                            {v.texCoord.x, v.texCoord.y},
                            {0.0f, 0.0f, 0.0f},
                            0u});
    platform::GpuMesh uploaded = createMesh(gs, vertices, mesh->indices);
    // Only a successful upload is remembered, so after a failure the next call tries again. The
    // entry can tell when `mesh` has died but does not keep it alive.
    if (uploaded != 0)
        r.meshes[mesh.get()] = {mesh, uploaded};
    return uploaded;
}

// Works as the plain overload does and shares its map: the key is an untyped address, so both
// kinds of mesh sit side by side. Only the vertex conversion differs, filling in the weights and
// palette slots that a plain mesh leaves at zero.
platform::GpuMesh uploadedMesh(GraphicsSystem& gs, SceneRenderer& r,
                               const std::shared_ptr<const scene3d::BlendedMesh>& mesh)
{
    if (platform::GpuMesh known = knownMesh(gs, r, mesh.get()))
        return known;
    std::vector<platform::MeshVertex> vertices;
    vertices.reserve(mesh->vertices.size());
    for (const scene3d::BlendedVertex& v : mesh->vertices) {
        // The effect takes the last influence's weight as what the others leave of 1.
        const auto& s = v.paletteSlots;
        // The four palette slots are packed into one value, eight bits apiece with the first slot
        // lowest: slots 1, 2, 3, 4 become 0x04030201.
        vertices.push_back({{v.position.x, v.position.y, v.position.z},
                            {v.normal.x, v.normal.y, v.normal.z},
                            v.colour,
                            {v.texCoord.x, v.texCoord.y},
                            {v.weights[0], v.weights[1], v.weights[2]},
                            uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24});
    }
    platform::GpuMesh uploaded = createMesh(gs, vertices, mesh->indices);
    if (uploaded != 0)
        r.meshes[mesh.get()] = {mesh, uploaded};
    return uploaded;
}

// Sweeps the whole cache, because knownMesh clears a dead entry only when the same address is
// asked for again. renderScene calls it before the main passes, so card memory of dropped meshes
// is given back even if nothing looks them up.
void releaseUnusedMeshes(GraphicsSystem& gs, SceneRenderer& r)
{
    for (auto it = r.meshes.begin(); it != r.meshes.end();) {
        if (it->second.source.expired()) {
            gs.device->releaseMesh(it->second.mesh);
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
            // steps forward itself only when the entry stays.
            it = r.meshes.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace render3d
