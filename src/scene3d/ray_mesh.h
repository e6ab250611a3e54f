// Rays against triangle meshes, as picking tests a model: the ray from one
// world point through another, carried into a mesh's own space, and the
// nearest triangle it meets there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "scene3d/frame_object.h"
#include "scene3d/skin_mesh.h"

namespace scene3d {

struct Ray {
    glm::vec3 origin;
    glm::vec3 direction;  // unit length
};

// The ray from a through b, both taken as points by the inverse of
// `meshToWorld` (device order: mesh space times the matrix gives world
// space). None when the matrix has no inverse, a value is not finite, or a
// and b land on the same point.
std::optional<Ray> rayThrough(glm::vec3 a, glm::vec3 b, const glm::mat4& meshToWorld);

// The matrix picking takes a model's mesh to the world by: the frame's
// combined matrix, which already holds the object's position, followed by
// that position once more. Programs aim their rays at models placed this
// way, so the double position is kept.
glm::mat4 pickingMatrix(const glm::mat4& combined, glm::vec3 objectPosition);

// Vertex positions inside any vertex layout, read with a stride.
class PositionView {
public:
    PositionView(std::span<const glm::vec3> positions)
        : base_(reinterpret_cast<const std::byte*>(positions.data())), stride_(sizeof(glm::vec3)),
          count_(positions.size())
    {
    }
    PositionView(std::span<const MeshVertex> vertices)
        : base_(reinterpret_cast<const std::byte*>(vertices.data()) + offsetof(MeshVertex, position)),
          stride_(sizeof(MeshVertex)), count_(vertices.size())
    {
    }
    PositionView(std::span<const BlendedVertex> vertices)
        : base_(reinterpret_cast<const std::byte*>(vertices.data()) + offsetof(BlendedVertex, position)),
          stride_(sizeof(BlendedVertex)), count_(vertices.size())
    {
    }
    size_t size() const { return count_; }
    glm::vec3 operator[](size_t i) const
    {
        glm::vec3 p;
        std::memcpy(&p, base_ + i * stride_, sizeof p);
        return p;
    }

private:
    const std::byte* base_;
    size_t stride_;
    size_t count_;
};

struct RayHit {
    float distance;  // along the ray, in the mesh's units
    uint32_t face;
    float u, v;  // barycentric weights of the face's second and third corners
};

// The nearest triangle the ray meets at or beyond its origin, from either
// side. Triangles seen edge-on (the ray parallel to their plane), degenerate
// ones, faces naming vertices past the positions and anything not finite
// never hit.
std::optional<RayHit> intersectMesh(const Ray& ray, PositionView positions, std::span<const uint32_t> indices);

// One mesh of a model as picking sees it: the frame's combined matrix as last
// drawn and the mesh's own triangles.
struct PickTarget {
    glm::mat4 combined;
    PositionView positions;
    std::span<const uint32_t> indices;
};

struct PickResult {
    bool hit = false;
    float distance = 0.0f;
};

// Tests the targets in the order given (the hierarchy's walk) against the ray
// from world point a through b, each in its own space (pickingMatrix); the
// first mesh hit decides, not the nearest. After a miss, distance is
// `lastDistance`: a missed mesh reports no distance of its own.
PickResult pickTargets(std::span<const PickTarget> targets, glm::vec3 a, glm::vec3 b, glm::vec3 objectPosition,
                       float lastDistance);

}  // namespace scene3d
