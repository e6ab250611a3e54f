/*
 * Fills in light records and edits them. initLight wipes a record and gives it the defaults of its
 * kind; the setters then change one property each and keep the values that depend on it in step,
 * which are the fill light and the cone angles in both units. Colour and direction reach the fill
 * light only when the kind is DirectionalWithFill, so the kind has to be set first.
 */
#include "scene3d/light_object.h"

#include <cmath>
#include <initializer_list>

#include <glm/geometric.hpp>

namespace scene3d {

namespace {

// (-1, -1, -1) normalized: where every new light shines.
const glm::vec3 defaultDirection = glm::normalize(glm::vec3(-1.0f));

// Infinite and NaN lengths also give zero, so no NaN gets into a direction. (3, 0, 4) has length 5
// and becomes (0.6, 0, 0.8).
glm::vec3 unitOrZero(glm::vec3 v)
{
    float length = glm::length(v);
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

}  // namespace

bool validLightKind(int32_t kind) { return kind >= 1 && kind <= 6; }

void initLight(LightObject& light, LightKind kind, float r, float g, float b, float f)
{
    // This clears the list links, parentFrame and deviceIndex too, so it must run before the light
    // is linked anywhere.
    light = LightObject{};
    light.kind = kind;
    DeviceLight& main = light.mainLight;
    float opacity = kind == LightKind::Shadow ? f : 1.0f;
    main.diffuse = main.specular = glm::vec4(r, g, b, opacity);
    main.ambient = glm::vec4(r / 10.0f, g / 10.0f, b / 10.0f, 1.0f);
    switch (kind) {
    case LightKind::Point:
    case LightKind::Spot:
        main.type = kind == LightKind::Point ? DeviceLightType::Point : DeviceLightType::Spot;
        main.range = 200.0f;
        main.attenuation0 = 1.0f;
        light.position = glm::vec3(100.0f, 100.0f, -100.0f);
        main.position = light.position;
        if (kind == LightKind::Spot) {
            main.falloff = 1.0f;
            main.direction = defaultDirection;
            setLightCone(light, 30.0f, 40.0f);
        }
        break;
    case LightKind::DirectionalWithFill:
        light.fillLight.type = DeviceLightType::Directional;
        light.fillLight.direction = glm::normalize(glm::vec3(1.0f, 1.0f, -1.0f));
        light.fillLight.diffuse = light.fillLight.specular = glm::vec4(r * 0.25f, g * 0.25f, b * 0.25f, 0.0f);
        light.fillLight.ambient = glm::vec4(r / 10.0f, g / 10.0f, b / 10.0f, 0.0f);
        // The main light of this kind is set up like a plain directional one.
        [[fallthrough]];
    case LightKind::Directional:
    case LightKind::Toon:
    case LightKind::Shadow:
        main.type = DeviceLightType::Directional;
        main.direction = defaultDirection;
        break;
    }
}

void setLightColour(LightObject& light, glm::vec4 colour)
{
    light.mainLight.diffuse = light.mainLight.specular = colour;
    if (light.kind == LightKind::DirectionalWithFill) {
        glm::vec3 quarter = glm::vec3(colour) * 0.25f;
        // Each fill colour keeps its own alpha, which initLight set to 0.
        for (glm::vec4* c : {&light.fillLight.diffuse, &light.fillLight.specular})
            *c = glm::vec4(quarter, c->w);
    }
}

void setLightDirection(LightObject& light, glm::vec3 direction)
{
    light.mainLight.direction = unitOrZero(direction);
    if (light.kind == LightKind::DirectionalWithFill)
        light.fillLight.direction = unitOrZero(-direction);
}

void setLightCone(LightObject& light, float innerDegrees, float outerDegrees)
{
    // Inner 50 with outer 40 gives 50 for both.
    if (outerDegrees < innerDegrees)
        outerDegrees = innerDegrees;
    light.mainLight.theta = innerDegrees * radiansPerDegree;
    light.mainLight.phi = outerDegrees * radiansPerDegree;
    light.innerAngle = innerDegrees;
    light.outerAngle = outerDegrees;
}

}  // namespace scene3d
