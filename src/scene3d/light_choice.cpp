/*
 * Decides which lights reach each frame and packs them for the effect. The active flag on the
 * shared light objects carries the state: beginLightScopes resets it for the whole scene,
 * enterLightScope switches on a frame's own lights and stores the choice in the frame, and the two
 * leave functions switch them off again. effectLights reads only that stored choice, so the frame
 * must have been entered before.
 */
#include "scene3d/light_choice.h"

#include <cmath>

#include <glm/geometric.hpp>

namespace scene3d {

namespace {

bool isPositional(const LightObject& light)
{
    return light.kind == LightKind::Point || light.kind == LightKind::Spot;
}

// Needs a parent frame. Only the translation is used, so a light at (1,0,0) under a frame at
// (5,0,0) lands at (6,0,0) however the frame is turned. The light's own position stays untouched,
// so repeated calls don't accumulate.
void placeAtFrame(LightObject& light)
{
    glm::vec3 frameTranslation(light.parentFrame->world[3]);  // row 4 of the row-vector world matrix
    light.mainLight.position = light.position + frameTranslation;
}

}  // namespace

void beginLightScopes(Scene& scene)
{
    for (LightObject* light = scene.lightList; light != nullptr; light = light->next) {
        // Lights of narrower scope start switched off, which also clears flags left from an
        // earlier walk.
        light->active = light->parentFrame != nullptr && light->enableMode == int32_t(LightScope::Everything);
        if (light->parentFrame != nullptr && isPositional(*light))
            placeAtFrame(*light);
    }
}

void enterLightScope(Scene& scene, FrameObject& frame)
{
    // Must precede chooseLights, which considers active lights only.
    for (LightObject* light = frame.attachedLights; light != nullptr; light = light->frameNext)
        light->active = light->enableMode != int32_t(LightScope::Nothing);
    LightChoice choice = chooseLights(scene, frame);
    frame.lightSlots = choice.slots;
    frame.toonLight = choice.toonLight;
    frame.shadowLight = choice.shadowLight;
    // Placed again from the world matrix as it is now, which may have changed since
    // beginLightScopes.
    for (LightObject* light : frame.lightSlots)
        if (light != nullptr && isPositional(*light) && light->parentFrame != nullptr)
            placeAtFrame(*light);
}

// Has to run before the frame's children are entered, or they would be lit by these lights too.
void leaveFrameAlone(FrameObject& frame)
{
    for (LightObject* light = frame.attachedLights; light != nullptr; light = light->frameNext)
        if (light->enableMode == int32_t(LightScope::FrameAlone))
            light->active = false;
}

// Belongs after the last descendant has made its choice, since children pick these lights up
// through the active flag.
void leaveSubtree(FrameObject& frame)
{
    for (LightObject* light = frame.attachedLights; light != nullptr; light = light->frameNext)
        if (light->enableMode == int32_t(LightScope::Subtree))
            light->active = false;
}

LightChoice chooseLights(const Scene& scene, const FrameObject& frame)
{
    LightChoice choice;
    auto& slots = choice.slots;
    int next = 0;
    // Only the first active light of this kind is used; further ones get no slot.
    for (LightObject* light = scene.lightList; light != nullptr; light = light->next)
        if (light->active && light->kind == LightKind::DirectionalWithFill) {
            slots[0] = light;
            next = 2;  // slot 1 belongs to its fill light
            break;
        }
    for (LightObject* light = scene.lightList; light != nullptr && next < maxLightsPerObject; light = light->next)
        if (light->active && light->kind == LightKind::Directional)
            slots[next++] = light;

    // Point and spot lights fill what is left in list order; a further one
    // takes the place of the first chosen one that lies farther away.
    const int firstPositional = next;
    // Measures between the positions as stored, not the placed mainLight.position.
    auto distance = [&frame](const LightObject* l) { return glm::distance(frame.position, l->position); };
    for (LightObject* light = scene.lightList; light != nullptr; light = light->next) {
        if (!light->active || !isPositional(*light))
            continue;
        if (next < maxLightsPerObject) {
            slots[next++] = light;
            continue;
        }
        float own = distance(light);
        // Starting here keeps directional lights from being displaced and skips slot 1, which may
        // be null. With distances 3, 6 and 9 in the slots, a light at 5 replaces the 6 and the 9
        // stays.
        for (int i = firstPositional; i < maxLightsPerObject; ++i)
            if (distance(slots[i]) > own) {
                slots[i] = light;
                break;
            }
    }

    // Toon and shadow lights take no slot; the first active one in list order wins.
    for (LightObject* light = scene.lightList; light != nullptr; light = light->next) {
        if (!light->active)
            continue;
        if (light->kind == LightKind::Toon && choice.toonLight == nullptr)
            choice.toonLight = light;
        if (light->kind == LightKind::Shadow && choice.shadowLight == nullptr)
            choice.shadowLight = light;
    }
    return choice;
}

EffectLights effectLights(const FrameObject& frame)
{
    EffectLights e;
    for (const LightObject* light : frame.lightSlots) {
        if (light == nullptr)
            continue;
        const DeviceLight& m = light->mainLight;
        // Empty slots are closed up: lights in slots 0 and 2 become entries 0 and 1.
        int j = e.count++;
        e.type[j] = int32_t(light->kind);
        e.direction[j] = glm::vec4(m.direction, 0.0f);
        e.diffuse[j] = m.diffuse;
        e.specular[j] = m.specular;
        e.ambient[j] = m.ambient;
        e.position[j] = glm::vec4(m.position, 0.0f);
        e.attenuation[j] = glm::vec4(m.attenuation0, m.attenuation1, m.attenuation2, m.range);
        if (light->kind == LightKind::Spot) {
            // The angles are full cone angles in degrees, so they are halved. Outer 90 and inner
            // 60 give cosines of about 0.707 and 0.866, and a difference of 0.159.
            float cosOuter = std::cos(light->outerAngle * radiansPerDegree / 2.0f);
            float cosInner = std::cos(light->innerAngle * radiansPerDegree / 2.0f);
            e.spotParams[j] = glm::vec4(m.falloff, cosOuter, cosInner, cosInner - cosOuter);
        }
    }
    if (const LightObject* toon = frame.toonLight) {
        glm::vec3 d = toon->mainLight.direction;
        float length = glm::length(d);
        // A zero direction is passed on as it is, since dividing by its length would give NaN.
        e.toonDirection = glm::vec4(length > 0.0f ? d / length : d, 0.0f);
        e.toonColour = glm::vec4(glm::vec3(toon->mainLight.diffuse), 1.0f);
    } else {
        e.toonDirection = glm::vec4(glm::normalize(glm::vec3(e.toonDirection)), 0.0f);
    }
    if (const LightObject* shadow = frame.shadowLight) {
        e.shadowDirection = shadow->mainLight.direction;
        e.shadowColour = shadow->mainLight.diffuse;
    }
    return e;
}

}  // namespace scene3d
