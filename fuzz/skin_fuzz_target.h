// One input through the model maths fed by file data: a skinned mesh and its
// bones converted into bone combinations, a ray cast at the result, and a set
// of animation keys played on a controller. Nothing may crash, and what
// converts must cover every face once with palettes and weights that hold
// together. Shared by the fuzzer and the corpus replay in the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scene3d/animation_controller.h"
#include "scene3d/ray_mesh.h"
#include "scene3d/skin_mesh.h"

namespace fuzzing {

// Reads the input front to back; past its end every value is 0.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // The braces fix the reading order, first byte first. memcpy keeps the bit pattern as it is,
    // so NaN, infinities and negative numbers come out as well as ordinary ones.
    float number()
    {
        uint8_t b[4] = {byte(), byte(), byte(), byte()};
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
    glm::vec3 vector() { return {number(), number(), number()}; }

private:
    const uint8_t* data_;
    size_t size_, pos_ = 0;
};

// Aborts when a converted mesh breaks a rule, which ends the run visibly. The size and range tests
// stand before the lookups that rely on them.
inline void checkBlended(const scene3d::SkinSourceMesh& mesh, size_t boneCount, const scene3d::BlendedMesh& out)
{
    using scene3d::noBone;
    size_t faces = mesh.indices.size() / 3;
    std::vector<int> seen(faces, 0);
    // In range, none twice and, by the count test below, as many as the source has: together this
    // proves that each source face appears once. With 3 faces, 2 0 1 passes and 0 0 1 aborts at
    // the second 0.
    for (uint32_t f : out.sourceFaces)
        if (f >= faces || seen[f]++ != 0)
            std::abort();
    if (out.sourceFaces.size() != faces || out.indices.size() != faces * 3 || out.influenceCount > 4)
        std::abort();
    for (const scene3d::BoneCombination& c : out.combinations) {
        if (c.palette.size() != out.paletteSize || c.vertexStart + c.vertexCount > out.vertices.size())
            std::abort();
        for (uint32_t b : c.palette)
            if (b != noBone && b >= boneCount)
                std::abort();
        // faceStart and faceCount count triangles while the loop counts indices: start 2 and count
        // 3 cover indices 6 to 14.
        for (uint32_t i = c.faceStart * 3; i < (c.faceStart + c.faceCount) * 3; ++i) {
            if (i >= out.indices.size() || out.indices[i] < c.vertexStart ||
                out.indices[i] >= c.vertexStart + c.vertexCount)
                std::abort();
            const scene3d::BlendedVertex& v = out.vertices[out.indices[i]];
            float sum = 0.0f;
            for (size_t k = 0; k < 4; ++k) {
                sum += v.weights[k];
                // A slot whose weight is zero may hold anything. The slot is compared with
                // paletteSize before it indexes the palette, whose length was matched to
                // paletteSize above.
                if (v.weights[k] > 0.0f && boneCount > 0 &&
                    (v.paletteSlots[k] >= out.paletteSize || c.palette[v.paletteSlots[k]] == noBone))
                    std::abort();
            }
            // Input weights may be infinite or NaN, so a sum that is not finite passes. A sum of
            // 0.9995 is close enough to 1, 0.99 aborts.
            if (std::isfinite(sum) && std::fabs(sum - 1.0f) > 1e-3f)
                std::abort();
        }
    }
}

// The order of the reads is the layout of the input: moving one gives saved inputs another
// meaning. The remainders keep the counts small.
inline void runSkin(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    // 1 to 256, so a palette size of 0 is not tried.
    uint32_t paletteSize = 1u + in.byte();
    scene3d::SkinSourceMesh mesh;
    size_t vertices = in.byte() % 32;
    for (size_t i = 0; i < vertices; ++i) {
        mesh.positions.push_back(in.vector());
        mesh.normals.push_back(in.vector());
    }
    size_t faces = in.byte() % 32;
    // With 5 vertices the indices run from 0 to 6. Adding 2 also keeps the divisor above zero when
    // there are no vertices.
    for (size_t i = 0; i < faces * 3; ++i)
        mesh.indices.push_back(in.byte() % uint32_t(vertices + 2));  // now and then past the vertices
    if (in.byte() % 2 != 0)
        for (size_t i = 0; i < faces; ++i)
            mesh.faceMaterials.push_back(in.byte() % 3);
    std::vector<scene3d::SkinBone> bones(in.byte() % 40);
    // The count, 0 to 7, is read once per bone. Vertices and weights are added in pairs, so both
    // lists keep the same length.
    for (scene3d::SkinBone& bone : bones)
        for (size_t k = in.byte() % 8; k > 0; --k) {
            bone.vertices.push_back(in.byte() % uint32_t(vertices + 2));
            bone.weights.push_back(in.number());
        }

    scene3d::BlendedMesh out;
    // Any other status is an accepted end, and the checks and the ray are then skipped.
    if (scene3d::convertToBlendedMesh(mesh, bones, paletteSize, out) == scene3d::SkinStatus::Converted) {
        checkBlended(mesh, bones.size(), out);
        scene3d::Ray ray{in.vector(), in.vector()};
        // The distance test is written as a negated >= so that NaN aborts too: comparing with NaN
        // gives false.
        if (auto hit = scene3d::intersectMesh(ray, scene3d::PositionView(std::span(out.vertices)), out.indices))
            if (!(hit->distance >= 0.0f) || !std::isfinite(hit->distance) || hit->face >= faces)
                std::abort();
    }

    auto set = std::make_shared<scene3d::AnimationSet>();
    set->ticksPerSecond = in.number();
    scene3d::FrameAnimation a;
    a.target = "frame";
    // Key times are arbitrary floats, so the keys start out in no order; sortAnimationKeys runs
    // before the controller plays them.
    for (size_t k = in.byte() % 8; k > 0; --k) {
        a.positionKeys.push_back({in.number(), in.vector()});
        a.rotationKeys.push_back({in.number(), glm::quat(in.number(), in.vector())});
        if (in.byte() % 4 == 0)
            a.matrixKeys.push_back({in.number(), glm::mat4(in.number())});
    }
    set->animations.push_back(a);
    scene3d::sortAnimationKeys(*set);
    // Declared before the controller and so destroyed after it: the pointer bound below outlives
    // its user.
    glm::mat4 frame(1.0f);
    scene3d::AnimationController controller({set});
    controller.bindOutput("frame", &frame);
    controller.setTrackSet(0, set);
    controller.setTrackEnable(0, true);
    controller.setTrackPosition(0, in.number());
    controller.advanceTime(in.number());
}

}  // namespace fuzzing
