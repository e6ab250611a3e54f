// One input through the model loader: the bytes read as a model file, and
// what the reader accepts built into a hierarchy in shader and in
// fixed-function mode. Nothing may crash, and every skin made ready for
// drawing must hold together as drawing uses it: bone offsets and frames for
// every bone, combinations that cover every triangle once within the mesh,
// palettes the mode can take, materials that exist. Shared by the fuzzer and
// the corpus replay in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "formats/x_file.h"
#include "scene3d/model_loader.h"

namespace fuzzing {

inline void checkSkin(const scene3d::ModelHierarchy& model, const scene3d::ModelMeshContainer& c, bool shaderMode)
{
    const scene3d::BlendedMesh& skin = *c.blendedMesh;
    const uint32_t bones = uint32_t(c.skinWeights.size());
    if (!c.bonesComplete() || c.boneOffsets.size() != bones || c.boneFrames.size() != bones)
        std::abort();
    uint32_t paletteLimit = shaderMode ? scene3d::shaderPaletteSize(bones) : scene3d::fixedFunctionPaletteSize(bones);
    if (skin.paletteSize == 0 || skin.paletteSize != paletteLimit || skin.paletteSize > scene3d::effectPaletteSize)
        std::abort();
    std::vector<glm::mat4> boneWorld;
    for (int frame : c.boneFrames) {
        if (frame < 0 || size_t(frame) >= model.frames.size())
            std::abort();
        boneWorld.push_back(model.frames[size_t(frame)].combined);
    }
    size_t faces = 0;
    std::vector<glm::mat4> palette(skin.paletteSize, glm::mat4(1.0f));
    for (const scene3d::BoneCombination& combination : skin.combinations) {
        if (combination.materialId >= c.materials.size() || combination.palette.size() != skin.paletteSize ||
            size_t(combination.faceStart + combination.faceCount) * 3 > skin.indices.size())
            std::abort();
        scene3d::fillPalette(combination, c.boneOffsets, boneWorld, palette);
        for (size_t i = size_t(combination.faceStart) * 3; i < size_t(combination.faceStart + combination.faceCount) * 3; ++i) {
            if (skin.indices[i] >= skin.vertices.size())
                std::abort();
            const scene3d::BlendedVertex& v = skin.vertices[skin.indices[i]];
            for (uint32_t k = 0; k < skin.influenceCount; ++k)
                if (v.paletteSlots[k] >= skin.paletteSize || combination.palette[v.paletteSlots[k]] == scene3d::noBone)
                    std::abort();
            scene3d::skinVertex(v, palette, skin.influenceCount);
        }
        faces += combination.faceCount;
    }
    if (faces * 3 != c.mesh->indices.size())
        std::abort();
}

inline void runModel(const uint8_t* data, size_t size)
{
    formats::XReadResult read = formats::readXFile(std::span<const uint8_t>(data, size));
    if (!read.ok())
        return;
    for (bool shaderMode : {true, false}) {
        auto noTexture = [](const std::string&) -> uint32_t { return 0; };
        std::shared_ptr<scene3d::ModelHierarchy> model = scene3d::buildModelHierarchy(read.file, shaderMode, noTexture);
        if (model == nullptr || model->frames.empty())
            std::abort();
        scene3d::updateCombinedMatrices(*model, glm::mat4(1.0f));
        for (const scene3d::ModelMeshContainer& c : model->containers) {
            if (c.blendedMesh != nullptr)
                checkSkin(*model, c, shaderMode);
            else if (c.skinned() && c.bonesComplete())
                std::abort();  // a skin whose bones all name frames is always drawable
        }
    }
}

}  // namespace fuzzing
