// Lights: the record, its kinds and what the commands change.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace scene3d {

struct FrameObject;

enum class DeviceLightType : int32_t { None = 0, Point = 1, Spot = 2, Directional = 3 };

// One device light description, as the fixed-function device and the effect take it.
struct DeviceLight {
    DeviceLightType type = DeviceLightType::None;
    glm::vec4 diffuse{0.0f}, specular{0.0f}, ambient{0.0f};
    glm::vec3 position{0.0f}, direction{0.0f};
    float range = 0.0f, falloff = 0.0f;
    float attenuation0 = 0.0f, attenuation1 = 0.0f, attenuation2 = 0.0f;
    float theta = 0.0f, phi = 0.0f;  // inner and outer cone, radians
};

enum class LightKind : int32_t {
    Point = 1,
    Spot = 2,
    Directional = 3,
    DirectionalWithFill = 4,  // a second, weaker device light from the opposite side
    Toon = 5,                 // lights only the toon ramp
    Shadow = 6,               // gives the direction and colour of shadows
};

// When a light shines, relative to the frame it is attached to.
enum class LightScope : int32_t { Nothing = 0, Everything = 1, Subtree = 2, FrameAlone = 3 };

struct LightObject {
    LightObject* next = nullptr;  // the scene's list of every light, newest first
    LightObject* prev = nullptr;
    LightObject* frameNext = nullptr;  // the parent frame's attached lights, newest first
    LightObject* framePrev = nullptr;
    DeviceLight mainLight;
    DeviceLight fillLight;
    LightKind kind = LightKind::Directional;
    int32_t deviceIndex = 0;  // fillLight uses deviceIndex + 1
    int32_t enableMode = 1;   // a LightScope
    FrameObject* parentFrame = nullptr;
    glm::vec3 position{0.0f};  // relative to the parent frame
    bool active = true;
    float innerAngle = 0.0f, outerAngle = 0.0f;  // full cone angles, degrees
};

constexpr float radiansPerDegree = 0.017453292f;  // the single-precision value programs have always got

// Whether `kind` names a light kind (1..6).
bool validLightKind(int32_t kind);

// A new light of `kind` with colour (r, g, b) and, for shadow lights, the
// shadow's opacity `f`; deviceIndex is given by the caller.
void initLight(LightObject& light, LightKind kind, float r, float g, float b, float f);

// The colour setter: diffuse and specular; a fill light follows at a quarter.
void setLightColour(LightObject& light, glm::vec4 colour);

// The direction setter; the fill light shines from the opposite side. A zero
// vector leaves the direction at zero rather than dividing by it.
void setLightDirection(LightObject& light, glm::vec3 direction);

// The cone in degrees; outer is raised to inner when smaller.
void setLightCone(LightObject& light, float innerDegrees, float outerDegrees);

}  // namespace scene3d
