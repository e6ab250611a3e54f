// Loaded models in G3@RENDER: every listed animated object moves on once in
// each of the two main passes; objects outside the list stay where they are.
#include "render_support.h"
#include "scene3d/animation_playback.h"
#include "scene3d/model_loader.h"

namespace rendertest {
namespace {

TEST_F(SceneFixture, EachRenderAdvancesAListedAnimationOncePerMainPass)
{
    const std::string file = std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/x/cool_guy.x";
    scene3d::ModelLoad listed = scene3d::loadModel(*gs, file);
    scene3d::ModelLoad detached = scene3d::loadModel(*gs, file);
    ASSERT_EQ(listed.status, scene3d::ModelLoadStatus::Done) << listed.message;
    ASSERT_EQ(detached.status, scene3d::ModelLoadStatus::Done) << detached.message;
    FrameObject& a = *scene3d::findFrame(scene(), listed.handle);
    FrameObject& b = *scene3d::findFrame(scene(), detached.handle);
    ASSERT_TRUE(scene3d::attachObject(scene(), *scene3d::findObject(scene(), listed.handle), scene().root));
    const double period = scene3d::animationPeriod(*a.animSets.front());
    ASSERT_GT(period, 0.0);
    for (FrameObject* f : {&a, &b}) {
        ASSERT_TRUE(scene3d::startAnimation(*f, 0, 1, 0.0));
        f->animStep = period / 8.0;
    }
    render();
    EXPECT_NEAR(a.animController->time(), period / 4.0, 1e-12);
    render();
    EXPECT_NEAR(a.animController->time(), period / 2.0, 1e-12);
    EXPECT_EQ(a.animPasses, 0);
    EXPECT_DOUBLE_EQ(b.animController->time(), 0.0) << "not in the scene, not advanced";
}

}  // namespace
}  // namespace rendertest
