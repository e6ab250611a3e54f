// Where an object lies on the screen and in the world, from the state the
// last render left (world matrices, the camera's view x projection) and the
// stored viewport. Nothing here renders.
#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>

namespace scene3d {

struct ScreenViewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct ScreenPosition {
    int32_t x, y;  // pixels, truncated toward zero; 0x80000000 when there is no finite answer
    float depth;   // before the perspective division, as programs have always received it
};

// The object's origin through `world`, `viewProjection` and the viewport.
// Behind the camera the division by a negative w mirrors the point; callers
// test the depth themselves.
ScreenPosition projectToScreen(const glm::mat4& world, const glm::mat4& viewProjection,
                               const ScreenViewport& viewport);

}  // namespace scene3d
