// Screen positions of objects through the camera and the stored viewport.
#include <gtest/gtest.h>

#include <glm/ext/matrix_transform.hpp>

#include "scene3d/camera.h"
#include "scene3d/object_queries.h"
#include "support/test_support.h"

using namespace scene3d;

namespace {

TEST(PositionQueries, ObjectsProjectThroughTheCameraAndViewport)
{
    Camera camera;
    updateCamera(camera, 640.0f / 480.0f);
    const ScreenViewport full{0, 0, 640, 480, 0.0f, 1.0f};
    struct Case {
        const char* what;
        glm::vec3 position;
        ScreenViewport viewport;
        int x, y;  // expected, or a side of the centre when `sideOnly`
        bool sideOnly;
    };
    const Case cases[] = {
        {"origin: the centre", {0, 0, 0}, full, 320, 240, false},
        {"right and up: right of and above the centre", {1, 1, 0}, full, 1, -1, true},
        {"behind the eye: mirrored", {1, 1, -16}, full, -1, 1, true},
        {"offset odd viewport: halves rounded down", {0, 0, 0}, {10, 20, 101, 51, 0.0f, 1.0f}, 60, 45, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glm::mat4 world = glm::translate(glm::mat4(1.0f), c.position);
        ScreenPosition p = projectToScreen(world, camera.viewProjection, c.viewport);
        if (c.sideOnly) {
            EXPECT_EQ((p.x > 320) - (p.x < 320), c.x) << p.x;
            EXPECT_EQ((p.y > 240) - (p.y < 240), c.y) << p.y;
        } else {
            EXPECT_EQ(p.x, c.x);
            EXPECT_EQ(p.y, c.y);
        }
    }
    // The depth is not divided by w: at the origin, 8 units from the eye.
    ScreenPosition origin = projectToScreen(glm::mat4(1.0f), camera.viewProjection, full);
    EXPECT_FLOAT_EQ(origin.depth, (8.0f * 1000.0f - 1000.0f) / 999.0f);
    // A zero-size viewport or a degenerate camera gives numbers, never a fault.
    ScreenPosition none = projectToScreen(glm::mat4(1.0f), glm::mat4(0.0f), {0, 0, 0, 0, 0.0f, 0.0f});
    EXPECT_EQ(none.x, INT32_MIN);
}

TEST(PositionQueries, CommandsAnswerBeforeAnyRenderAndGoOnAfterABadHandle)
{
    // 64 x 48 screen; before any render the matrices are identities, so an
    // object's origin lands on the viewport's centre offsets and its world x
    // is 0 (shown as the float's bits), wherever it was put. A ray straight
    // through a generated sphere reports no hit: only models are tested.
    const std::string source = R"(.func main frame=60
native
  mov dword ptr [ebx+40], 64
  mov dword ptr [ebx+44], 48
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], 1
  mov dword ptr [ebx+60], 0x3f800000
  mov dword ptr [ebx+64], 12345
  mov dword ptr [ebx+68], 0x3f800000
  mov dword ptr [ebx+72], 0
  mov dword ptr [ebx+80], 16
  mov dword ptr [ebx+112], 0xc1200000
  mov dword ptr [ebx+116], 0x41200000
  vmgoto go
endnative
go:
command G@SETUP 24 10 11 12 13 14
command G3@FRMMAKE 30
command G3@FRMSETPOS 0 30 15 15 15
command G3@FRMGETDATAX 31 30
command G3@FRMGETDATAY 32 30
command G3@FRMGETDATAX 33 16
command G3@FRMGETDATAMX 34 30
command G3@FRMMAKESPHERE 36 17 20 20
command G3@FRMGETRAY 37 36 18 18 28 18 18 29
command G3@FRMGETRAYDATA 38 36 15
)" + testsupport::showSlot(31) +
                               testsupport::showSlot(32) + testsupport::showSlot(33) +
                               testsupport::showSlot(34) + testsupport::showSlot(37) +
                               testsupport::showSlot(38) + "return\n";
    auto run = testsupport::runSource(source);
    std::vector<std::string> shown = testsupport::boxTexts(run->run);
    ASSERT_EQ(shown.size(), 7u) << run->run.result.err;
    EXPECT_EQ(shown[0].find("KV0660"), 0u) << shown[0];
    EXPECT_NE(shown[0].find("G3@FRMGETDATAX"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()),
              (std::vector<std::string>{"32", "24", "0", "0", "0", "0"}));
    EXPECT_EQ(run->run.result.exitCode, 0);
}

}  // namespace
