// Faces meeting at edges: matched by position, each edge joining two faces.
#include <gtest/gtest.h>

#include <vector>

#include "scene3d/mesh_adjacency.h"

namespace {

using scene3d::faceAdjacency;
using scene3d::noNeighbour;
constexpr uint32_t none = noNeighbour;

TEST(MeshAdjacency, EdgesJoinTwoFacesByPosition)
{
    // A unit square in the xy plane split along its diagonal, then a third
    // face standing on the same diagonal (a fin), a face on the square's
    // bottom edge whose vertices are copies, a degenerate face, and a face
    // with an index past the vertices.
    const std::vector<glm::vec3> p = {
        {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},  // 0..3 the square
        {0.5f, 0.5f, 1},                              // 4 the fin's tip
        {1, 0, 0}, {0, 0, 0}, {0.5f, -1, 0},          // 5..7 below: copies of 1 and 0
        {-0.0f, 0, 0},                                // 8 a copy of 0 (negative zero)
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {"two triangles of a square", {0, 1, 2, 0, 2, 3}, {none, none, 1, 0, none, none}},
        {"a copied corner still joins", {8, 1, 2, 0, 2, 3}, {none, none, 1, 0, none, none}},
        {"a face below through copies", {0, 1, 2, 5, 6, 7}, {1, none, none, 0, none, none}},
        {"a fin: the third face stays alone", {0, 1, 2, 0, 2, 3, 2, 0, 4}, {none, none, 1, 0, none, none, none, none, none}},
        {"a degenerate face joins nothing", {0, 1, 2, 1, 1, 2}, {none, none, none, none, none, none}},
        {"an index past the vertices", {0, 1, 2, 0, 2, 99}, {none, none, none, none, none, none}},
        {"no faces", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(faceAdjacency(p, c.indices), c.want);
    }
}

}  // namespace
