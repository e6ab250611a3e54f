// Skinned meshes turned into indexed-blended meshes: every vertex keeps its
// four strongest bone influences, faces are grouped into bone combinations
// (one draw each) whose palettes fit the scene effect, and vertices carry
// palette slots instead of bone numbers. Also the skinning itself on the CPU,
// computed as the effect's vertex stage does.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace scene3d {

constexpr uint32_t effectPaletteSize = 26;  // bone matrices the scene effect takes per draw
constexpr uint32_t maxInfluences = 4;       // per vertex
constexpr uint32_t maxPaletteSize = 256;    // palette slots are stored in a byte
constexpr uint32_t noBone = 0xFFFFFFFFu;    // an unused palette entry

// A mesh as a model holds it before skinning. texCoords and colours are empty
// or one per vertex; faceMaterials is empty (all material 0) or one per face.
struct SkinSourceMesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;  // one per vertex
    std::vector<glm::vec2> texCoords;
    std::vector<uint32_t> colours;  // ARGB
    std::vector<uint32_t> indices;  // three per face
    std::vector<uint32_t> faceMaterials;
};

// One bone of the skin: the vertices it moves and by how much, and the offset
// matrix that takes the mesh's space to the bone's.
struct SkinBone {
    std::string name;
    glm::mat4 offset{1.0f};
    std::vector<uint32_t> vertices;
    std::vector<float> weights;  // one per vertex entry
};

struct BlendedVertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec2 texCoord{0.0f};
    uint32_t colour = 0xFFFFFFFFu;
    std::array<float, maxInfluences> weights{};       // strongest first, summing to 1
    std::array<uint8_t, maxInfluences> paletteSlots{};  // into its combination's palette
};

// One draw: faces of one material whose vertices use only the palette's bones.
struct BoneCombination {
    uint32_t materialId = 0;
    uint32_t faceStart = 0, faceCount = 0;      // in BlendedMesh::indices, counted in faces
    uint32_t vertexStart = 0, vertexCount = 0;  // the vertices its faces use
    std::vector<uint32_t> palette;              // paletteSize bone indexes; unused entries noBone
};

struct BlendedMesh {
    std::vector<BlendedVertex> vertices;
    std::vector<uint32_t> indices;      // three per face, grouped by combination
    std::vector<uint32_t> sourceFaces;  // the source face of each face
    std::vector<BoneCombination> combinations;
    uint32_t paletteSize = 0;
    uint32_t influenceCount = 0;  // the most influences any vertex keeps (1..4; 0 without bones)
    // Faces whose vertices needed more bones than a palette holds: they keep
    // their strongest bones and the others' weights are shared among those.
    uint32_t trimmedFaces = 0;
    // Vertices no bone moves: they follow their combination's first bone.
    uint32_t unweightedVertices = 0;
};

// The palette size the effect draws with for a skin of `boneCount` bones.
inline uint32_t shaderPaletteSize(uint32_t boneCount) { return boneCount < effectPaletteSize ? boneCount : effectPaletteSize; }

// The fixed-function path blends by index through the same array of 26
// matrices as the effect, so the highest blend-matrix index our device takes
// is 25. A face reaches at most 12 bones (three corners of four influences),
// always within those slots, so skins never fall back to software blending.
constexpr uint32_t maxBlendMatrixIndex = effectPaletteSize - 1;

// The palette size of the fixed-function path: half the device's blend
// matrices, as the player has always sized it, and no more than the bones.
inline uint32_t fixedFunctionPaletteSize(uint32_t boneCount)
{
    constexpr uint32_t half = (maxBlendMatrixIndex + 1) / 2;
    return boneCount < half ? boneCount : half;
}

enum class SkinStatus { Converted, BadMesh, BadPaletteSize };

// Converts `mesh` skinned by `bones` with palettes of `paletteSize` entries
// (1..256). Bone entries naming a vertex past the mesh, and weights that are
// not positive numbers, are skipped. BadMesh: an index past the vertices, an
// index count not a multiple of three, or per-vertex or per-face arrays of the
// wrong length.
SkinStatus convertToBlendedMesh(const SkinSourceMesh& mesh, std::span<const SkinBone> bones, uint32_t paletteSize,
                                BlendedMesh& out);

// A combination's palette: for each used entry, offset[bone] then boneWorld[bone]
// (device order; boneWorld[bone] * offset[bone] here). Unused entries keep
// what `palette` held, as the effect's array does.
void fillPalette(const BoneCombination& combination, std::span<const glm::mat4> boneOffsets,
                 std::span<const glm::mat4> boneWorld, std::span<glm::mat4> palette);

struct SkinnedPoint {
    glm::vec3 position, normal;
};

// The vertex as the effect skins it with `influenceCount` influences: the
// first influenceCount - 1 weights as stored, the last taking what remains
// of 1; the normal through the same matrices, then normalised.
SkinnedPoint skinVertex(const BlendedVertex& vertex, std::span<const glm::mat4> palette, uint32_t influenceCount);

}  // namespace scene3d
