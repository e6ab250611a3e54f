// A mesh as the .x file writes it (positions, faces of any size, normals
// with faces of their own, per-position extras) and its conversion into the
// triangle list of XMesh. Only x_file*.cpp include this.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/x_file.h"

namespace formats::xmesh {

// Faces as corner lists: face f has corners[starts[f] .. starts[f + 1]).
struct FaceList {
    std::vector<uint32_t> starts;
    std::vector<uint32_t> corners;
    size_t faceCount() const { return starts.empty() ? 0 : starts.size() - 1; }
};

// Indexes are checked against their counts while reading; the conversion
// relies on it.
struct RawMesh {
    std::vector<std::array<float, 3>> positions;
    FaceList faces;
    bool hasNormals = false;
    std::vector<std::array<float, 3>> normals;
    FaceList normalFaces;                            // same corner counts as faces
    bool hasTexCoords = false;
    std::vector<std::array<float, 2>> texCoords;     // per position; may be shorter or longer
    bool hasColours = false;
    std::vector<std::array<float, 4>> colours;       // one per position
    bool hasMaterialList = false;
    std::vector<uint32_t> faceMaterials;             // may be shorter than the faces: the last one repeats
    std::vector<XMaterial> materials;
    bool hasSkinHeader = false;
    uint32_t maxWeightsPerVertex = 0, maxWeightsPerFace = 0, boneCount = 0;
    std::vector<XSkinWeights> skinWeights;           // vertex indexes are positions of the file
};

// Fills mesh's geometry, materials and skin from raw (whose skin weights it
// takes over): positions split where their normals differ, faces as fans.
void buildMesh(RawMesh& raw, XMesh& mesh);

}  // namespace formats::xmesh
