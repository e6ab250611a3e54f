// Which lights shine on which object. The collect pass of a render walks the
// scene depth-first and calls these around every frame; the choice itself is
// a pure function of the scene's lights and their active flags.
#pragma once

#include <array>

#include "scene3d/scene.h"

namespace scene3d {

struct LightChoice {
    std::array<LightObject*, maxLightsPerObject> slots{};
    LightObject* toonLight = nullptr;
    LightObject* shadowLight = nullptr;
};

// Start of a render, after the transform pass: lights of scope Everything on
// a frame are active, every other light is not; point and spot lights take
// their frame's world translation plus their own position.
void beginLightScopes(Scene& scene);

// Entering frame F: its lights of any scope but Nothing become active; then
// F's lights are chosen and stored in F.
void enterLightScope(Scene& scene, FrameObject& frame);

// Before F's children: lights of scope FrameAlone go out.
void leaveFrameAlone(FrameObject& frame);

// After F's children: lights of scope Subtree go out.
void leaveSubtree(FrameObject& frame);

// At most 8 active lights for `frame`, newest first by kind: one
// directional-with-fill light (slot 0, its fill keeps slot 1), directional
// lights, then point and spot lights, the nearest ones when too many; plus
// the first active toon and shadow lights.
LightChoice chooseLights(const Scene& scene, const FrameObject& frame);

// What the scene effect and the shadow passes receive for an object drawn
// with the lights chosen for it. Empty slots are skipped; a light with fill
// reaches the effect as kind 4 with its main light only (the fill light
// exists only among the device lights).
struct EffectLights {
    int count = 0;
    int32_t type[maxLightsPerObject] = {};
    glm::vec4 direction[maxLightsPerObject] = {};
    glm::vec4 diffuse[maxLightsPerObject] = {}, specular[maxLightsPerObject] = {}, ambient[maxLightsPerObject] = {};
    glm::vec4 position[maxLightsPerObject] = {};
    glm::vec4 attenuation[maxLightsPerObject] = {};  // a0, a1, a2, range
    glm::vec4 spotParams[maxLightsPerObject] = {};   // falloff, cos outer/2, cos inner/2, their difference
    glm::vec4 toonDirection{-1.0f, -1.0f, 1.0f, 0.0f};  // normalized when there is a toon light
    glm::vec4 toonColour{0.8f, 0.8f, 0.8f, 1.0f};
    glm::vec3 shadowDirection{-1.0f, -1.0f, 1.0f};
    glm::vec4 shadowColour{0.0f, 0.0f, 0.0f, 0.5f};  // alpha: the shadow's opacity
};
EffectLights effectLights(const FrameObject& frame);

}  // namespace scene3d
