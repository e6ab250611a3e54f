// The animation controller: poses sampled from keys against interpolation
// worked out here by hand, looping, the blend of two tracks and clones.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "scene3d/animation_controller.h"

using namespace scene3d;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

glm::quat aboutAxis(glm::vec3 axis, float radians)
{
    return {std::cos(radians / 2), axis * std::sin(radians / 2)};
}

// Where a pose matrix takes point p.
glm::vec3 apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// The expected image of p under scale s, a turn of `radians` about y, then a move by t.
glm::vec3 expectedAboutY(glm::vec3 p, glm::vec3 s, float radians, glm::vec3 t)
{
    glm::vec3 q = p * s;
    float c = std::cos(radians), n = std::sin(radians);
    // A positive turn about y takes +z towards +x (column vectors, right-hand rule).
    return glm::vec3(c * q.x + n * q.z, q.y, -n * q.x + c * q.z) + t;
}

void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A set of 100 ticks a second with an "arm" whose keys start at tick 50, so
// the period is 3 s (the last key at tick 300).
std::shared_ptr<AnimationSet> armSet()
{
    auto set = std::make_shared<AnimationSet>();
    set->name = "wave";
    set->ticksPerSecond = 100.0;
    FrameAnimation arm;
    arm.target = "arm";
    arm.positionKeys = {{50, {0, 0, 0}}, {150, {4, 0, 0}}, {300, {4, 6, 0}}};
    arm.scaleKeys = {{50, {1, 1, 1}}, {300, {2, 2, 2}}};
    arm.rotationKeys = {{50, aboutAxis({0, 1, 0}, 0.0f)}, {250, aboutAxis({0, 1, 0}, pi / 2)}};
    set->animations.push_back(arm);
    return set;
}

struct Rig {
    glm::mat4 arm{1.0f};
    glm::mat4 leg = glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 0));
};

}  // namespace

TEST(AnimationController, PosesFollowTheKeysClampedBeforeTheFirstAndLoopedPastThePeriod)
{
    auto set = armSet();
    EXPECT_DOUBLE_EQ(animationPeriod(*set), 3.0);
    struct Case {
        double seconds;
        glm::vec3 position, scale;
        float angle;
    };
    const Case cases[] = {
        {0.0, {0, 0, 0}, {1, 1, 1}, 0.0f},              // before the first key: the first key
        {0.25, {0, 0, 0}, {1, 1, 1}, 0.0f},
        {1.0, {2, 0, 0}, {1.2f, 1.2f, 1.2f}, pi / 8},    // halfway through the first position span
        {1.5, {4, 0, 0}, {1.4f, 1.4f, 1.4f}, pi / 4},    // on a position key
        {2.5, {4, 4, 0}, {1.8f, 1.8f, 1.8f}, pi / 2},    // past the last rotation key
        {2.999, {4, 5.996f, 0}, {1.9996f, 1.9996f, 1.9996f}, pi / 2},
        {3.0, {0, 0, 0}, {1, 1, 1}, 0.0f},               // the period wraps to the start
        {4.0, {2, 0, 0}, {1.2f, 1.2f, 1.2f}, pi / 8},
        {7.5, {4, 0, 0}, {1.4f, 1.4f, 1.4f}, pi / 4},
    };
    Rig rig;
    AnimationController controller({set});
    controller.bindOutput("arm", &rig.arm);
    controller.bindOutput("leg", &rig.leg);
    const glm::mat4 legBefore = rig.leg;
    controller.setTrackSet(0, set);
    controller.setTrackEnable(0, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        controller.setTrackPosition(0, c.seconds);
        controller.advanceTime(0.0);
        glm::vec3 p(1, 2, 3);
        expectNear(apply(rig.arm, p), expectedAboutY(p, c.scale, c.angle, c.position), 2e-3f);
    }
    EXPECT_EQ(rig.leg, legBefore);  // a frame without keys keeps its matrix
}

TEST(AnimationController, RotationsTakeTheShorterArcAndMissingPartsKeepTheRestPose)
{
    auto set = std::make_shared<AnimationSet>();
    set->ticksPerSecond = 1.0;
    FrameAnimation spin;
    spin.target = "head";
    // 0 and 270 degrees: the short way between them passes through -45.
    spin.rotationKeys = {{0, aboutAxis({0, 1, 0}, 0.0f)}, {2, aboutAxis({0, 1, 0}, 1.5f * pi)}};
    set->animations.push_back(spin);

    glm::mat4 head = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7)), glm::vec3(2.0f));
    AnimationController controller({set});
    controller.bindOutput("head", &head);
    controller.setTrackSet(0, set);
    controller.setTrackEnable(0, true);
    controller.setTrackPosition(0, 1.0);
    controller.advanceTime(0.0);
    glm::vec3 p(1, 0, 0);
    expectNear(apply(head, p), expectedAboutY(p, glm::vec3(2.0f), -pi / 4, {5, 6, 7}));
}

TEST(AnimationController, MatrixKeysAreWrittenAsGivenOnKeysAndInterpolatedBetween)
{
    auto set = std::make_shared<AnimationSet>();
    set->ticksPerSecond = 10.0;
    FrameAnimation bone;
    bone.target = "bone";
    glm::mat4 sheared(1.0f);
    sheared[1][0] = 0.5f;  // x gains half of y: no scale and rotation make this
    glm::mat4 turned(0.0f);  // 90 degrees about y, then moved by (0, 0, 8)
    turned[0] = {0, 0, -1, 0};
    turned[1] = {0, 1, 0, 0};
    turned[2] = {1, 0, 0, 0};
    turned[3] = {0, 0, 8, 1};
    bone.matrixKeys = {{0, glm::mat4(1.0f)}, {10, sheared}, {20, glm::mat4(1.0f)}, {30, turned}};
    set->animations.push_back(bone);

    glm::mat4 out(1.0f);
    AnimationController controller({set});
    controller.bindOutput("bone", &out);
    controller.setTrackSet(0, set);
    controller.setTrackEnable(0, true);
    controller.setTrackPosition(0, 1.0);
    controller.advanceTime(0.0);
    EXPECT_EQ(out, sheared);
    controller.setTrackPosition(0, 2.5);
    controller.advanceTime(0.0);
    glm::vec3 p(1, 2, 3);
    expectNear(apply(out, p), expectedAboutY(p, glm::vec3(1.0f), pi / 4, {0, 0, 4}));
}

TEST(AnimationController, TwoTracksBlendByTheirShareOfTheTotalWeight)
{
    auto make = [](const char* name, glm::vec3 position, float angle) {
        auto set = std::make_shared<AnimationSet>();
        set->name = name;
        set->ticksPerSecond = 1.0;
        FrameAnimation a;
        a.target = "body";
        a.positionKeys = {{0, position}, {1, position}};
        a.rotationKeys = {{0, aboutAxis({0, 1, 0}, angle)}, {1, aboutAxis({0, 1, 0}, angle)}};
        set->animations.push_back(a);
        return set;
    };
    auto walk = make("walk", {8, 0, 0}, 0.0f);
    auto run = make("run", {0, 4, 0}, pi / 2);
    struct Case {
        float walkWeight, runWeight;
        bool walkEnabled;
        glm::vec3 position;
        float angle;
    };
    const Case cases[] = {
        {1.0f, 1.0f, true, {4, 2, 0}, pi / 4},       // weights summing to 2 are an even mix
        {0.5f, 0.5f, true, {4, 2, 0}, pi / 4},
        {1.0f, 3.0f, true, {2, 3, 0}, 3 * pi / 8},   // a quarter of walk
        {0.0f, 1.0f, true, {0, 4, 0}, pi / 2},       // a faded-out track counts for nothing
        {1.0f, 0.25f, false, {0, 4, 0}, pi / 2},     // nor does a disabled one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.walkWeight << " / " << c.runWeight << " / " << c.walkEnabled);
        glm::mat4 body(1.0f);
        AnimationController controller({walk, run});
        controller.bindOutput("body", &body);
        controller.setTrackSet(0, walk);
        controller.setTrackSet(1, run);
        controller.setTrackEnable(0, c.walkEnabled);
        controller.setTrackEnable(1, true);
        controller.setTrackWeight(0, c.walkWeight);
        controller.setTrackWeight(1, c.runWeight);
        controller.advanceTime(0.0);
        glm::vec3 p(0, 0, 1);
        expectNear(apply(body, p), expectedAboutY(p, glm::vec3(1.0f), c.angle, c.position));
    }
}

TEST(AnimationController, ACloneSharesTheSetsButKeepsItsOwnTracksAndTime)
{
    auto set = armSet();
    Rig rig;
    AnimationController original({set});
    original.bindOutput("arm", &rig.arm);
    original.setTrackSet(0, set);
    original.setTrackEnable(0, true);
    original.advanceTime(1.0);

    std::unique_ptr<AnimationController> clone = original.clone();
    ASSERT_EQ(clone->sets().size(), 1u);
    EXPECT_EQ(clone->sets()[0].get(), set.get());
    clone->setTrackSpeed(0, 2.0f);
    clone->advanceTime(0.5);
    EXPECT_DOUBLE_EQ(clone->time(), 1.5);
    EXPECT_DOUBLE_EQ(clone->track(0).position, 2.0);
    EXPECT_DOUBLE_EQ(original.time(), 1.0);
    EXPECT_DOUBLE_EQ(original.track(0).position, 1.0);
    EXPECT_FLOAT_EQ(original.track(0).speed, 1.0f);
    // Both write the same frames: the last to advance leaves its pose.
    expectNear(apply(rig.arm, {0, 0, 0}), {4, 2, 0}, 1e-4f);
    original.advanceTime(0.0);
    expectNear(apply(rig.arm, {0, 0, 0}), {2, 0, 0}, 1e-4f);
}
