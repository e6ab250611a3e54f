// Playing animation sets on a model: passes counted by the advance step, the
// rest of a one-shot set, cross-fade weights over time, look-up by name, and
// the commands' refusals in whole programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene3d/animation_playback.h"
#include "support/test_support.h"

using namespace scene3d;

namespace {

// A set of 30 ticks a second moving "body" along x by one unit a second for
// `seconds`, or holding it at `hold` when given.
std::shared_ptr<AnimationSet> makeSet(const char* name, double seconds, std::optional<glm::vec3> hold = {})
{
    // Key times are in ticks, so 2 s puts the last key at tick 60. As x grows by one unit a
    // second, a moving body's x can be read as the set's position in seconds.
    auto set = std::make_shared<AnimationSet>();
    set->name = name;
    set->ticksPerSecond = 30.0;
    FrameAnimation body;
    body.target = "body";
    // Two equal keys rather than one, so that the set still lasts `seconds` while the pose stays
    // put.
    if (hold)
        body.positionKeys = {{0, *hold}, {30 * seconds, *hold}};
    else
        body.positionKeys = {{0, {0, 0, 0}}, {30 * seconds, {float(seconds), 0, 0}}};
    set->animations.push_back(body);
    return set;
}

// A model frame with a controller made here: sets idle (2 s), wave (1 s,
// holding (0, 4, 0)), Idle and idle again, in the program's numbering.
struct Model {
    // The controller keeps writing through the address of this matrix, so a Model must stay where
    // it was built and not be copied or moved.
    glm::mat4 body{1.0f};
    FrameObject object;

    Model()
    {
        // The four lengths differ, so animEnd tells which set was chosen. The sets must be in
        // place before the controller is built from them.
        object.animSets = {makeSet("idle", 2.0), makeSet("wave", 1.0, glm::vec3(0, 4, 0)), makeSet("Idle", 3.0),
                           makeSet("idle", 4.0)};
        object.animController = std::make_unique<AnimationController>(object.animSets);
        object.animController->bindOutput("body", &body);
    }
    // The last column of the pose matrix is its translation, which is all the keys move.
    glm::vec3 bodyAt() const { return glm::vec3(body[3]); }
    double time() const { return object.animController->time(); }
    // One render: the advance runs before each of the two main passes.
    void render(double frameTime)
    {
        advanceAnimation(object, frameTime);
        advanceAnimation(object, frameTime);
    }
};

}  // namespace

TEST(AnimationPlayback, PassesAndTimeRenderByRender)
{
    struct Case {
        const char* what;
        // A positive step is used as it stands, and -1 takes the frame time passed in. The cases
        // with 0 and -0.5 stay at the start.
        float step;
        int32_t loop;
        std::vector<int32_t> passes;  // after each render
        // This is the controller's clock, not the track's position. In the "once" case it reads
        // 3.499, the 1.5 s reached after three advances plus 1.999, though the set is only 2 s
        // long.
        std::vector<double> times;
    };
    // Each render advances twice. With a step of 0.75 the first render reaches 1.5; the second
    // goes to 2.25, wraps to 0.25 with one pass counted, and ends at 1.0, so the overshoot is
    // carried over and not dropped.
    const Case cases[] = {
        {"looping, 0.5 s steps", 0.5f, 1, {0, 1, 1, 2, 2}, {1.0, 0.0, 1.0, 0.0, 1.0}},
        {"measured frame time 0.5 s", -1.0f, 1, {0, 1, 1, 2}, {1.0, 0.0, 1.0, 0.0}},
        {"looping, overshooting by 0.25 s", 0.75f, 1, {0, 1, 2}, {1.5, 1.0, 0.5}},
        {"once", 0.5f, 0, {0, 1, 1, 1}, {1.0, 3.499, 3.499, 3.499}},
        {"step 0 stops the advance", 0.0f, 1, {0, 0}, {0.0, 0.0}},
        {"negative steps too", -0.5f, 1, {0, 0}, {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        m.object.animStep = c.step;
        ASSERT_TRUE(startAnimation(m.object, 0, c.loop, 0.0));
        EXPECT_DOUBLE_EQ(m.object.animEnd, 2.0);
        for (size_t r = 0; r < c.passes.size(); ++r) {
            SCOPED_TRACE(r + 1);
            // The same 0.5 s is passed in every case, but only the case with step -1 depends on
            // it.
            m.render(0.5);
            EXPECT_EQ(m.object.animPasses, c.passes[r]);
            EXPECT_NEAR(m.time(), c.times[r], 1e-9);
        }
    }
}

TEST(AnimationPlayback, AOneShotSetRestsJustShortOfItsLastPose)
{
    Model m;
    m.object.animStep = 0.5;
    ASSERT_TRUE(startAnimation(m.object, 0, 0, 0.0));
    EXPECT_NEAR(m.bodyAt().x, 0.0f, 1e-6f);  // starting writes the first pose
    // The end is reached in the second render, 4 x 0.5 = 2 s. The other two show that the pose
    // then rests. It rests at 1.998 because a position of exactly 2.0 would wrap to the first
    // pose, x = 0.
    for (int r = 0; r < 4; ++r)
        m.render(0.5);
    EXPECT_EQ(m.object.animPasses, 1);
    EXPECT_NEAR(m.bodyAt().x, 1.998f, 1e-4f);
    EXPECT_LT(m.bodyAt().x, 2.0f);
}

TEST(AnimationPlayback, CrossFadeWeightFallsToZeroOverTheFadeTime)
{
    struct Case {
        const char* what;
        float fade, step;
        // The weight drops by step / fade on each advance and stops at 0: 0.1 / 0.5 takes off 0.2
        // a time. A fade of 0 counts as 0.1 s, so a step of 0.05 takes off 0.5.
        std::vector<float> weights;  // of the previous track after each advance
    };
    const Case cases[] = {
        {"0.5 s in 0.25 s steps", 0.5f, 0.25f, {0.5f, 0.0f, 0.0f}},
        {"0.5 s in 0.1 s steps", 0.5f, 0.1f, {0.8f, 0.6f, 0.4f, 0.2f, 0.0f}},
        {"fade 0 takes 0.1 s", 0.0f, 0.05f, {0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        m.object.animStep = 0.5;
        ASSERT_TRUE(startAnimation(m.object, 0, 1, 0.0));
        m.render(0.5);  // idle at 1 s: body at x = 1
        // The case's step is set only now, so that idle stands at 1 s in every case before the
        // fade begins.
        m.object.animStep = c.step;
        ASSERT_TRUE(changeAnimation(m.object, 1, 1, c.fade));
        EXPECT_EQ(m.object.animTrack, 1);
        EXPECT_EQ(m.object.animPrevTrack, 0);
        EXPECT_DOUBLE_EQ(m.object.animFadeWeight, 1.0);
        // Both tracks weigh 1: an even mix of idle's frozen pose and wave.
        EXPECT_NEAR(m.bodyAt().x, 0.5f, 1e-5f);
        EXPECT_NEAR(m.bodyAt().y, 2.0f, 1e-5f);
        for (size_t i = 0; i < c.weights.size(); ++i) {
            SCOPED_TRACE(i + 1);
            // One advance, not a whole render, so each listed weight is one step of the fade. The
            // frame time of 0 has no effect because the step is positive.
            advanceAnimation(m.object, 0.0);
            float w = m.object.animController->track(0).weight;
            EXPECT_NEAR(w, c.weights[i], 1e-6f);
            EXPECT_DOUBLE_EQ(m.object.animController->track(0).position, 1.0);  // frozen
            // Idle is frozen at (1, 0, 0) and wave holds (0, 4, 0) at weight 1, so the mix depends
            // on w alone. At w = 0.5 the body is at x = 0.5 / 1.5 = 0.333 and y = 4 / 1.5 = 2.667.
            EXPECT_NEAR(m.bodyAt().x, 1.0f * w / (1.0f + w), 1e-5f);
            EXPECT_NEAR(m.bodyAt().y, 4.0f / (1.0f + w), 1e-5f);
        }
        // Wave lasts 1 s and the longest case advances it by 3 x 0.25 = 0.75 s, so no pass can be
        // complete.
        EXPECT_EQ(m.object.animPasses, 0);
    }
}

TEST(AnimationPlayback, ChangingBackAndForthAlternatesTheTracks)
{
    Model m;
    ASSERT_TRUE(startAnimation(m.object, 0, 1, 0.0));
    ASSERT_TRUE(changeAnimation(m.object, 1, 0, 0.3f));
    // No advance has run since the first change, so this one arrives while the first fade is still
    // at full weight. It reuses track 0, and animEnd must go back to idle's 2 s.
    ASSERT_TRUE(changeAnimation(m.object, 0, 1, 0.3f));
    EXPECT_EQ(m.object.animTrack, 0);
    EXPECT_EQ(m.object.animPrevTrack, 1);
    EXPECT_EQ(m.object.animController->track(0).set, m.object.animSets[0]);
    EXPECT_EQ(m.object.animController->track(1).set, m.object.animSets[1]);
    EXPECT_DOUBLE_EQ(m.object.animEnd, 2.0);
}

TEST(AnimationPlayback, StoppingKeepsThePose)
{
    Model m;
    m.object.animStep = 0.25;
    ASSERT_TRUE(startAnimation(m.object, 0, 1, 0.0));
    m.render(0.0);
    stopAnimation(m.object);
    glm::mat4 pose = m.body;
    // The step is still 0.25, so this render would move the body on by 0.5 if the stop had not
    // taken effect.
    m.render(0.0);
    EXPECT_EQ(m.body, pose);
    EXPECT_FALSE(m.object.animController->track(0).enabled);
    EXPECT_FALSE(m.object.animController->track(1).enabled);
}

TEST(AnimationPlayback, SetsAreFoundByExactNameAndBadChoicesAreRefused)
{
    Model m;
    struct Name {
        std::string name;
        int32_t index;
    };
    // Two sets are called "idle"; the first one wins, so the one at index 3 can be chosen by index
    // only.
    const Name names[] = {{"idle", 0}, {"wave", 1}, {"Idle", 2}, {"IDLE", -1}, {"idl", -1}, {"", -1}};
    for (const Name& n : names)
        EXPECT_EQ(findAnimationSet(m.object, n.name), n.index) << n.name;

    FrameObject still;  // a frame without animation
    struct Refusal {
        const char* what;
        FrameObject* object;
        int32_t set, loop;
    };
    // The model has four sets, so 3 is the last valid index and 4 the first refused. Loop may be
    // only 0 or 1.
    const Refusal refusals[] = {
        {"index -1", &m.object, -1, 1},   {"index past the sets", &m.object, 4, 0},
        {"loop 2", &m.object, 0, 2},      {"loop -1", &m.object, 0, -1},
        {"no animation", &still, 0, 1},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // These marks show whether a refused call wrote anything before it gave up: a start that
        // succeeds sets the passes to 0, and the case with loop 0 would clear animLoop. They are
        // set anew each time because several cases share one object.
        r.object->animLoop = true;
        r.object->animPasses = 7;
        EXPECT_FALSE(startAnimation(*r.object, r.set, r.loop, 0.5));
        EXPECT_FALSE(changeAnimation(*r.object, r.set, r.loop, 0.5));
        EXPECT_TRUE(r.object->animLoop);
        EXPECT_EQ(r.object->animPasses, 7);
    }
    EXPECT_EQ(findAnimationSet(still, ""), -1);
    advanceAnimation(still, 0.5);  // nothing to advance
    stopAnimation(still);
}

namespace {

// A box (slot 30) and a released frame (slot 33), then `line`, then a box saying "after".
std::string animationProgram(const std::string& line)
{
    // Slots are four bytes wide, so [ebx+40] is slot 10 and [ebx+92] is slot 23, which gets the
    // bits of 1.0f. The native part fills the setup arguments in slots 10 to 14, a 0 in slot 15
    // and a 1 in slot 17. Slot 33 is used after its release as the bad handle, and "after" appears
    // only if `line` lets the program go on.
    return R"(.func main frame=60
.const 34 "after"
.const 36 "idle"
native
  mov dword ptr [ebx+40], 64
  mov dword ptr [ebx+44], 48
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], 1
  mov dword ptr [ebx+60], 0
  mov dword ptr [ebx+68], 1
  mov dword ptr [ebx+92], 0x3f800000
  vmgoto go
endnative
go:
command G@SETUP 24 10 11 12 13 14
command G3@FRMMAKEBOX 30 23 23 23
command G3@FRMMAKE 33
command G3@RELEASE 0 33
)" + line + R"(
command S@MSG 35 34 0 0 0 0
return
)";
}

}  // namespace

TEST(AnimationCommands, ObjectsWithoutAnimationAndBadHandlesInWholePrograms)
{
    using testsupport::boxTexts;
    using testsupport::runSource;
    struct Case {
        const char* line;
        // Together with the exit code this separates three outcomes: a named refusal with one
        // message, a silent end with code 2, and a run that goes on to the "after" box with code
        // 0.
        const char* refusedBy;  // nullptr: no message
        int exitCode;
    };
    const Case cases[] = {
        {"command G3@FRMSETANI 0 30 15 17 23", "G3@FRMSETANI", 2},
        {"command G3@FRMSETANICHG 0 30 15 15 23", "G3@FRMSETANICHG", 2},
        {"command G3@FRMSETANI 0 15 15 17 23", "G3@FRMSETANI", 2},  // the root has no sets either
        {"command G3@FRMGETANIACT 37 33", "G3@FRMGETANIACT", 2},
        {"command G3@FRMADDANITIME 0 33 23", "G3@FRMADDANITIME", 2},
        {"command G3@FRMGETANINUM 37 30 36", nullptr, 2},  // no set of that name ends the run silently
        {"command G3@FRMSETANIEND 0 30\ncommand G3@FRMADDANITIME 0 30 23\ncommand G3@FRMGETANIACT 37 30", nullptr,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto run = runSource(animationProgram(c.line));
        std::vector<std::string> shown = boxTexts(run->run);
        EXPECT_EQ(run->run.result.exitCode, c.exitCode) << run->run.result.err;
        if (c.refusedBy != nullptr) {
            // Exactly one box also proves that "after" was not reached. The check has to stop the
            // test on failure, since shown[0] is read next.
            ASSERT_EQ(shown.size(), 1u) << run->run.result.err;
            EXPECT_NE(shown[0].find("KV0660"), std::string::npos) << shown[0];
            EXPECT_NE(shown[0].find(c.refusedBy), std::string::npos) << shown[0];
        } else if (c.exitCode == 0) {
            EXPECT_EQ(shown, std::vector<std::string>{"after"});
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}
