// One input through the model file reader. Shared by the fuzzer and the
// corpus replay in the tests: whatever the bytes, the reader ends with a
// status, and what it accepts holds together.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/x_file.h"

namespace fuzzing {

// The per-vertex lists run parallel to positions, and there is one material number per triangle.
// Normals, texture coordinates and colours may each be absent, but not of another length.
inline void checkXMesh(const formats::XMesh& mesh)
{
    const size_t vertices = mesh.positions.size();
    if (mesh.sourceVertex.size() != vertices || mesh.indices.size() % 3 != 0 ||
        mesh.triangleMaterials.size() * 3 != mesh.indices.size())
        std::abort();
    if ((!mesh.normals.empty() && mesh.normals.size() != vertices) ||
        (!mesh.texCoords.empty() && mesh.texCoords.size() != vertices) ||
        (!mesh.colours.empty() && mesh.colours.size() != vertices))
        std::abort();
    for (uint32_t index : mesh.indices)
        if (index >= vertices)
            std::abort();
    // A mesh without materials may still use number 0, hence the 1; with 3 materials 0 to 2 pass.
    for (uint32_t material : mesh.triangleMaterials)
        if (material >= std::max<size_t>(mesh.materials.size(), 1))
            std::abort();
    for (const formats::XSkinWeights& skin : mesh.skinWeights) {
        if (skin.vertices.size() != skin.weights.size())
            std::abort();
        for (uint32_t v : skin.vertices)
            if (v >= vertices)
                std::abort();
    }
}

inline void runXFile(const uint8_t* data, size_t size)
{
    formats::XReadResult result = formats::readXFile(std::span<const uint8_t>(data, size));
    if (!result.ok()) {
        // A refused file must say why, so a failure without a message counts as a fault too.
        if (result.message.empty())
            std::abort();
        return;
    }
    const formats::XFile& file = result.file;
    for (size_t i = 0; i < file.frames.size(); ++i) {
        const formats::XFrame& frame = file.frames[i];
        // A parent stands before its children or is negative for none. That rules out cycles, and
        // frame 0 can have no parent.
        if (frame.parent >= int(i))
            std::abort();
        // The link must agree both ways: the frame lists the mesh and the mesh names that frame.
        // The range test comes first because the number is then used as an index.
        for (int mesh : frame.meshes)
            if (mesh < 0 || size_t(mesh) >= file.meshes.size() || file.meshes[size_t(mesh)].frame != int(i))
                std::abort();
    }
    for (const formats::XMesh& mesh : file.meshes)
        checkXMesh(mesh);
}

}  // namespace fuzzing
