// Lights: what each kind starts with, the setters' derived values, the scopes
// of the enable modes over a scene walk, and the choice of at most 8 lights.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <glm/geometric.hpp>

#include "vm/handle_table.h"
#include "scene3d/light_choice.h"

using namespace scene3d;

namespace {

struct LightFixture : ::testing::Test {
    vm::HandleTable handles;
    std::unique_ptr<Scene> scene = createScene(handles);

    uint32_t frameUnder(uint32_t parent)
    {
        uint32_t f = makeFrame(*scene);
        attachObject(*scene, *findObject(*scene, f), *findFrame(*scene, parent));
        return f;
    }
    LightObject& light(LightKind kind, uint32_t frame = 0, int32_t mode = 1)
    {
        uint32_t l = makeLight(*scene, kind, 1, 1, 1, 0.5f);
        attachObject(*scene, *findObject(*scene, l), *findFrame(*scene, frame));
        findLight(*scene, l)->enableMode = mode;
        return *findLight(*scene, l);
    }
    // The collect pass's walk: a frame, then its children, newest first.
    void walk(FrameObject& f)
    {
        enterLightScope(*scene, f);
        leaveFrameAlone(f);
        for (FrameObject* c = f.firstChild; c != nullptr; c = c->nextSibling)
            walk(*c);
        leaveSubtree(f);
    }
    void render()
    {
        beginLightScopes(*scene);
        walk(scene->root);
    }
    bool lit(uint32_t frame, const LightObject& l)
    {
        for (LightObject* s : findFrame(*scene, frame)->lightSlots)
            if (s == &l)
                return true;
        return false;
    }
};

TEST_F(LightFixture, KindsStartWithTheirValuesAndDeviceIndices)
{
    LightObject& point = light(LightKind::Point);
    LightObject& fill = light(LightKind::DirectionalWithFill);
    LightObject& toon = light(LightKind::Toon);
    LightObject& spot = light(LightKind::Spot);
    LightObject& shadow = light(LightKind::Shadow);

    EXPECT_EQ(point.mainLight.type, DeviceLightType::Point);
    EXPECT_EQ(point.position, glm::vec3(100, 100, -100));
    EXPECT_EQ(point.mainLight.range, 200.0f);
    EXPECT_EQ(point.mainLight.attenuation0, 1.0f);
    EXPECT_EQ(point.mainLight.ambient, glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    EXPECT_FLOAT_EQ(spot.mainLight.theta, 0.5235988f);
    EXPECT_FLOAT_EQ(spot.mainLight.phi, 0.6981317f);
    EXPECT_EQ(spot.mainLight.falloff, 1.0f);
    EXPECT_FLOAT_EQ(fill.fillLight.direction.z, -1.0f / std::sqrt(3.0f));
    EXPECT_EQ(fill.fillLight.diffuse, glm::vec4(0.25f, 0.25f, 0.25f, 0.0f));
    EXPECT_EQ(shadow.mainLight.diffuse.a, 0.5f);  // the shadow's opacity
    EXPECT_EQ(toon.mainLight.diffuse.a, 1.0f);

    // Device indices only grow; toon and shadow lights take none.
    EXPECT_EQ(point.deviceIndex, 0);
    EXPECT_EQ(fill.deviceIndex, 1);
    EXPECT_EQ(spot.deviceIndex, 3);
    EXPECT_EQ(scene->lightCounter, 4);

    setLightDirection(fill, {0, -1, 0});
    setLightColour(fill, {0.8f, 0.4f, 0.0f, 1.0f});
    EXPECT_EQ(fill.fillLight.direction, glm::vec3(0, 1, 0));  // from below
    EXPECT_EQ(fill.fillLight.diffuse, glm::vec4(0.2f, 0.1f, 0.0f, 0.0f));
    EXPECT_EQ(fill.mainLight.ambient, glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    setLightDirection(fill, {0, 0, 0});
    EXPECT_EQ(fill.mainLight.direction, glm::vec3(0));  // no division by zero
    setLightCone(spot, 50, 20);
    EXPECT_EQ(spot.innerAngle, 50.0f);
    EXPECT_EQ(spot.outerAngle, 50.0f);
}

TEST_F(LightFixture, EnableModesLightNothingEverythingTheSubtreeOrTheFrameAlone)
{
    // root -> f -> child; root -> sibling
    uint32_t sibling = frameUnder(0);
    uint32_t f = frameUnder(0);
    uint32_t child = frameUnder(f);
    struct Case {
        int32_t mode;
        bool root, f, child, sibling;
    };
    const Case cases[] = {
        {0, false, false, false, false},
        {1, true, true, true, true},
        {2, false, true, true, false},
        {3, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LightObject& l = light(LightKind::Directional, f, c.mode);
        render();
        EXPECT_EQ(lit(0, l), c.root);
        EXPECT_EQ(lit(f, l), c.f);
        EXPECT_EQ(lit(child, l), c.child);
        EXPECT_EQ(lit(sibling, l), c.sibling);
        detachLight(l);  // a detached light lights nothing, whatever its mode
        render();
        EXPECT_FALSE(lit(f, l));
    }
}

TEST_F(LightFixture, AtMostEightNewestDirectionalLightsAfterOneWithFill)
{
    std::vector<LightObject*> directional;
    for (int i = 0; i < 9; ++i)
        directional.push_back(&light(LightKind::Directional));
    render();
    auto& slots = scene->root.lightSlots;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(slots[i], directional[8 - i]) << i;  // newest first; the oldest left out

    LightObject& withFill = light(LightKind::DirectionalWithFill);
    light(LightKind::DirectionalWithFill, 0, 0);  // newer but switched off
    render();
    EXPECT_EQ(slots[0], &withFill);
    EXPECT_EQ(slots[1], nullptr);  // its fill light's place
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(slots[i], directional[10 - i]) << i;
}

TEST_F(LightFixture, PointLightsBeyondTheFreeSlotsReplaceTheFirstFartherOne)
{
    uint32_t f = frameUnder(0);
    findFrame(*scene, f)->position = {0, 0, 0};
    // The list, newest first: a directional light, d2 at 40, six spots at 50, near at 1.
    LightObject& near = light(LightKind::Point);
    near.position = {1, 0, 0};
    std::vector<LightObject*> far;
    for (int i = 0; i < 6; ++i) {
        far.push_back(&light(LightKind::Spot));
        far.back()->position = {50, 0, 0};
    }
    LightObject& d2 = light(LightKind::Point);
    d2.position = {0, 40, 0};
    light(LightKind::Directional);
    render();
    auto& slots = findFrame(*scene, f)->lightSlots;
    // d2 and the six spots fill slots 1..7 in list order; near, coming last,
    // replaces the first chosen light farther than itself: d2 in slot 1.
    EXPECT_EQ(slots[0]->kind, LightKind::Directional);
    EXPECT_EQ(slots[1], &near);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(slots[i], far[7 - i]) << i;
    // A chosen point light sits at its frame's translation plus its own position.
    EXPECT_EQ(near.mainLight.position, glm::vec3(1, 0, 0));
}

TEST_F(LightFixture, ToonAndShadowLightsAreTheFirstActiveOfTheirKind)
{
    LightObject& toonOld = light(LightKind::Toon);
    light(LightKind::Toon, 0, 0);
    LightObject& shadow = light(LightKind::Shadow);
    render();
    EXPECT_EQ(scene->root.toonLight, &toonOld);
    EXPECT_EQ(scene->root.shadowLight, &shadow);
    for (LightObject* s : scene->root.lightSlots)
        EXPECT_EQ(s, nullptr);  // they take no slot
}

TEST_F(LightFixture, EffectValuesSkipEmptySlotsAndFallBackWithoutToonOrShadowLights)
{
    LightObject& spot = light(LightKind::Spot);
    setLightCone(spot, 20, 60);
    LightObject& fill = light(LightKind::DirectionalWithFill);
    render();
    EffectLights e = effectLights(scene->root);
    ASSERT_EQ(e.count, 2);  // slot 1, the fill light's, is skipped
    EXPECT_EQ(e.type[0], 4);
    EXPECT_EQ(e.direction[0], glm::vec4(fill.mainLight.direction, 0.0f));
    EXPECT_EQ(e.type[1], 2);
    EXPECT_EQ(e.attenuation[1], glm::vec4(1, 0, 0, 200));
    EXPECT_EQ(e.position[1], glm::vec4(100, 100, -100, 0));
    EXPECT_NEAR(e.spotParams[1].y, std::cos(30.0f * radiansPerDegree), 1e-6f);
    EXPECT_NEAR(e.spotParams[1].z, std::cos(10.0f * radiansPerDegree), 1e-6f);
    EXPECT_NEAR(e.spotParams[1].w, e.spotParams[1].z - e.spotParams[1].y, 1e-6f);
    EXPECT_NEAR(glm::length(glm::vec3(e.toonDirection)), 1.0f, 1e-6f);
    EXPECT_EQ(e.toonColour, glm::vec4(0.8f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(e.shadowDirection, glm::vec3(-1, -1, 1));
    EXPECT_EQ(e.shadowColour, glm::vec4(0, 0, 0, 0.5f));

    LightObject& toon = light(LightKind::Toon);
    setLightDirection(toon, {0, 0, 2});
    setLightColour(toon, {0.5f, 0.25f, 1.0f, 0.0f});
    light(LightKind::Shadow);
    render();
    e = effectLights(scene->root);
    EXPECT_EQ(e.toonDirection, glm::vec4(0, 0, 1, 0));
    EXPECT_EQ(e.toonColour, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(e.shadowColour, glm::vec4(1, 1, 1, 0.5f));  // alpha: the shadow's opacity
}

}  // namespace
