// What G3@RENDER puts on the screen, read back from the software rasteriser
// and compared with the shading, fog and blending formulas.
#include <limits>

#include <glm/geometric.hpp>

#include "graphics2d/image_copy.h"
#include "render_support.h"
#include "scene3d/light_choice.h"

namespace rendertest {
namespace {

using scene3d::LightKind;

// The box's -z face (normal (0, 0, -1)) fills the middle of the screen.
class LitFace : public SceneFixture {
protected:
    void build()
    {
        FrameObject& box = add(scene3d::makeBox(2, 2, 2));
        box.ambient = {0.2f, 0.3f, 0.4f};
        box.ambientSet = 1.0f;
        uint32_t light = scene3d::makeLight(scene(), LightKind::Directional, 0.6f, 0.4f, 0.2f, 1.0f);
        scene3d::ObjectHandle* node = scene3d::findObject(scene(), light);
        scene3d::setLightDirection(*node->light, lightDirection);
        ASSERT_TRUE(scene3d::attachObject(scene(), *node, scene().root));
        render();
    }

    const glm::vec3 lightDirection{0.0f, -1.0f, 1.0f};
    const glm::vec3 normal{0.0f, 0.0f, -1.0f};
    const glm::vec3 light{0.6f, 0.4f, 0.2f};
    const glm::vec3 ownAmbient{0.2f, 0.3f, 0.4f};
    const glm::vec3 emissive{0.1f};
};

TEST_F(LitFace, SceneEffectLightsDiffuseAndAmbientWithTheLightsRedAmbientOnly)
{
    build();
    float lambert = glm::max(glm::dot(-glm::normalize(lightDirection), normal), 0.0f);
    float lightAmbientRed = light.r / 10.0f;
    // material white: diffuse x lambert + emissive + (object ambient + the lights' red ambient)
    glm::vec3 expected = light * lambert + emissive + ownAmbient + lightAmbientRed;
    expectColour(screenPixel(32, 24), expected.r, expected.g, expected.b, 2, "lit face");
    EXPECT_EQ(screenPixel(1, 1), 0x00000000u) << "the background is left as it was";
}

class LitFaceFixed : public LitFace {
protected:
    void SetUp() override { setUp(false); }
};

TEST_F(LitFaceFixed, FixedFunctionShadingTakesEveryAmbientComponent)
{
    build();
    float lambert = glm::dot(-glm::normalize(lightDirection), normal);
    glm::vec3 expected = light * lambert + emissive + ownAmbient + light / 10.0f;
    expectColour(screenPixel(32, 24), expected.r, expected.g, expected.b, 2, "fixed-function face");
}

// A board textured (200, 100, 50) under a grey light: diffuse lighting
// modulates the texture, without it the texture shows as it is.
TEST_F(LitFaceFixed, DiffuseLightingDecidesWhetherTexturesAreModulated)
{
    FrameObject& board = add(scene3d::makeBoard());
    board.boardSize = {0.064f, 0.048f};
    TextureRecord* texture = makeRenderTexture(*gs, 8, 8);
    ASSERT_NE(texture, nullptr);
    gs->device->setRenderTarget(texture->texture, 0);
    gs->device->clear(platform::clearTarget, nullptr, 0xFFC86432, 1.0f, 0);
    board.boardTexture = texture->handle;
    uint32_t light = scene3d::makeLight(scene(), LightKind::Directional, 0.5f, 0.5f, 0.5f, 1.0f);
    scene3d::ObjectHandle* node = scene3d::findObject(scene(), light);
    scene3d::setLightDirection(*node->light, {0, 0, 1});
    ASSERT_TRUE(scene3d::attachObject(scene(), *node, scene().root));
    render();
    // emissive 0.1 + the light's ambient 0.05 + its diffuse 0.5
    const float lit = 0.65f;
    expectColour(screenPixel(32, 24), 200 / 255.0f * lit, 100 / 255.0f * lit, 50 / 255.0f * lit, 2, "modulated");
    board.lightDiffuse = 0;
    render();
    expectColour(screenPixel(32, 24), 200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1, "the texture alone");
}

// A face at view depth 10 in grey 0.6, fogged towards red.
TEST_F(SceneFixture, EachFogModeAtAKnownDepth)
{
    const float depth = 10.0f, nearPlane = 1.0f, farPlane = 1000.0f;
    const float clipZ = farPlane / (farPlane - nearPlane) * (depth - nearPlane);
    struct FogCase {
        int mode;
        float start, end, density;
        float distance;  // what the mode measures: the view depth per pixel, the clip z per vertex
    };
    const FogCase cases[] = {
        {1, 0, 0, 0.1f, depth}, {2, 0, 0, 0.1f, depth}, {3, 2, 20, 0, depth},
        {4, 0, 0, 0.1f, clipZ}, {5, 0, 0, 0.1f, clipZ}, {6, 2, 20, 0, clipZ},
    };
    FrameObject& box = add(scene3d::makeBox(2, 2, 2));
    box.position = {0.0f, 0.0f, depth - 8.0f + 1.0f};  // front face at z = 3, the eye at -8
    box.ambient = glm::vec3(0.5f);
    box.ambientSet = 1.0f;
    for (const FogCase& c : cases) {
        SCOPED_TRACE("fog mode " + std::to_string(c.mode));
        box.fog = {c.mode, 0xFFFF0000u, c.start, c.end, c.density};
        gs->device->clear(platform::clearTarget | platform::clearZBuffer, nullptr, 0, 1.0f, 0);
        render();
        float f;
        int kind = (c.mode - 1) % 3;
        if (kind == 0)
            f = std::exp(-c.distance * c.density);
        else if (kind == 1)
            f = std::exp(-(c.distance * c.density) * (c.distance * c.density));
        else
            f = (c.end - c.distance) / (c.end - c.start);
        float grey = 0.1f + 0.5f;  // emissive + material ambient x object ambient
        expectColour(screenPixel(32, 24), grey * f + (1.0f - f), grey * f, grey * f, 2, "fogged face");
    }
    box.fog.mode = 0;
    render();
    expectColour(screenPixel(32, 24), 0.6f, 0.6f, 0.6f, 2, "fog off");
}

// Two overlapping translucent boxes blended by the constant factor 127/255,
// added nearest first so that only the sort can put the far one first.
TEST_F(SceneFixture, TranslucentObjectsBlendBackToFront)
{
    gs->device->clear(platform::clearTarget | platform::clearZBuffer, nullptr, 0xFF000000, 1.0f, 0);
    FrameObject& far = add(scene3d::makeBox(2, 2, 0.2f));
    FrameObject& near = add(scene3d::makeBox(2, 2, 0.2f));
    far.position.z = 2.0f;
    near.position.z = -2.0f;
    paint(far, 0, 1, 0);
    paint(near, 1, 0, 0);
    // Opaque and nearer than both, but off to the side: drawn in the first pass.
    FrameObject& opaque = add(scene3d::makeBox(1, 1, 1));
    opaque.position = {-1.2f, 0.0f, -4.0f};
    paint(opaque, 0, 0, 1);
    for (FrameObject* f : {&far, &near}) {
        f->srcBlend = 14;  // blend factor
        f->dstBlend = 15;  // inverse blend factor
        f->blendAlpha = 0.5f;
    }
    render();
    const float k = 127.0f / 255.0f;
    float green = k * (1.0f - k);  // the far box over black, then under the near one
    expectColour(screenPixel(32, 24), k, green, 0.0f, 2, "overlap");
    EXPECT_EQ(screenPixel(12, 24) & 0x00FFFFFF, 0x0000FFu) << "the opaque box";
}

// A flat box turned towards the camera covers the same pixels from any side;
// without the flag it shrinks to a sliver when seen edge-on.
TEST_F(SceneFixture, BillboardFacesTheCameraFromAnyAngle)
{
    FrameObject& board = add(scene3d::makeBox(4, 4, 0.01f));
    paint(board, 1, 1, 1);
    board.billboard = true;
    board.rotationDegrees = {30.0f, 50.0f, 0.0f};  // dropped for billboards
    auto litFrom = [&](float angleDegrees, float height) {
        float a = angleDegrees * 0.017453292f;
        scene().camera.eye = {8.0f * std::sin(a), height, -8.0f * std::cos(a)};
        scene().camera.changed = true;
        EXPECT_TRUE(graphics2d::clearImage(*gs, *gs->screenImage, 0, 0, 0, 0, false));
        render();
        return pixels(*gs->screenImage);
    };
    std::vector<uint32_t> front = litFrom(0, 0);
    int frontCount = countLit(front);
    ASSERT_GT(frontCount, 100);
    for (float angle : {60.0f, 90.0f, 135.0f, 180.0f, 250.0f}) {
        SCOPED_TRACE(angle);
        std::vector<uint32_t> seen = litFrom(angle, 0);
        EXPECT_NEAR(countLit(seen), frontCount, frontCount / 50 + 2);
        expectColour(seen[24 * screenWidth + 32], 1, 1, 1, 1, "centre");
    }
    // Raised by 3, the eye is farther away: the area shrinks with the square of the distance.
    float farther = 64.0f / (64.0f + 9.0f);
    EXPECT_NEAR(countLit(litFrom(40, 3)), frontCount * farther, frontCount / 10);
    board.billboard = false;
    board.rotationDegrees = glm::vec3(0.0f);
    EXPECT_LT(countLit(litFrom(90, 0)), frontCount / 4) << "an ordinary flat box seen edge-on";
}

// A frame drawn after a clear is drawn over the cleared depth: where an
// object stood the frame before, the wall behind it shows again.
TEST_F(SceneFixture, ClearingTheScreenClearsTheDepthTheScenesAreDrawnWith)
{
    FrameObject& wall = add(scene3d::makeBox(20, 20, 1));
    wall.position = {0.0f, 0.0f, 5.0f};
    paint(wall, 0, 0, 1);
    FrameObject& box = add(scene3d::makeBox(1, 1, 1));
    paint(box, 1, 0, 0);
    for (float x : {-1.5f, 1.5f}) {
        box.position = {x, 0.0f, 0.0f};
        ASSERT_TRUE(graphics2d::clearImage(*gs, *gs->screenImage, 0, 0, 0, 0, false));
        render();
    }
    expectColour(screenPixel(screenWidth / 2 + 9, screenHeight / 2), 1, 0, 0, 2, "the box where it stands");
    expectColour(screenPixel(screenWidth / 2 - 9, screenHeight / 2), 0, 0, 1, 2, "the wall where the box stood");
}

// Transforms that are no numbers, a degenerate camera and a zero-size
// viewport draw nothing sensible but never stop the render.
TEST_F(SceneFixture, HostileTransformsAndCamerasRenderWithoutHarm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    FrameObject& good = add(scene3d::makeBox(2, 2, 2));
    paint(good, 1, 1, 1);
    FrameObject& bad = add(scene3d::makeSphere(1, 8, 8));
    bad.position = {nan, 0, 0};
    bad.rotationAuto = {inf, 0, 0};
    FrameObject& stretched = add(scene3d::makeSphere(1, 8, 8));
    stretched.scale = {inf, -inf, 0};
    bad.billboard = true;
    gs->viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i)
        render();
    expectColour(screenPixel(32, 24), 1, 1, 1, 1, "the sound box is still drawn");
    scene().camera.eye = scene().camera.lookAt;  // looking nowhere
    scene().camera.fovDegrees = 0.0f;
    scene().camera.changed = true;
    render();
}

}  // namespace
}  // namespace rendertest
