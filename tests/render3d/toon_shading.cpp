// Toon shading: the colour stepped by the ramp the object chose, sampled at
// the toon light's angle, and the outline ring of the set colour and size.
#include <glm/trigonometric.hpp>

#include "render_support.h"
#include "scene3d/light_choice.h"

namespace rendertest {
namespace {

using scene3d::LightKind;

class ToonShading : public SceneFixture {
protected:
    scene3d::LightObject& toonLight()
    {
        uint32_t value = scene3d::makeLight(scene(), LightKind::Toon, 1.0f, 1.0f, 1.0f, 1.0f);
        scene3d::ObjectHandle* node = scene3d::findObject(scene(), value);
        EXPECT_TRUE(scene3d::attachObject(scene(), *node, scene().root));
        return *node->light;
    }
};

// The box's -z face; the toon light is turned so that the ramp is read at u.
TEST_F(ToonShading, TheRampStepsTheToonLitColour)
{
    struct RampCase {
        int toonType;
        float u;
        int grey;  // the ramp's value around column u x 256
    };
    const RampCase cases[] = {
        {0, 0.04f, 128}, {0, 0.15f, 192}, {0, 0.5f, 255}, {1, 0.04f, 178},
        {1, 0.15f, 242}, {2, 0.1f, 192},  {2, 0.5f, 255},
    };
    FrameObject& box = add(scene3d::makeBox(2, 2, 2));
    box.shade = 4;
    box.toonOutline = 0.0f;
    scene3d::LightObject& light = toonLight();
    for (const RampCase& c : cases) {
        SCOPED_TRACE("ramp " + std::to_string(c.toonType) + " at " + std::to_string(c.u));
        box.toonType = c.toonType;
        scene3d::setLightDirection(light, {std::sqrt(1.0f - c.u * c.u), 0.0f, c.u});
        render();
        // white material: the toon light's diffuse u, plus emissive 0.1, times the ramp
        float lit = (c.u + 0.1f) * float(c.grey) / 255.0f;
        expectColour(screenPixel(32, 24), lit, lit, lit, 2, "toon face");
    }
    box.shade = 0;
    render();
    expectColour(screenPixel(32, 24), 0.1f, 0.1f, 0.1f, 2, "without toon shading the toon light does nothing");
}

// A red ring around a toon sphere: its width on the centre row is the
// projected normal x size x 50 at the silhouette.
TEST_F(ToonShading, TheOutlineRingHasTheSetColourAndSize)
{
    FrameObject& sphere = add(scene3d::makeSphere(1.0f, 32, 32));
    sphere.shade = 4;
    sphere.toonColour = 0xFFFF0000u;
    toonLight();
    auto redRun = [&](float size, float blendAlpha, int32_t shade) {
        sphere.toonOutline = size;
        sphere.blendAlpha = blendAlpha;
        sphere.shade = shade;
        gs->device->clear(platform::clearTarget | platform::clearZBuffer, nullptr, 0, 1.0f, 0);
        render();
        std::vector<uint32_t> row = pixels(*gs->screenImage);
        int red = 0;
        for (int x = 0; x < screenWidth; ++x)
            red += (row[24 * screenWidth + size_t(x)] & 0x00FFFFFF) == 0xFF0000;
        return red;
    };
    const float size = 0.02f;
    // Silhouette of a unit sphere seen from 8: w = 8 - 1/8, normal x = sqrt(1 - 1/64).
    float projectedX = 1.0f / (4.0f / 3.0f * std::tan(glm::radians(22.5f)));
    float ringPixels = std::sqrt(1.0f - 1.0f / 64.0f) * projectedX * size * 50.0f / 7.875f * screenWidth / 2.0f;
    EXPECT_NEAR(redRun(size, 1.0f, 4), 2.0f * ringPixels, 3.0f) << "both sides of the centre row";
    EXPECT_EQ(redRun(0.0f, 1.0f, 4), 0) << "outline size 0";
    EXPECT_EQ(redRun(size, 0.9f, 4), 0) << "translucent toon objects have no outline";
    EXPECT_EQ(redRun(size, 1.0f, 0), 0) << "not toon shaded";
}

}  // namespace
}  // namespace rendertest
