/*
 * Turns the camera's settings into left-handed matrices and expresses view distances as
 * depth-buffer values for the depth-of-field pass. The matrices are rebuilt only while the changed
 * flag is set. dofDepths reads the stored projection, so updateCamera has to run first after a
 * lens change.
 */
#include "scene3d/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "scene3d/light_object.h"

namespace scene3d {

// A new aspect alone rebuilds nothing; the changed flag must be set as well.
bool updateCamera(Camera& camera, float aspect)
{
    if (!camera.changed)
        return false;
    camera.view = glm::lookAtLH(camera.eye, camera.lookAt, camera.up);
    camera.projection =
        glm::perspectiveLH_ZO(camera.fovDegrees * radiansPerDegree, aspect, camera.nearPlane, camera.farPlane);
    camera.viewProjection = camera.projection * camera.view;
    camera.changed = false;
    return true;
}

namespace {

float atLeastZero(float v) { return v > 0.0f ? v : 0.0f; }  // NaN gives 0 too

// std::clamp would hand a NaN straight back, hence the separate test.
float withinUnit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

void setDepthOfField(Camera& camera, float focus, float range, float minBlur, float maxBlur)
{
    camera.dof = {atLeastZero(focus), atLeastZero(range), withinUnit(minBlur), withinUnit(maxBlur)};
}

float depthOfDistance(const glm::mat4& projection, float z)
{
    if (z < 0.0f)
        z = 0.00001f;
    // p.w equals z, so depth is not linear: with planes 1 and 1000, distance 2 already gives about
    // 0.5.
    glm::vec4 p = projection * glm::vec4(0.0f, 0.0f, z, 1.0f);
    return p.z / p.w;
}

DofDepths dofDepths(const Camera& camera)
{
    const DepthOfField& d = camera.dof;
    float n = depthOfDistance(camera.projection, d.focus - d.range);
    float f = depthOfDistance(camera.projection, d.focus + d.range);
    float s = depthOfDistance(camera.projection, d.focus);
    // The spans are depth differences, so equal distances either side of the focus give a larger
    // near span.
    return {n, f, s, s - n, f - s, d.minBlur, d.maxBlur};
}

int32_t truncateToInt(float value)
{
    // Outside this range (and for NaN) the conversion has no C++ meaning; the
    // processor's answer is the "integer indefinite" value.
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return INT32_MIN;
    return int32_t(value);
}

uint32_t packColour(float r, float g, float b, float a)
{
    // Values above 1 wrap instead of saturating: 2.0 becomes 510, stored as 0xFE.
    auto byte = [](float c) { return uint32_t(truncateToInt(c * 255.0f)) & 0xFFu; };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace scene3d
