// Loaded models on the screen: each mesh drawn with its frame's matrix
// below the object's, as a generated box of the same size and place is.
#include "graphics2d/image_copy.h"
#include "render_support.h"
#include "scene3d/model_loader.h"
#include "support/test_support.h"

namespace rendertest {
namespace {

// A cube of side 2 halved by its frame, whose parent moves it one unit
// along x: the combined matrix scales first, then moves. Faces of four
// corners, one emissive red material.
const char* movedCube = R"(xof 0303txt 0032
Frame A {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1;; }
 Frame B {
  FrameTransformMatrix { 0.5,0,0,0, 0,0.5,0,0, 0,0,0.5,0, 0,0,0,1;; }
  Mesh {
   8; -1;-1;-1;, -1;-1;1;, -1;1;-1;, -1;1;1;, 1;-1;-1;, 1;-1;1;, 1;1;-1;, 1;1;1;;
   6; 4;0,1,3,2;, 4;4,6,7,5;, 4;0,4,5,1;, 4;2,3,7,6;, 4;0,2,6,4;, 4;1,5,7,3;;
   MeshMaterialList { 1; 1; 0;; Material { 1;0;0;1;; 0; 0;0;0;; 1;0;0;; } }
  }
 }
}
)";

class ModelDrawing : public SceneFixture {
protected:
    // The screen with only `object` (made detached) added, moved to `position`.
    std::vector<uint32_t> drawAlone(uint32_t object, glm::vec3 position)
    {
        scene3d::ObjectHandle* node = scene3d::findObject(scene(), object);
        EXPECT_NE(node, nullptr);
        node->frame->position = position;
        EXPECT_TRUE(scene3d::attachObject(scene(), *node, scene().root));
        render();
        std::vector<uint32_t> screen = pixels(*gs->screenImage);
        scene3d::releaseObject(scene(), object);
        return screen;
    }

    void expectDrawnAsTheEqualBox();
};

// The moved cube against a box of side 1 at its place, pixel for pixel.
void ModelDrawing::expectDrawnAsTheEqualBox()
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "moved_cube.x", movedCube);
    const glm::vec3 position{-0.5f, 0.25f, 0.0f};

    uint32_t box = scene3d::makeMeshObject(scene(), scene3d::makeBox(1, 1, 1));
    paint(*scene3d::findFrame(scene(), box), 1, 0, 0);
    std::vector<uint32_t> expected = drawAlone(box, position + glm::vec3(1, 0, 0));
    ASSERT_GT(countLit(expected), 40);

    scene3d::ModelLoad load = scene3d::loadModel(*gs, (dir / "moved_cube.x").string());
    ASSERT_EQ(load.status, scene3d::ModelLoadStatus::Done) << load.message;
    std::vector<uint32_t> drawn = drawAlone(load.handle, position);

    int different = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i] != expected[i] && ++different <= 5)
            ADD_FAILURE() << "pixel " << i % screenWidth << "," << i / screenWidth << ": " << hex(drawn[i])
                          << " where the box gives " << hex(expected[i]);
    EXPECT_EQ(different, 0);
    // Both are in the emissive red, centred right of the middle and above it
    // (the box's centre is at x 0.5, y 0.25).
    double sumX = 0, sumY = 0;
    int lit = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        if ((expected[i] & 0x00FFFFFF) != 0) {
            expectColour(expected[i], 1, 0, 0, 1, "a lit pixel");
            sumX += double(i % screenWidth) + 0.5;
            sumY += double(i / screenWidth) + 0.5;
            ++lit;
        }
    EXPECT_GT(sumX / lit, screenWidth / 2.0 + 2);
    EXPECT_LT(sumY / lit, screenHeight / 2.0 - 1);
}

TEST_F(ModelDrawing, AModelFrameTreeDrawsWhereAnEqualBoxDraws) { expectDrawnAsTheEqualBox(); }

class ModelDrawingFixed : public ModelDrawing {
protected:
    void SetUp() override { setUp(false); }
};

TEST_F(ModelDrawingFixed, TheFixedFunctionPathDrawsItThere) { expectDrawnAsTheEqualBox(); }

// Depth of field codes a model's depth as it codes a box's: a model at the
// focus stays as sharp as without the blur.
TEST_F(ModelDrawing, AModelAtTheFocusStaysSharp)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "moved_cube.x", movedCube);
    scene3d::ModelLoad load = scene3d::loadModel(*gs, (dir / "moved_cube.x").string());
    ASSERT_EQ(load.status, scene3d::ModelLoadStatus::Done) << load.message;
    scene3d::ObjectHandle* node = scene3d::findObject(scene(), load.handle);
    ASSERT_TRUE(scene3d::attachObject(scene(), *node, scene().root));
    node->frame->position = {-2.2f, 0.0f, -2.0f};  // the cube's front face at view depth 5.5, columns 14..25
    FrameObject& far = add(scene3d::makeBox(2, 2, 2));
    far.position = {3.0f, 0.0f, 10.0f};
    paint(far, 0, 1, 0);
    auto renderWith = [&](float maxBlur) {
        scene3d::setDepthOfField(scene().camera, 5.5f, 2.0f, 0.0f, maxBlur);
        ASSERT_TRUE(clearImage(*gs, *gs->screenImage, 0, 0, 0, 0, false));
        render();
    };
    renderWith(0.0f);
    std::vector<uint32_t> sharp = pixels(*gs->screenImage);
    renderWith(1.0f);
    std::vector<uint32_t> focused = pixels(*gs->screenImage);
    expectColour(sharp[size_t(24 * screenWidth + 19)], 1, 0, 0, 1, "the model without blur");
    for (int y = 22; y <= 26; ++y)
        for (int x = 17; x <= 21; ++x) {
            size_t i = size_t(y) * screenWidth + size_t(x);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(channel(focused[i], shift), channel(sharp[i], shift), 1) << "in focus at " << x << ", " << y;
        }
}

}  // namespace
}  // namespace rendertest
