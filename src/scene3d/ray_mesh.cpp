#include "scene3d/ray_mesh.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace scene3d {

namespace {

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// How far inside a triangle's edges a hit must be: a little below zero, so
// that a ray through an edge shared by two faces does not slip between them.
constexpr float edgeTolerance = 1e-6f;

}  // namespace

std::optional<Ray> rayThrough(glm::vec3 a, glm::vec3 b, const glm::mat4& meshToWorld)
{
    float det = glm::determinant(meshToWorld);
    if (det == 0.0f || !std::isfinite(det))
        return std::nullopt;
    glm::mat4 toMesh = glm::inverse(meshToWorld);
    auto point = [&](glm::vec3 p) {
        glm::vec4 q = toMesh * glm::vec4(p, 1.0f);
        return glm::vec3(q) / q.w;
    };
    glm::vec3 origin = point(a);
    glm::vec3 dir = point(b) - origin;
    float length = glm::length(dir);
    if (!(length > 0.0f) || !finite(origin) || !std::isfinite(length))
        return std::nullopt;
    return Ray{origin, dir / length};
}

glm::mat4 pickingMatrix(const glm::mat4& combined, glm::vec3 objectPosition)
{
    glm::mat4 move(1.0f);
    move[3] = glm::vec4(objectPosition, 1.0f);
    return move * combined;
}

// Möller and Trumbore's test: solve origin + t dir = p0 + u e1 + v e2 by
// Cramer's rule. The determinant is compared against the sizes of the edges,
// so the parallel test does not depend on the mesh's scale.
std::optional<RayHit> intersectMesh(const Ray& ray, PositionView positions, std::span<const uint32_t> indices)
{
    std::optional<RayHit> nearest;
    if (!finite(ray.origin) || !finite(ray.direction))
        return nearest;
    const size_t faces = indices.size() / 3;
    for (size_t f = 0; f < faces; ++f) {
        uint32_t i0 = indices[f * 3], i1 = indices[f * 3 + 1], i2 = indices[f * 3 + 2];
        if (i0 >= positions.size() || i1 >= positions.size() || i2 >= positions.size())
            continue;
        glm::vec3 p0 = positions[i0];
        glm::vec3 e1 = positions[i1] - p0, e2 = positions[i2] - p0;
        glm::vec3 pv = glm::cross(ray.direction, e2);
        float det = glm::dot(e1, pv);
        float scale = glm::length(e1) * glm::length(e2);
        if (!(std::fabs(det) > 1e-7f * scale))
            continue;  // edge-on, degenerate or not finite
        float inv = 1.0f / det;
        glm::vec3 tv = ray.origin - p0;
        float u = glm::dot(tv, pv) * inv;
        if (!(u >= -edgeTolerance && u <= 1.0f + edgeTolerance))
            continue;
        glm::vec3 qv = glm::cross(tv, e1);
        float v = glm::dot(ray.direction, qv) * inv;
        if (!(v >= -edgeTolerance && u + v <= 1.0f + edgeTolerance))
            continue;
        float t = glm::dot(e2, qv) * inv;
        if (!(t >= 0.0f) || !std::isfinite(t))
            continue;
        if (!nearest || t < nearest->distance)
            nearest = RayHit{t, uint32_t(f), u, v};
    }
    return nearest;
}

PickResult pickTargets(std::span<const PickTarget> targets, glm::vec3 a, glm::vec3 b, glm::vec3 objectPosition,
                       float lastDistance)
{
    for (const PickTarget& target : targets) {
        std::optional<Ray> ray = rayThrough(a, b, pickingMatrix(target.combined, objectPosition));
        if (!ray)
            continue;
        if (std::optional<RayHit> hit = intersectMesh(*ray, target.positions, target.indices))
            return {true, hit->distance};
    }
    return {false, lastDistance};
}

}  // namespace scene3d
