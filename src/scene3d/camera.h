// The one camera of a run, its lazily built matrices, depth of field, and
// the packing of colours the fog and toon setters share.
//
// Matrices are glm column-vector matrices; their 16 floats in memory are the
// row-vector, left-handed matrices (depth 0..1) the device and the effects
// take, so a product the device writes as A x B is B * A here.
#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace scene3d {

struct DepthOfField {
    float focus = 0.0f, range = 0.0f, minBlur = 0.0f, maxBlur = 0.0f;  // maxBlur 0 = off
};

struct Camera {
    glm::vec3 eye{0.0f, 0.0f, -8.0f};
    glm::vec3 lookAt{0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float fovDegrees = 45.0f;  // vertical
    float nearPlane = 1.0f, farPlane = 1000.0f;
    // Set by every camera command. Every 3D command needs the display set up,
    // so starting set is the same as the first setup setting it.
    bool changed = true;
    glm::mat4 view{1.0f}, projection{1.0f}, viewProjection{1.0f};
    DepthOfField dof;
};

// Rebuilds the three matrices when the camera changed since the last call;
// `aspect` is the setup's width / height. True when it rebuilt them.
bool updateCamera(Camera& camera, float aspect);

// Stores depth-of-field parameters: focus and range at least 0, the blur
// bounds within 0..1 (NaN counts as 0, so a NaN maximum turns it off).
void setDepthOfField(Camera& camera, float focus, float range, float minBlur, float maxBlur);

// The depth-buffer value of view distance z (below 0 counts as 0.00001).
float depthOfDistance(const glm::mat4& projection, float z);

// The values the depth-of-field pass hands to the effect.
struct DofDepths {
    float nearDepth, farDepth, focusDepth, nearSpan, farSpan, minBlur, maxBlur;
};
DofDepths dofDepths(const Camera& camera);

// A float truncated toward zero as the original's conversions did: values
// that fit no 32-bit integer (NaN included) give 0x80000000.
int32_t truncateToInt(float value);

// Colour components 0..1 packed as ARGB bytes, each truncated and cut to 8 bits.
uint32_t packColour(float r, float g, float b, float a);

}  // namespace scene3d
