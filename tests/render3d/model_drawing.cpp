// Loaded models on the screen: each mesh drawn with its frame's matrix
// below the object's, as a generated box of the same size and place is.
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
};

TEST_F(ModelDrawing, AModelFrameTreeDrawsWhereAnEqualBoxDraws)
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

}  // namespace
}  // namespace rendertest
