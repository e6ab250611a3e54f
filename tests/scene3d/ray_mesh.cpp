// Rays against generated meshes at known places: distances against the
// geometry's own values, rays edge-on and through nothing, and the ray from
// two world points into a mesh's space.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "scene3d/primitives.h"
#include "scene3d/ray_mesh.h"

using namespace scene3d;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

std::optional<RayHit> cast(const Mesh& mesh, glm::vec3 origin, glm::vec3 direction)
{
    return intersectMesh({origin, glm::normalize(direction)}, PositionView(std::span(mesh.vertices)), mesh.indices);
}

}  // namespace

TEST(RayMesh, DistancesToBoxSphereAndBoard)
{
    auto box = makeBox(2, 4, 6);  // faces at x = +-1, y = +-2, z = +-3
    auto sphere = makeSphere(2, 32, 16);
    auto board = makeBoard();      // z = 0, 100 x 100
    // A 32-sided sphere lies inside the round one by at most r (1 - cos(pi / 32)).
    const float facet = 2.0f * (1.0f - std::cos(3.14159265f / 32.0f));
    struct Case {
        const char* what;
        const Mesh* mesh;
        glm::vec3 origin, direction;
        std::optional<float> distance;
        float tolerance;
    };
    const Case cases[] = {
        {"box, along z", box.get(), {0, 0, -10}, {0, 0, 1}, 7.0f, 1e-5f},
        {"box, along x off the centre", box.get(), {-5, 0.5f, 0.5f}, {1, 0, 0}, 4.0f, 1e-5f},
        {"box, slanted through the top", box.get(), {0, 6, -4}, {0, -1, 1}, std::sqrt(32.0f), 1e-4f},
        {"box, from inside to the far face", box.get(), {0, 0, 0}, {0, 0, 1}, 3.0f, 1e-5f},
        {"box, passing beside", box.get(), {5, 5, -10}, {0, 0, 1}, std::nullopt, 0},
        {"box, pointing away", box.get(), {0, 0, -10}, {0, 0, -1}, std::nullopt, 0},
        {"sphere, to the pole", sphere.get(), {0, 0, -10}, {0, 0, 1}, 8.0f, 1e-4f},
        {"sphere, across the equator", sphere.get(), {-10, 0, 0}, {1, 0, 0}, 8.0f + facet / 2, facet / 2 + 1e-4f},
        {"sphere, diagonal", sphere.get(), {-5, -5, -5}, {1, 1, 1}, std::sqrt(75.0f) - 2.0f, facet + 1e-4f},
        {"board, front", board.get(), {10, 20, -10}, {0, 0, 1}, 10.0f, 1e-5f},
        {"board, from behind", board.get(), {10, 20, 10}, {0, 0, -1}, 10.0f, 1e-5f},
        {"board, edge-on in its plane", board.get(), {-80, 0, 0}, {1, 0, 0}, std::nullopt, 0},
        {"board, outside it", board.get(), {60, 0, -10}, {0, 0, 1}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<RayHit> hit = cast(*c.mesh, c.origin, c.direction);
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (hit) {
            EXPECT_NEAR(hit->distance, *c.distance, c.tolerance);
        }
    }
}

TEST(RayMesh, BrokenRaysAndMeshesNeverHit)
{
    Mesh mesh;
    for (glm::vec3 p : {glm::vec3(-1, -1, 0), glm::vec3(-1, 1, 0), glm::vec3(1, -1, 0), glm::vec3(notANumber, 0, 0),
                        glm::vec3(2, 2, 0)})
        mesh.vertices.push_back({p, {0, 0, -1}});
    mesh.indices = {0, 1, 9, 3, 1, 2, 0, 0, 1, 0, 4, 4};  // past the vertices, NaN, degenerate, degenerate
    PositionView view(std::span(mesh.vertices));
    EXPECT_FALSE(intersectMesh(Ray{{0, 0, -5}, {0, 0, 1}}, view, mesh.indices));
    mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    EXPECT_TRUE(intersectMesh(Ray{{-0.5f, 0, -5}, {0, 0, 1}}, view, mesh.indices));
    EXPECT_FALSE(intersectMesh(Ray{{-0.5f, 0, -5}, {notANumber, 0, 1}}, view, mesh.indices));
    EXPECT_FALSE(intersectMesh(Ray{{notANumber, 0, -5}, {0, 0, 1}}, view, mesh.indices));
}

TEST(RayMesh, WorldPointsBecomeARayInTheMeshsSpace)
{
    // A box scaled by 2 and moved to x = 3: the world ray meets it 8 world
    // units, 4 of its own, after the first point.
    glm::mat4 meshToWorld = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(3, 0, 0)), glm::vec3(2.0f));
    std::optional<Ray> ray = rayThrough({3, 0, -10}, {3, 0, 10}, meshToWorld);
    ASSERT_TRUE(ray);
    EXPECT_NEAR(ray->origin.z, -5.0f, 1e-5f);
    EXPECT_NEAR(ray->direction.z, 1.0f, 1e-6f);
    auto box = makeBox(2, 2, 2);
    std::optional<RayHit> hit = intersectMesh(*ray, PositionView(std::span(box->vertices)), box->indices);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 4.0f, 1e-5f);

    EXPECT_FALSE(rayThrough({1, 2, 3}, {1, 2, 3}, meshToWorld));               // no direction
    EXPECT_FALSE(rayThrough({0, 0, 0}, {0, 0, 1}, glm::mat4(0.0f)));          // no inverse
    EXPECT_FALSE(rayThrough({notANumber, 0, 0}, {0, 0, 1}, glm::mat4(1.0f)));

    // Picking counts the object's position twice: once in the combined matrix, once more after it.
    glm::mat4 combined = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0));
    glm::vec4 origin = pickingMatrix(combined, {1, 0, 0}) * glm::vec4(0, 0, 0, 1);
    EXPECT_EQ(glm::vec3(origin), glm::vec3(2, 0, 0));
}

TEST(RayMesh, PickingTakesTheFirstMeshHitInWalkOrder)
{
    auto box = makeBox(2, 2, 2);
    PositionView view(std::span(box->vertices));
    auto at = [](glm::vec3 p) { return glm::translate(glm::mat4(1.0f), p); };
    // The object stands at (0, 0, 1): its frames' combined matrices hold that
    // already, and picking adds it once more.
    const glm::vec3 position(0, 0, 1);
    const PickTarget far{at(glm::vec3(0, 0, 5) + position), view, box->indices};
    const PickTarget near{at(position), view, box->indices};
    const PickTarget aside{at(glm::vec3(10, 0, 0) + position), view, box->indices};
    struct Case {
        const char* what;
        std::vector<PickTarget> targets;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"the far box first", {aside, far, near}, true, 16.0f},  // its face at z = 5 + 2 - 1
        {"the near box first", {near, far}, true, 11.0f},
        {"nothing in the way", {aside}, false, -3.0f},
        {"no meshes", {}, false, -3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickResult r = pickTargets(c.targets, {0, 0, -10}, {0, 0, 10}, position, -3.0f);
        EXPECT_EQ(r.hit, c.hit);
        EXPECT_NEAR(r.distance, c.distance, 1e-4f);
    }
}
