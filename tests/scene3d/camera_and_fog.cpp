// Camera matrices in the device's row-vector layout, their lazy rebuild,
// depth-of-field parameters and the colour packing of the fog and toon setters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/type_ptr.hpp>

#include "scene3d/camera.h"
#include "scene3d/light_object.h"  // radiansPerDegree

using namespace scene3d;

namespace {

// p (x, y, z, 1) times a matrix stored row by row, as the device multiplies.
glm::vec4 rowTimes(glm::vec4 p, const glm::mat4& m)
{
    const float* a = glm::value_ptr(m);
    glm::vec4 r(0.0f);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            r[col] += p[row] * a[row * 4 + col];
    return r;
}

TEST(CameraMatrices, DefaultCameraLooksAlongZFromMinusEightInRowVectorLayout)
{
    Camera camera;
    ASSERT_TRUE(updateCamera(camera, 640.0f / 480.0f));
    const float* view = glm::value_ptr(camera.view);
    const float* proj = glm::value_ptr(camera.projection);
    EXPECT_FLOAT_EQ(view[14], 8.0f);  // _43: the eye 8 units behind the origin
    float yScale = 1.0f / std::tan(45.0f * radiansPerDegree / 2.0f);
    EXPECT_FLOAT_EQ(proj[5], yScale);
    EXPECT_FLOAT_EQ(proj[0], yScale / (640.0f / 480.0f));
    EXPECT_FLOAT_EQ(proj[10], 1000.0f / 999.0f);       // _33: depth 0..1, left-handed
    EXPECT_FLOAT_EQ(proj[11], 1.0f);                   // _34: w = view z
    EXPECT_FLOAT_EQ(proj[14], -1000.0f / 999.0f);      // _43

    // viewProj is view then projection for row vectors.
    glm::vec4 p(1.0f, 2.0f, 3.0f, 1.0f);
    glm::vec4 twoSteps = rowTimes(rowTimes(p, camera.view), camera.projection);
    glm::vec4 oneStep = rowTimes(p, camera.viewProjection);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(oneStep[i], twoSteps[i], 1e-4f) << i;
    glm::vec4 origin = rowTimes(glm::vec4(0, 0, 0, 1), camera.viewProjection);
    EXPECT_FLOAT_EQ(origin.w, 8.0f);
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-6f);
    glm::vec4 above = rowTimes(glm::vec4(0, 1, 0, 1), camera.viewProjection);
    EXPECT_GT(above.y / above.w, 0.0f);  // +y is up on the screen
    glm::vec4 right = rowTimes(glm::vec4(1, 0, 0, 1), camera.viewProjection);
    EXPECT_GT(right.x / right.w, 0.0f);  // +x is right: left-handed
}

TEST(CameraMatrices, SeveralChangesCostOneRebuild)
{
    Camera camera;
    ASSERT_TRUE(updateCamera(camera, 1.0f));
    EXPECT_FALSE(updateCamera(camera, 1.0f));
    camera.eye = {0.0f, 5.0f, -5.0f};
    camera.fovDegrees = 60.0f;
    camera.changed = true;
    glm::mat4 before = camera.viewProjection;
    EXPECT_TRUE(updateCamera(camera, 1.0f));
    EXPECT_NE(camera.viewProjection, before);
    EXPECT_FALSE(updateCamera(camera, 1.0f));
}

TEST(DepthOfField, StoredClampedAndTurnedIntoDepths)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in[4];
        float out[4];
    };
    const Case cases[] = {
        {{10, 3, -1, 2}, {10, 3, 0, 1}},
        {{-5, -1, 0.25f, 0}, {0, 0, 0.25f, 0}},
        {{nan, 1, nan, nan}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in[0]);
        Camera camera;
        setDepthOfField(camera, c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(camera.dof.focus, c.out[0]);
        EXPECT_EQ(camera.dof.range, c.out[1]);
        EXPECT_EQ(camera.dof.minBlur, c.out[2]);
        EXPECT_EQ(camera.dof.maxBlur, c.out[3]);
    }

    Camera camera;
    updateCamera(camera, 1.0f);
    setDepthOfField(camera, 2.0f, 5.0f, 0.0f, 1.0f);
    auto depth = [](float z) { return 1000.0f / 999.0f - 1000.0f / (999.0f * z); };
    DofDepths d = dofDepths(camera);
    EXPECT_FLOAT_EQ(d.focusDepth, depth(2.0f));
    EXPECT_FLOAT_EQ(d.farDepth, depth(7.0f));
    EXPECT_FLOAT_EQ(d.nearDepth, depth(0.00001f));  // a distance behind the eye counts as just in front
    EXPECT_FLOAT_EQ(d.nearSpan, d.focusDepth - d.nearDepth);
    EXPECT_FLOAT_EQ(d.farSpan, d.farDepth - d.focusDepth);
}

TEST(ColourPacking, ComponentsTruncateAndKeepTheirLowByte)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float r, g, b, a;
        uint32_t argb;
    };
    const Case cases[] = {
        {1, 0.5f, 0, 1, 0xFFFF7F00u},   // 127.5 truncates to 127
        {2, 0, 0, 0.5f, 0x7FFE0000u},   // 510 keeps its low byte
        {-1, 0, 0, 1, 0xFF010000u},     // -255 is 0x...01 in its low byte
        {nan, 1e30f, 0, 1, 0xFF000000u},  // no 32-bit value: the low byte of 0x80000000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argb);
        EXPECT_EQ(packColour(c.r, c.g, c.b, c.a), c.argb);
    }
}

}  // namespace
