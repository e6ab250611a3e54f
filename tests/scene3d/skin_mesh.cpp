// Skinned meshes made indexed-blended: a 40-bone tube split into palettes the
// effect can take, every face kept once, and skinned positions against a
// reference worked out here from the bones themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include <glm/gtc/matrix_transform.hpp>

#include "scene3d/skin_mesh.h"

using namespace scene3d;

namespace {

constexpr int boneCount = 40, ringCount = 41, ringSides = 6;

// A tube along +y: ring r at height r, faces between rings of material r % 2.
// Ring r leans on bones r-2 .. r+2 (cut to 0..39) with weights 0.5, 0.2 next
// door and 0.05 two away, so each vertex starts with up to five influences.
struct Tube {
    SkinSourceMesh mesh;
    std::vector<SkinBone> bones{boneCount};

    static std::map<uint32_t, float> ringWeights(int r)
    {
        std::map<uint32_t, float> w;
        const float byDistance[] = {0.5f, 0.2f, 0.05f};
        int centre = std::min(r, boneCount - 1);
        for (int d = -2; d <= 2; ++d) {
            int b = centre + d;
            if (b >= 0 && b < boneCount)
                w[uint32_t(b)] += byDistance[std::abs(d)];
        }
        return w;
    }

    Tube()
    {
        for (int b = 0; b < boneCount; ++b) {
            bones[b].name = "bone" + std::to_string(b);
            bones[b].offset = glm::translate(glm::mat4(1.0f), glm::vec3(0, -float(b), 0));
        }
        for (int r = 0; r < ringCount; ++r)
            for (int s = 0; s < ringSides; ++s) {
                float a = float(s) * 2.0f * 3.14159265f / ringSides;
                uint32_t v = uint32_t(mesh.positions.size());
                mesh.positions.push_back({std::cos(a), float(r), std::sin(a)});
                mesh.normals.push_back({std::cos(a), 0.0f, std::sin(a)});
                mesh.texCoords.push_back({float(s) / ringSides, float(r) / ringCount});
                for (auto [b, w] : ringWeights(r)) {
                    bones[b].vertices.push_back(v);
                    bones[b].weights.push_back(w);
                }
            }
        for (int r = 0; r + 1 < ringCount; ++r)
            for (int s = 0; s < ringSides; ++s) {
                uint32_t a = uint32_t(r * ringSides + s), b = uint32_t(r * ringSides + (s + 1) % ringSides);
                uint32_t c = a + ringSides, d = b + ringSides;
                mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
                mesh.faceMaterials.insert(mesh.faceMaterials.end(), {uint32_t(r % 2), uint32_t(r % 2)});
            }
    }
};

// The skinned position of source vertex v from the ring's bones: the four
// strongest (ties to the lower bone), renormalised.
glm::vec3 referencePosition(const Tube& tube, uint32_t v, const std::vector<glm::mat4>& world)
{
    auto weights = Tube::ringWeights(int(v / ringSides));
    std::vector<std::pair<float, uint32_t>> ranked;
    for (auto [b, w] : weights)
        ranked.push_back({-w, b});
    std::sort(ranked.begin(), ranked.end());
    ranked.resize(std::min<size_t>(ranked.size(), 4));
    float sum = 0.0f;
    for (auto [w, b] : ranked)
        sum -= w;
    glm::vec3 p(0.0f);
    for (auto [w, b] : ranked)
        p += glm::vec3(world[b] * tube.bones[b].offset * glm::vec4(tube.mesh.positions[v], 1.0f)) * (-w / sum);
    return p;
}

}  // namespace

TEST(SkinMesh, FortyBonesSplitIntoPalettesOfTwentySixCoveringEveryFaceOnce)
{
    Tube tube;
    BlendedMesh out;
    ASSERT_EQ(convertToBlendedMesh(tube.mesh, tube.bones, shaderPaletteSize(boneCount), out), SkinStatus::Converted);
    EXPECT_EQ(out.paletteSize, 26u);
    EXPECT_EQ(out.influenceCount, 4u);
    EXPECT_EQ(out.trimmedFaces, 0u);
    EXPECT_GE(out.combinations.size(), 4u);  // two materials, each needing more than one palette

    const uint32_t faceCount = uint32_t(tube.mesh.indices.size() / 3);
    ASSERT_EQ(out.sourceFaces.size(), faceCount);
    std::vector<uint32_t> seen = out.sourceFaces;
    std::sort(seen.begin(), seen.end());
    std::vector<uint32_t> all(faceCount);
    std::iota(all.begin(), all.end(), 0u);
    EXPECT_EQ(seen, all);

    uint32_t nextFace = 0;
    for (const BoneCombination& c : out.combinations) {
        SCOPED_TRACE(c.faceStart);
        ASSERT_EQ(c.palette.size(), 26u);
        EXPECT_LE(std::count_if(c.palette.begin(), c.palette.end(), [](uint32_t b) { return b != noBone; }), 26);
        EXPECT_EQ(c.faceStart, nextFace);
        nextFace += c.faceCount;
        for (uint32_t f = c.faceStart; f < c.faceStart + c.faceCount; ++f) {
            uint32_t source = out.sourceFaces[f];
            EXPECT_EQ(tube.mesh.faceMaterials[source], c.materialId);
            for (int corner = 0; corner < 3; ++corner) {
                uint32_t v = out.indices[f * 3 + corner];
                ASSERT_GE(v, c.vertexStart);
                ASSERT_LT(v, c.vertexStart + c.vertexCount);
                const BlendedVertex& bv = out.vertices[v];
                uint32_t sv = tube.mesh.indices[source * 3 + corner];
                EXPECT_EQ(bv.position, tube.mesh.positions[sv]);
                EXPECT_EQ(bv.texCoord, tube.mesh.texCoords[sv]);
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    sum += bv.weights[k];
                    if (bv.weights[k] > 0.0f) {
                        EXPECT_NE(c.palette[bv.paletteSlots[k]], noBone);
                    }
                }
                EXPECT_NEAR(sum, 1.0f, 1e-6f);
            }
        }
    }
    EXPECT_EQ(nextFace, faceCount);
}

TEST(SkinMesh, SkinnedPositionsMatchTheBonesWeightedByHand)
{
    Tube tube;
    BlendedMesh out;
    ASSERT_EQ(convertToBlendedMesh(tube.mesh, tube.bones, 26, out), SkinStatus::Converted);
    // A bent pose: each bone turned a little more about z and pushed along x.
    std::vector<glm::mat4> world(boneCount);
    for (int b = 0; b < boneCount; ++b)
        world[b] = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f * float(b), float(b), 0)),
                               0.05f * float(b), glm::vec3(0, 0, 1));
    std::vector<glm::mat4> offsets;
    for (const SkinBone& bone : tube.bones)
        offsets.push_back(bone.offset);

    std::vector<glm::mat4> palette(26, glm::mat4(0.0f));
    for (const BoneCombination& c : out.combinations) {
        fillPalette(c, offsets, world, palette);
        for (uint32_t f = c.faceStart; f < c.faceStart + c.faceCount; ++f)
            for (int corner = 0; corner < 3; ++corner) {
                uint32_t sv = tube.mesh.indices[out.sourceFaces[f] * 3 + corner];
                SkinnedPoint p = skinVertex(out.vertices[out.indices[f * 3 + corner]], palette, out.influenceCount);
                glm::vec3 expected = referencePosition(tube, sv, world);
                ASSERT_NEAR(p.position.x, expected.x, 1e-4f) << sv;
                ASSERT_NEAR(p.position.y, expected.y, 1e-4f) << sv;
                ASSERT_NEAR(p.position.z, expected.z, 1e-4f) << sv;
                EXPECT_NEAR(glm::length(p.normal), 1.0f, 1e-5f);
            }
    }
}

TEST(SkinMesh, FacesNeedingMoreBonesThanAPaletteKeepTheirStrongest)
{
    // One triangle whose corners lean on three bones each, nine in all.
    SkinSourceMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    mesh.indices = {0, 1, 2};
    std::vector<SkinBone> bones(9);
    for (uint32_t b = 0; b < 9; ++b) {
        bones[b].vertices = {b / 3};
        bones[b].weights = {b % 3 == 0 ? 0.6f : 0.2f};
    }
    for (uint32_t palette : {9u, 4u, 1u}) {
        SCOPED_TRACE(palette);
        BlendedMesh out;
        ASSERT_EQ(convertToBlendedMesh(mesh, bones, palette, out), SkinStatus::Converted);
        EXPECT_EQ(out.trimmedFaces, palette < 9 ? 1u : 0u);
        ASSERT_EQ(out.combinations.size(), 1u);
        const BoneCombination& c = out.combinations[0];
        ASSERT_EQ(c.palette.size(), palette);
        if (palette >= 3) {  // the three strong bones stay
            for (uint32_t b : {0u, 3u, 6u})
                EXPECT_NE(std::find(c.palette.begin(), c.palette.end(), b), c.palette.end()) << b;
        }
        for (const BlendedVertex& v : out.vertices) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += v.weights[k];
                EXPECT_LT(v.paletteSlots[k], palette);
            }
            EXPECT_NEAR(sum, 1.0f, 1e-6f);
        }
    }
}

TEST(SkinMesh, MalformedInputIsRefusedOrSkipped)
{
    SkinSourceMesh good;
    good.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    good.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    good.indices = {0, 1, 2};
    std::vector<SkinBone> bones(1);
    bones[0].vertices = {0, 1, 2, 99, 0};
    bones[0].weights = {1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.5f};

    struct Case {
        const char* what;
        void (*spoil)(SkinSourceMesh&);
        uint32_t palette;
        SkinStatus status;
    };
    const Case cases[] = {
        {"well formed", [](SkinSourceMesh&) {}, 1, SkinStatus::Converted},
        {"index past the vertices", [](SkinSourceMesh& m) { m.indices[2] = 3; }, 1, SkinStatus::BadMesh},
        {"index count not whole faces", [](SkinSourceMesh& m) { m.indices.push_back(0); }, 1, SkinStatus::BadMesh},
        {"a normal short", [](SkinSourceMesh& m) { m.normals.pop_back(); }, 1, SkinStatus::BadMesh},
        {"colours of the wrong count", [](SkinSourceMesh& m) { m.colours = {0}; }, 1, SkinStatus::BadMesh},
        {"materials of the wrong count", [](SkinSourceMesh& m) { m.faceMaterials = {0, 1}; }, 1, SkinStatus::BadMesh},
        {"palette of 0", [](SkinSourceMesh&) {}, 0, SkinStatus::BadPaletteSize},
        {"palette past a byte", [](SkinSourceMesh&) {}, 257, SkinStatus::BadPaletteSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinSourceMesh mesh = good;
        c.spoil(mesh);
        BlendedMesh out;
        EXPECT_EQ(convertToBlendedMesh(mesh, bones, c.palette, out), c.status);
    }
    // The entry past the vertices and the weights that are no positive
    // numbers are skipped: vertices 1 and 2 have no bone and follow bone 0.
    BlendedMesh out;
    ASSERT_EQ(convertToBlendedMesh(good, bones, 1, out), SkinStatus::Converted);
    EXPECT_EQ(out.unweightedVertices, 2u);
    std::vector<glm::mat4> palette = {glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0))};
    for (const BlendedVertex& v : out.vertices)
        EXPECT_EQ(skinVertex(v, palette, out.influenceCount).position, v.position + glm::vec3(5, 0, 0));
}

TEST(SkinMesh, WeightsAtTheEdgesOfTheFloatRangeStillSumToOne)
{
    SkinSourceMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    mesh.indices = {0, 1, 2};
    std::vector<SkinBone> bones(2);
    const float huge = 3e38f, tiny = std::numeric_limits<float>::denorm_min();
    bones[0].vertices = {0, 0, 1, 2};  // vertex 0 twice: its weights add up past the largest float
    bones[0].weights = {huge, huge, tiny, 0.25f};
    bones[1].vertices = {0, 1, 2};
    bones[1].weights = {1.0f, tiny, 0.75f};
    BlendedMesh out;
    ASSERT_EQ(convertToBlendedMesh(mesh, bones, 2, out), SkinStatus::Converted);
    const float expectedFirst[] = {1.0f, 0.5f, 0.75f};  // strongest first
    for (uint32_t corner = 0; corner < 3; ++corner) {
        SCOPED_TRACE(corner);
        const BlendedVertex& v = out.vertices[out.indices[corner]];
        EXPECT_FLOAT_EQ(v.weights[0], expectedFirst[corner]);
        EXPECT_FLOAT_EQ(v.weights[0] + v.weights[1], 1.0f);
    }
}
