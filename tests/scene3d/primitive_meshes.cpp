// Generated meshes against the shapes they stand for: counts for given
// tessellations, unit outward normals, bounds, closed surfaces wound
// clockwise from outside (positive enclosed volume near the true one), and
// the refused and reduced arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "scene3d/primitives.h"

using namespace scene3d;

namespace {

// Builds generated shapes through small factory functions held in case tables and measures what
// comes back. The first table gives expected figures, and its loop checks the vertices, then the
// index range, then the volume, because the volume reads vertices through the indices. The second
// pairs edge-case arguments with a vertex count, where zero stands for a null mesh. The teapot has
// its own test, since its checks find patches by their position in the vertex array.
constexpr float pi = std::numbers::pi_v<float>;

// Volume enclosed by the triangles, positive when each is clockwise seen
// from outside (the cross product of its edges points out).
float signedVolume(const Mesh& mesh)
{
    // Sums signed tetrahedra from the origin to each triangle; the parts outside a closed shape
    // cancel. In the 2 x 4 x 6 box the two triangles at x = 1 have a dot product of 24 each, so 4
    // each and 8 for the face, and six such faces make 48.
    double volume = 0.0;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        glm::dvec3 a(mesh.vertices[mesh.indices[i]].position), b(mesh.vertices[mesh.indices[i + 1]].position),
            c(mesh.vertices[mesh.indices[i + 2]].position);
        volume += glm::dot(a, glm::cross(b - a, c - a)) / 6.0;
    }
    return float(volume);
}

TEST(PrimitiveMeshes, ShapesCountsNormalsBoundsAndWinding)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<Mesh>()> make;
        size_t vertices, triangles;
        glm::vec3 low, high;
        float volume, volumeTolerance;  // relative; tessellation loses some
        // The point a vertex's normal must point away from.
        std::function<glm::vec3(glm::vec3)> inside;
    };
    auto origin = [](glm::vec3) { return glm::vec3(0.0f); };
    // The counts follow from rings: the 16 x 8 sphere has 7 rings of 16 plus 2 poles, 114
    // vertices, and the cylinder 4 rings of 32 plus two caps of 33, 194, as caps and side keep
    // separate rim vertices. The 2 x 2 sphere is flat, hence no volume.
    const Case cases[] = {
        {"sphere 2, 16 x 8", [] { return makeSphere(2, 16, 8); }, 16 * 7 + 2, 2 * 16 * 7, glm::vec3(-2),
         glm::vec3(2), 4.0f / 3.0f * pi * 8.0f, 0.1f, origin},
        {"sphere 1, 2 x 2", [] { return makeSphere(1, 2, 2); }, 4, 4, {-1, 0, -1}, {1, 0, 1}, 0.0f, 0.0f, origin},
        {"box 2 x 4 x 6", [] { return makeBox(2, 4, 6); }, 24, 12, {-1, -2, -3}, {1, 2, 3}, 48.0f, 1e-5f, origin},
        {"cylinder 1 to 2, length 4, 32 x 3", [] { return makeCylinder(1, 2, 4, 32, 3); }, 32 * 4 + 2 * 33,
         2 * 32 * 3 + 2 * 32, {-2, -2, -2}, {2, 2, 2}, pi * 4.0f / 3.0f * (1 + 2 + 4), 0.02f, origin},
        {"torus 0.5 on 2, 16 x 32", [] { return makeTorus(0.5f, 2, 16, 32); }, 16 * 32, 2 * 16 * 32,
         {-2.5f, -2.5f, -0.5f}, {2.5f, 2.5f, 0.5f}, 2 * pi * pi * 2 * 0.25f, 0.05f,
         [](glm::vec3 p) {
             // The nearest point on the circle of radius 2 that runs through the middle of the
             // tube. At (1.5, 0, 0) it gives (2, 0, 0), so the normal must point towards the hole;
             // measured from the origin, that correct normal would fail.
             glm::vec3 flat(p.x, p.y, 0.0f);
             return 2.0f * glm::normalize(flat);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<Mesh> mesh = c.make();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->vertices.size(), c.vertices);
        ASSERT_EQ(mesh->indices.size(), c.triangles * 3);
        glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
        for (const MeshVertex& v : mesh->vertices) {
            low = glm::min(low, v.position);
            high = glm::max(high, v.position);
            EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-5f);
            EXPECT_GT(glm::dot(v.normal, v.position - c.inside(v.position)), 0.0f);
        }
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(low[axis], c.low[axis], 1e-5f) << axis;
            EXPECT_NEAR(high[axis], c.high[axis], 1e-5f) << axis;
        }
        // Must come before signedVolume, which indexes the vertices unchecked; the ASSERT leaves
        // the test at the first bad index.
        for (uint32_t index : mesh->indices)
            ASSERT_LT(index, mesh->vertices.size());
        float volume = signedVolume(*mesh);
        // Reversed winding would turn the sum negative. For the cylinder the true volume is about
        // 29.32 and the tolerance 0.02, so roughly 28.74 to 29.32 passes; the 1e-5 gives the flat
        // sphere room for rounding.
        EXPECT_GE(volume, 0.0f);
        EXPECT_LE(volume, c.volume * 1.0001f + 1e-5f);  // inscribed: never more than the true shape
        EXPECT_GE(volume, c.volume * (1.0f - c.volumeTolerance) - 1e-5f);
    }
}

TEST(PrimitiveMeshes, RefusedAndReducedArguments)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<std::shared_ptr<Mesh>()> make;
        size_t vertices;  // 0 = refused
    };
    // Too few slices or stacks are refused, while too many are cut to 240: 10^9 slices with 3
    // stacks leave 2 rings of 240 plus 2 poles, 482 vertices. Zero sizes are accepted. NaN needs
    // its own row because a plain radius < 0 comparison is false for it.
    const Case cases[] = {
        {"sphere of one slice", [] { return makeSphere(1, 1, 8); }, 0},
        {"sphere of one stack", [] { return makeSphere(1, 8, 1); }, 0},
        {"sphere of negative radius", [] { return makeSphere(-1, 8, 8); }, 0},
        {"sphere of NaN radius", [nan] { return makeSphere(nan, 8, 8); }, 0},
        {"sphere of 10^9 slices", [] { return makeSphere(1, 1000000000, 3); }, 240 * 2 + 2},
        {"sphere of radius 0", [] { return makeSphere(0, 4, 4); }, 4 * 3 + 2},
        {"box of negative depth", [] { return makeBox(1, 1, -1); }, 0},
        {"box of infinite width", [inf] { return makeBox(inf, 1, 1); }, 0},
        {"cylinder of negative length", [] { return makeCylinder(1, 1, -1, 8, 1); }, 0},
        {"cylinder of one slice", [] { return makeCylinder(1, 1, 1, 1, 1); }, 0},
        {"cylinder of no stack", [] { return makeCylinder(1, 1, 1, 8, 0); }, 0},
        {"cylinder of one stack", [] { return makeCylinder(1, 1, 1, 8, 1); }, 8 * 2 + 2 * 9},
        {"cylinder of length 0", [] { return makeCylinder(1, 2, 0, 4, 2); }, 4 * 3 + 2 * 5},
        {"cylinder of 300 x 300", [] { return makeCylinder(1, 1, 1, 300, 300); }, 240 * 241 + 2 * 241},
        {"torus of one side", [] { return makeTorus(0.5f, 2, 1, 8); }, 0},
        {"torus of negative tube", [] { return makeTorus(-0.5f, 2, 8, 8); }, 0},
        {"torus of 241 rings", [] { return makeTorus(0.5f, 2, 3, 241); }, 3 * 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<Mesh> mesh = c.make();
        if (c.vertices == 0) {
            EXPECT_EQ(mesh, nullptr);
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->vertices.size(), c.vertices);
        // Matters for the zero sizes: normalising a zero-length vector divides 0 by 0 and gives
        // NaN.
        for (const MeshVertex& v : mesh->vertices)
            ASSERT_TRUE(std::isfinite(v.normal.x) && std::isfinite(v.normal.y) && std::isfinite(v.normal.z));
    }
}

}  // namespace

namespace {

TEST(PrimitiveMeshes, TeapotStandsUpWithItsSpoutTowardsPlusXAndNormalsOutward)
{
    std::shared_ptr<Mesh> mesh = makeTeapot();
    ASSERT_NE(mesh, nullptr);
    // Patches share no vertices, so patch n starts at n * perPatch; the index ranges below depend
    // on that.
    constexpr size_t perPatch = (teapotSegments + 1) * (teapotSegments + 1);
    EXPECT_EQ(mesh->vertices.size(), 32 * perPatch);
    EXPECT_EQ(mesh->indices.size(), 32u * teapotSegments * teapotSegments * 6);
    glm::vec3 low(1e9f), high(-1e9f);
    for (const MeshVertex& v : mesh->vertices) {
        low = glm::min(low, v.position);
        high = glm::max(high, v.position);
        ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-4f);
    }
    EXPECT_NEAR(low.y, -1.575f, 1e-4f);  // the height centred
    EXPECT_NEAR(high.y, 1.575f, 1e-4f);
    EXPECT_NEAR(low.z, -2.0f, 1e-3f);  // the body is the widest part across
    EXPECT_NEAR(high.z, 2.0f, 1e-3f);
    EXPECT_GT(high.x, 3.3f);   // the spout's tip
    EXPECT_LT(low.x, -2.9f);   // the handle

    // The body's 8 patches after the rim's 4 face away from the vertical
    // axis; the lid's top faces up and the bottom faces down.
    for (size_t i = 4 * perPatch; i < 12 * perPatch; ++i) {
        const MeshVertex& v = mesh->vertices[i];
        glm::vec3 radial(v.position.x, 0.0f, v.position.z);
        // On the axis itself radial is zero and the dot product could not be positive, so vertices
        // within 1 unit of it are left out.
        if (glm::length(radial) > 1.0f) {
            EXPECT_GT(glm::dot(v.normal, radial), 0.0f) << i;
        }
    }
    // Relies on patches 20 and 28 each starting with their pole vertex; reordering the patch data
    // would break these two lines.
    EXPECT_GT(mesh->vertices[20 * perPatch].normal.y, 0.9f);  // the knob's top point
    EXPECT_LT(mesh->vertices[28 * perPatch].normal.y, -0.9f);  // the bottom's centre
}

}  // namespace
