/*
 * Builds the triangle meshes behind the primitive commands as vertex and index lists. The shapes
 * that take sizes or counts test their arguments first and give null for a refused one, which
 * finishMeshObject turns into an error. Each generator appends vertices, then joins them by index
 * through addTriangle, which settles the winding from the vertex normals, so positions and normals
 * must be in the mesh before any triangle names them. The teapot comes from cubic patches
 * evaluated on a grid. The board is the exception: it writes its lists out directly, with texture
 * coordinates.
 */
#include "scene3d/primitives.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "scene3d/teapot_data.h"

namespace scene3d {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Zero passes, so flat or empty shapes are accepted. NaN fails the comparison, and isfinite stops
// infinity.
bool validSize(float v) { return v >= 0.0f && std::isfinite(v); }

// Changes the caller's count in place, so it has to run before the count sizes or indexes
// anything. With the default least, 1 is refused, 2 stays 2 and 1000 becomes 240.
bool clampCount(int& count, int least = minTessellation)
{
    if (count < least)
        return false;
    count = std::min(count, maxTessellation);
    return true;
}

// The returned index is the vertex's position in the list; callers also compute indices by
// arithmetic, so the order of these calls matters.
uint32_t addVertex(Mesh& mesh, glm::vec3 position, glm::vec3 normal)
{
    mesh.vertices.push_back({position, normal});
    return uint32_t(mesh.vertices.size() - 1);
}

// Adds a triangle turned so that it is clockwise seen from the side its
// vertex normals point to, whichever order the caller listed its corners in.
void addTriangle(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c)
{
    const MeshVertex* v = mesh.vertices.data();
    glm::vec3 face = glm::cross(v[b].position - v[a].position, v[c].position - v[a].position);
    // The cross product points to the side from which a, b, c runs clockwise in these coordinates;
    // if that opposes the summed normals, two corners change places. A triangle without area gives
    // 0 and is kept as listed.
    if (glm::dot(face, v[a].normal + v[b].normal + v[c].normal) < 0.0f)
        std::swap(b, c);
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

// The corners must go round the outline, in either direction, because the split runs along the
// diagonal from a to c.
void addQuad(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    addTriangle(mesh, a, b, c);
    addTriangle(mesh, a, c, d);
}

// A closed end of a cylinder: a fan around its centre.
void addCap(Mesh& mesh, float radius, float z, float normalZ, int slices)
{
    // The cap has its own rim vertices, since their normals point along z while the side's point
    // outwards. The fan below relies on the rim directly following the centre.
    uint32_t centre = addVertex(mesh, {0.0f, 0.0f, z}, {0.0f, 0.0f, normalZ});
    for (int s = 0; s < slices; ++s) {
        float phi = 2.0f * pi * float(s) / float(slices);
        addVertex(mesh, {radius * std::cos(phi), radius * std::sin(phi), z}, {0.0f, 0.0f, normalZ});
    }
    for (int s = 0; s < slices; ++s)
        addTriangle(mesh, centre, centre + 1 + uint32_t(s), centre + 1 + uint32_t((s + 1) % slices));
}

}  // namespace

std::shared_ptr<Mesh> makeSphere(float radius, int slices, int stacks)
{
    if (!validSize(radius) || !clampCount(slices) || !clampCount(stacks))
        return nullptr;
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices.reserve(size_t(slices) * (stacks - 1) + 2);
    uint32_t top = addVertex(*mesh, {0.0f, 0.0f, radius}, {0.0f, 0.0f, 1.0f});
    for (int i = 1; i < stacks; ++i) {
        float theta = pi * float(i) / float(stacks);
        for (int s = 0; s < slices; ++s) {
            float phi = 2.0f * pi * float(s) / float(slices);
            glm::vec3 n(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            addVertex(*mesh, radius * n, n);
        }
    }
    uint32_t bottom = addVertex(*mesh, {0.0f, 0.0f, -radius}, {0.0f, 0.0f, -1.0f});
    // Ring 1 starts at index 1, after the top vertex, and the modulo joins the last slice to the
    // first. With 4 slices, ring(2, 4) is 1 + 4 + 0 = 5.
    auto ring = [slices](int i, int s) { return uint32_t(1 + (i - 1) * slices + (s % slices)); };
    for (int s = 0; s < slices; ++s) {
        addTriangle(*mesh, top, ring(1, s), ring(1, s + 1));
        // With 2 stacks there is a single ring and this loop does not run: the two polar fans meet
        // on that ring.
        for (int i = 1; i < stacks - 1; ++i)
            addQuad(*mesh, ring(i, s), ring(i + 1, s), ring(i + 1, s + 1), ring(i, s + 1));
        addTriangle(*mesh, bottom, ring(stacks - 1, s + 1), ring(stacks - 1, s));
    }
    return mesh;
}

std::shared_ptr<Mesh> makeBox(float width, float height, float depth)
{
    if (!validSize(width) || !validSize(height) || !validSize(depth))
        return nullptr;
    auto mesh = std::make_shared<Mesh>();
    // Corners are not shared between faces, because each face needs its own flat normal: 6 faces
    // of 4 give 24 vertices.
    glm::vec3 half(width / 2.0f, height / 2.0f, depth / 2.0f);
    // Each face: its normal axis, and the two axes spanning it.
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            glm::vec3 normal(0.0f);
            normal[axis] = sign;
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            uint32_t first = uint32_t(mesh->vertices.size());
            for (auto [du, dv] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
                // This places the point on the face's plane; the other two coordinates are then
                // overwritten. For axis 1, u is 2 and v is 0.
                glm::vec3 p = normal * half;
                p[u] = du * half[u];
                p[v] = dv * half[v];
                addVertex(*mesh, p, normal);
            }
            addQuad(*mesh, first, first + 1, first + 2, first + 3);
        }
    return mesh;
}

std::shared_ptr<Mesh> makeCylinder(float radius1, float radius2, float length, int slices, int stacks)
{
    // One stack is the plain cylinder most programs ask for, so it is accepted.
    if (!validSize(radius1) || !validSize(radius2) || !validSize(length) || !clampCount(slices) ||
        !clampCount(stacks, 1))
        return nullptr;
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices.reserve(size_t(slices) * (stacks + 1) + 2 * (size_t(slices) + 1));
    // The side leans by the change of radius along its length.
    float lean = length > 0.0f ? (radius1 - radius2) / length : 0.0f;
    for (int i = 0; i <= stacks; ++i) {
        float t = float(i) / float(stacks);
        float z = -length / 2.0f + length * t;
        float r = radius1 + (radius2 - radius1) * t;
        for (int s = 0; s < slices; ++s) {
            float phi = 2.0f * pi * float(s) / float(slices);
            glm::vec3 around(std::cos(phi), std::sin(phi), 0.0f);
            addVertex(*mesh, {r * around.x, r * around.y, z}, glm::normalize(glm::vec3(around.x, around.y, lean)));
        }
    }
    auto at = [slices](int i, int s) { return uint32_t(i * slices + (s % slices)); };
    for (int i = 0; i < stacks; ++i)
        for (int s = 0; s < slices; ++s)
            addQuad(*mesh, at(i, s), at(i + 1, s), at(i + 1, s + 1), at(i, s + 1));
    addCap(*mesh, radius1, -length / 2.0f, -1.0f, slices);
    addCap(*mesh, radius2, length / 2.0f, 1.0f, slices);
    return mesh;
}

std::shared_ptr<Mesh> makeTorus(float innerRadius, float outerRadius, int sides, int rings)
{
    if (!validSize(innerRadius) || !validSize(outerRadius) || !clampCount(sides) || !clampCount(rings))
        return nullptr;
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices.reserve(size_t(sides) * rings);
    for (int j = 0; j < rings; ++j) {
        float phi = 2.0f * pi * float(j) / float(rings);
        glm::vec3 centre(outerRadius * std::cos(phi), outerRadius * std::sin(phi), 0.0f);
        for (int i = 0; i < sides; ++i) {
            float theta = 2.0f * pi * float(i) / float(sides);
            glm::vec3 n(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta));
            addVertex(*mesh, centre + innerRadius * n, n);
        }
    }
    // Both directions wrap, so no seam vertices are repeated. With 4 rings of 3 sides, at(3, 2) is
    // 11 and at(4, 3) is 0 again.
    auto at = [sides, rings](int j, int i) { return uint32_t((j % rings) * sides + (i % sides)); };
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < sides; ++i)
            addQuad(*mesh, at(j, i), at(j + 1, i), at(j + 1, i + 1), at(j, i + 1));
    return mesh;
}

namespace {

// Bernstein weights of a cubic at t, and their derivatives.
void cubicWeights(float t, float w[4], float d[4])
{
    float s = 1.0f - t;
    // The weights add up to 1 and the derivatives to 0. At t = 0.5 they are 0.125, 0.375, 0.375,
    // 0.125 and -0.75, -0.75, 0.75, 0.75.
    w[0] = s * s * s;
    w[1] = 3.0f * t * s * s;
    w[2] = 3.0f * t * t * s;
    w[3] = t * t * t;
    d[0] = -3.0f * s * s;
    d[1] = 3.0f * s * s - 6.0f * t * s;
    d[2] = 6.0f * t * s - 3.0f * t * t;
    d[3] = 3.0f * t * t;
}

// The published points are z up; the scene's are y up, height centred.
glm::vec3 teapotPoint(int number)
{
    // Point numbers count from 1. Exchanging y and z mirrors the surface, which reverses cross(du,
    // dv) relative to it, so this mapping and the product's order in patchNormal must change
    // together.
    const float* p = teapotPoints[number - 1];
    return {p[0], p[2] - 1.575f, p[1]};
}

// The tangents along u and v are left unnormalised; patchNormal uses their vanishing to detect a
// collapsed edge.
struct PatchSample {
    glm::vec3 position, du, dv;
};

PatchSample samplePatch(const glm::vec3 (&control)[16], float u, float v)
{
    float wu[4], du[4], wv[4], dv[4];
    cubicWeights(u, wu, du);
    cubicWeights(v, wv, dv);
    PatchSample s{glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The first index of the 4 x 4 control grid follows u, the second v.
            s.position += control[i * 4 + j] * (wu[i] * wv[j]);
            s.du += control[i * 4 + j] * (du[i] * wv[j]);
            s.dv += control[i * 4 + j] * (wu[i] * dv[j]);
        }
    return s;
}

// The outward normal; where a patch edge shrinks to a point (the lid's knob
// and the bottom's centre) it is taken from just inside the patch.
glm::vec3 patchNormal(const glm::vec3 (&control)[16], float u, float v)
{
    for (float inset : {0.0f, 1e-3f, 1e-2f}) {
        // Only parameters near an edge move: with inset 0.001, u = 0 becomes 0.001 while 0.5
        // stays. The vertex position is still sampled at the unmoved parameters, so the surface
        // does not shift.
        PatchSample s = samplePatch(control, std::clamp(u, inset, 1.0f - inset), std::clamp(v, inset, 1.0f - inset));
        glm::vec3 n = glm::cross(s.du, s.dv);
        if (glm::length(n) > 1e-6f)
            return glm::normalize(n);
    }
    // Reached when even the widest inset gives no usable direction; straight up keeps the normal
    // at unit length.
    return {0.0f, 1.0f, 0.0f};
}

}  // namespace

std::shared_ptr<Mesh> makeTeapot()
{
    constexpr int n = teapotSegments;
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices.reserve(size_t(teapotPatchCount) * (n + 1) * (n + 1));
    for (const auto& patch : teapotPatches) {
        glm::vec3 control[16];
        for (int k = 0; k < 16; ++k)
            control[k] = teapotPoint(patch[k]);
        uint32_t first = uint32_t(mesh->vertices.size());
        // Both ends are included, so 8 segments need 9 x 9 = 81 vertices per patch. Neighbouring
        // patches do not share vertices.
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                float u = float(i) / n, v = float(j) / n;
                addVertex(*mesh, samplePatch(control, u, v).position, patchNormal(control, u, v));
            }
        auto at = [first](int i, int j) { return first + uint32_t(i * (n + 1) + j); };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                addQuad(*mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
    return mesh;
}

// The side of 100 is tied to cmdG3FrmMakeBoard, which divides pixels by 1000: 200 pixels give a
// factor of 0.2, hence 20 units. The command keeps one board for all its objects, so a change to
// the mesh would show in each of them.
std::shared_ptr<Mesh> makeBoard()
{
    auto mesh = std::make_shared<Mesh>();
    const glm::vec3 normal(0.0f, 0.0f, -1.0f);
    mesh->vertices = {
        {{-50.0f, 50.0f, 0.0f}, normal, {0.0f, 0.0f}},
        {{50.0f, 50.0f, 0.0f}, normal, {1.0f, 0.0f}},
        {{50.0f, -50.0f, 0.0f}, normal, {1.0f, 1.0f}},
        {{-50.0f, -50.0f, 0.0f}, normal, {0.0f, 1.0f}},
    };
    mesh->indices = {0, 1, 2, 0, 2, 3};  // clockwise seen from -z
    return mesh;
}

}  // namespace scene3d
