// The CPU passes of a render on their own: world matrices in the row-vector
// order, *AUTO increments only below the root and after the matrix, which
// frames a branch render lists, and the back-to-front order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render3d/render_passes.h"
#include "vm/handle_table.h"
#include "scene3d/light_choice.h"
#include "scene3d/primitives.h"

namespace {

using scene3d::FrameObject;

class RenderPasses : public ::testing::Test {
protected:
    vm::HandleTable handles;
    std::unique_ptr<scene3d::Scene> scene = scene3d::createScene(handles);
    std::shared_ptr<const scene3d::Mesh> mesh = scene3d::makeBox(1, 1, 1);

    // A mesh object (or an empty frame) under `parent`; null parent = detached.
    FrameObject& make(FrameObject* parent, bool withMesh = true)
    {
        uint32_t value = withMesh ? scene3d::makeMeshObject(*scene, mesh) : scene3d::makeFrame(*scene);
        scene3d::ObjectHandle* node = scene3d::findObject(*scene, value);
        if (parent != nullptr) {
            EXPECT_TRUE(scene3d::attachObject(*scene, *node, *parent));
        }
        return *node->frame;
    }

    std::vector<FrameObject*> collect(FrameObject& start)
    {
        render3d::transformPass(*scene);
        scene3d::beginLightScopes(*scene);
        render3d::collectPass(*scene, start);
        return scene->drawArray;
    }
};

glm::vec3 translation(const FrameObject& f) { return glm::vec3(f.world[3]); }

TEST_F(RenderPasses, WorldIsScaleRotationTranslationThenTheParents)
{
    FrameObject& parent = make(&scene->root, false);
    parent.position = {1, 2, 3};
    parent.rotationDegrees = {0, 90, 0};  // yaw: +x turns to -z
    parent.scale = {2, 2, 2};
    FrameObject& child = make(&parent);
    child.position = {1, 0, 0};
    child.boardSize = {3, 1};
    child.scale = {1, 1, 5};
    render3d::transformPass(*scene);
    glm::vec3 p = translation(child);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 1.0f, 1e-5f) << "(1, 0, 0) scaled by 2, turned to -z, moved by the parent";
    // The child's own x axis: board size 3 x parent scale 2, turned to -z.
    glm::vec3 xAxis = glm::vec3(child.world * glm::vec4(1, 0, 0, 0));
    EXPECT_NEAR(xAxis.z, -6.0f, 1e-4f);
    EXPECT_NEAR(xAxis.x, 0.0f, 1e-4f);
    // Roll, then pitch, then yaw.
    FrameObject& turned = make(&scene->root);
    turned.rotationDegrees = {90, 90, 0};
    render3d::transformPass(*scene);
    glm::vec3 yAxis = glm::vec3(turned.world * glm::vec4(0, 1, 0, 0));  // pitch 90 takes +y to +z, yaw 90 +z to +x
    EXPECT_NEAR(yAxis.x, 1.0f, 1e-5f);
    EXPECT_NEAR(yAxis.y, 0.0f, 1e-5f);
}

TEST_F(RenderPasses, AutoIncrementsApplyBelowTheRootOnlyAndShowFromTheNextRender)
{
    FrameObject& attached = make(&scene->root);
    FrameObject& detached = make(nullptr);
    for (FrameObject* f : {&attached, &detached})
        f->positionAuto = {1, 0, 0};
    render3d::transformPass(*scene);
    EXPECT_EQ(translation(attached).x, 0.0f) << "the matrix comes before the increment";
    EXPECT_EQ(attached.position.x, 1.0f);
    render3d::transformPass(*scene);
    EXPECT_EQ(translation(attached).x, 1.0f);
    EXPECT_EQ(detached.position.x, 0.0f);
    EXPECT_EQ(translation(detached).x, 0.0f);
}

TEST_F(RenderPasses, ABranchRenderListsItsSubtreeAndTheSiblingsAddedBeforeIt)
{
    FrameObject& first = make(&scene->root);
    FrameObject& second = make(&scene->root);
    FrameObject& third = make(&scene->root);  // the root's children: third, second, first
    FrameObject& child = make(&second);
    FrameObject& hidden = make(&second);
    hidden.enable = 0;
    FrameObject& underHidden = make(&hidden);    // inherits hidden
    FrameObject& shownAgain = make(&hidden);
    shownAgain.enable = 1;
    FrameObject& empty = make(&first, false);  // no content: never listed
    (void)empty;

    EXPECT_EQ(collect(scene->root), (std::vector<FrameObject*>{&third, &second, &shownAgain, &child, &first}));
    EXPECT_EQ(collect(second), (std::vector<FrameObject*>{&second, &shownAgain, &child, &first}));
    EXPECT_EQ(collect(child), (std::vector<FrameObject*>{&child}));
    (void)underHidden;
    FrameObject& loose = make(nullptr);
    FrameObject& looseChild = make(&loose);
    EXPECT_EQ(collect(loose), (std::vector<FrameObject*>{&loose, &looseChild})) << "a detached branch";
}

TEST_F(RenderPasses, TheSortPutsTheFarthestFirstAndDistancesThatAreNoNumbersLast)
{
    std::vector<FrameObject*> frames;
    const float distances[] = {3.0f, std::numeric_limits<float>::quiet_NaN(), 10.0f, 1.0f,
                               std::numeric_limits<float>::infinity()};
    for (float d : distances) {
        frames.push_back(&make(&scene->root));
        frames.back()->sortDistance = d;
    }
    scene->drawArray = frames;
    render3d::SortScratch scratch;
    render3d::sortDrawList(*scene, scratch);
    std::vector<FrameObject*> order;
    for (FrameObject* f = scene->drawList; f != nullptr; f = f->drawNext)
        order.push_back(f);
    EXPECT_EQ(order, (std::vector<FrameObject*>{frames[4], frames[2], frames[0], frames[3], frames[1]}));
}

}  // namespace
