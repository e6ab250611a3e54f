#include "render3d/render_passes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "scene3d/light_choice.h"

namespace render3d {

using scene3d::FrameObject;
using scene3d::Scene;

namespace {

// The walk both passes share, without recursion so that a chain of a
// hundred thousand frames cannot exhaust the stack: `pre` on reaching a
// frame, `post` after its children, stopping when the walk climbs back to
// `start`'s parent.
template <class Pre, class Post>
void walk(FrameObject& start, Pre pre, Post post)
{
    FrameObject* const stop = start.parent;
    FrameObject* n = &start;
    while (n != nullptr) {
        pre(*n);
        if (n->firstChild != nullptr) {
            n = n->firstChild;
            continue;
        }
        for (;;) {
            post(*n);
            if (n->nextSibling != nullptr) {
                n = n->nextSibling;
                break;
            }
            n = n->parent;
            if (n == stop) {
                n = nullptr;
                break;
            }
        }
    }
}

}  // namespace

glm::mat4 localMatrix(const FrameObject& f)
{
    constexpr float radiansPerDegree = 0.017453292f;
    float yaw = f.rotationDegrees.y * radiansPerDegree;
    float pitch = f.rotationDegrees.x * radiansPerDegree;
    float roll = f.rotationDegrees.z * radiansPerDegree;
    float sy = std::sin(yaw), cy = std::cos(yaw);
    float sp = std::sin(pitch), cp = std::cos(pitch);
    float sr = std::sin(roll), cr = std::cos(roll);
    // Rows of the row-vector rotation roll x pitch x yaw (z, then x, then y).
    glm::vec3 r0(cr * cy + sr * sp * sy, sr * cp, -cr * sy + sr * sp * cy);
    glm::vec3 r1(-sr * cy + cr * sp * sy, cr * cp, sr * sy + cr * sp * cy);
    glm::vec3 r2(cp * sy, -sp, cp * cy);
    glm::vec3 s(f.scale.x * f.boardSize.x, f.scale.y * f.boardSize.y, f.scale.z);
    // glm's columns are the rows of the row-vector matrix.
    glm::mat4 m;
    m[0] = glm::vec4(r0 * s.x, 0.0f);
    m[1] = glm::vec4(r1 * s.y, 0.0f);
    m[2] = glm::vec4(r2 * s.z, 0.0f);
    m[3] = glm::vec4(f.position, 1.0f);
    return m;
}

bool transformPass(Scene& scene)
{
    bool shadowPending = false;
    const glm::vec3 eye = scene.camera.eye;
    auto pre = [&](FrameObject& n) {
        glm::mat4 local = localMatrix(n);
        // Row vectors: world = local x parent's world; glm keeps the transposes.
        n.world = n.parent != nullptr ? n.parent->world * local : local;
        glm::vec3 centre(n.world * glm::vec4(n.boundsCentre, 1.0f));
        n.sortDistance = glm::distance(centre, eye) + n.boundsRadius;
        n.position += n.positionAuto;
        n.rotationDegrees += n.rotationAuto;
        if (n.shadowMode == 2 || n.shadowMode == 3)
            shadowPending = true;
    };
    walk(scene.root, pre, [](FrameObject&) {});
    return shadowPending;
}

void collectPass(Scene& scene, FrameObject& start)
{
    scene.drawArray.clear();
    auto pre = [&](FrameObject& n) {
        bool content = n.mesh != nullptr || n.model != nullptr;
        if (content && scene3d::resolveSetting(scene, n, &FrameObject::enable) != 0)
            scene.drawArray.push_back(&n);
        scene3d::enterLightScope(scene, n);
        scene3d::leaveFrameAlone(n);
    };
    walk(start, pre, [](FrameObject& n) { scene3d::leaveSubtree(n); });
}

void sortDrawList(Scene& scene, SortScratch& scratch)
{
    std::vector<FrameObject*>& list = scene.drawArray;
    // Keys beside the pointers: the comparisons then stay in one array
    // instead of reaching into every frame again and again.
    scratch.clear();
    for (FrameObject* f : list)
        scratch.emplace_back(std::isnan(f->sortDistance) ? -std::numeric_limits<float>::infinity() : f->sortDistance, f);
    // A strict order on the keys: objects closer than 1.0 to each other may
    // come in either order, and a well-formed order never trips the sort.
    std::sort(scratch.begin(), scratch.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    scene.drawList = scratch.empty() ? nullptr : scratch.front().second;
    for (size_t i = 0; i < scratch.size(); ++i)
        scratch[i].second->drawNext = i + 1 < scratch.size() ? scratch[i + 1].second : nullptr;
}

}  // namespace render3d
