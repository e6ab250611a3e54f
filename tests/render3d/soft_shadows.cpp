// Soft shadows: a caster's shadow darkens the receivers below it by the
// shadow colour's strength and leaves every other object, and the lit parts
// of the receivers, as they were.
#include <glm/matrix.hpp>

#include "graphics2d/image_copy.h"
#include "render3d/soft_shadows.h"
#include "render_support.h"

namespace rendertest {
namespace {

using scene3d::LightKind;

class SoftShadows : public SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        scene3d::Camera& camera = scene().camera;
        camera.eye = {0.0f, 12.0f, -16.0f};
        camera.changed = true;
    }

    void shadowLight(glm::vec3 direction, float strength)
    {
        uint32_t value = scene3d::makeLight(scene(), LightKind::Shadow, 0.0f, 0.0f, 0.0f, strength);
        scene3d::ObjectHandle* node = scene3d::findObject(scene(), value);
        ASSERT_TRUE(scene3d::attachObject(scene(), *node, scene().root));
        scene3d::setLightDirection(*node->light, direction);
    }

    // The screen pixel where world point p shows, as of the last render.
    uint32_t pixelAt(glm::vec3 p)
    {
        glm::vec4 clip = scene().camera.viewProjection * glm::vec4(p, 1.0f);
        int x = int((clip.x / clip.w + 1.0f) * 0.5f * screenWidth);
        int y = int((1.0f - clip.y / clip.w) * 0.5f * screenHeight);
        return screenPixel(x, y);
    }

    void clearAndRender()
    {
        // G@CHRCLEAR's work, shadow targets included.
        ASSERT_TRUE(graphics2d::clearImage(*gs, *gs->screenImage, 0, 0, 0, 0, false));
        render();
    }
};

// A cube held above two slabs: the left slab receives shadows, the right one
// does not; the light shines straight down.
TEST_F(SoftShadows, AShadowDarkensOnlyTheReceivingObject)
{
    FrameObject& receiver = add(scene3d::makeBox(6, 0.2f, 12));
    receiver.position = {-3.0f, 0.0f, 0.0f};
    receiver.shadowMode = 2;
    paint(receiver, 0.8f, 0.8f, 0.8f);
    FrameObject& other = add(scene3d::makeBox(6, 0.2f, 12));
    other.position = {3.0f, 0.0f, 0.0f};
    paint(other, 0.6f, 0.6f, 0.6f);
    FrameObject& caster = add(scene3d::makeBox(4, 4, 4));
    caster.position = {0.0f, 4.0f, 0.0f};
    caster.shadowMode = 1;
    paint(caster, 1.0f, 0.0f, 0.0f);

    const glm::vec3 shadowed{-1.0f, 0.1f, 0.0f}, beside{1.0f, 0.1f, 0.0f}, lit{-4.0f, 0.1f, 3.0f};
    const glm::vec3 onCaster{0.0f, 6.0f, 0.0f};
    shadowLight({0.0f, -1.0f, 0.0f}, 0.5f);
    clearAndRender();
    expectColour(pixelAt(shadowed), 0.4f, 0.4f, 0.4f, 3, "receiver under the cube");
    expectColour(pixelAt(lit), 0.8f, 0.8f, 0.8f, 2, "receiver in the light");
    expectColour(pixelAt(beside), 0.6f, 0.6f, 0.6f, 2, "non-receiver under the cube");
    expectColour(pixelAt(onCaster), 1.0f, 0.0f, 0.0f, 2, "the caster itself");

    // Without casters the map holds nothing but the cleared depth.
    caster.shadowMode = 0;
    clearAndRender();
    expectColour(pixelAt(shadowed), 0.8f, 0.8f, 0.8f, 2, "receiver once the cube casts no shadow");
}

// The map's view takes in the whole part of the camera's frustum it is
// fitted to, whatever the light's direction, and stays finite when the
// light shines along the line of sight.
TEST(LightSpaceMatrix, FitsTheNearerFrustumIntoTheMap)
{
    scene3d::Camera camera;
    camera.eye = {3.0f, 12.0f, -16.0f};
    camera.lookAt = {0.0f, 1.0f, 2.0f};
    const float aspect = 4.0f / 3.0f;
    scene3d::updateCamera(camera, aspect);
    const glm::vec3 lights[] = {{0.0f, -1.0f, 0.0f}, {-1.0f, -1.0f, 1.0f}, {0.3f, -1.0f, -0.2f}, {1.0f, -0.2f, 0.0f}};
    glm::mat4 viewToWorld = glm::inverse(camera.view);
    float t = std::tan(camera.fovDegrees * scene3d::radiansPerDegree / 2.0f);
    for (glm::vec3 l : lights) {
        SCOPED_TRACE("light " + std::to_string(l.x) + ", " + std::to_string(l.y) + ", " + std::to_string(l.z));
        glm::mat4 m = render3d::lightSpaceMatrix(camera, aspect, l);
        glm::vec3 low(1e9f), high(-1e9f);
        for (float z : {10.0f, camera.nearPlane + 123.0f})
            for (float sx : {-1.0f, 1.0f})
                for (float sy : {-1.0f, 1.0f}) {
                    glm::vec4 world = viewToWorld * glm::vec4(sx * aspect * t * z, sy * t * z, z, 1.0f);
                    glm::vec4 q = m * (world / world.w);
                    glm::vec3 p = glm::vec3(q) / q.w;
                    low = glm::min(low, p);
                    high = glm::max(high, p);
                }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(low[i], i == 2 ? 0.0f : -1.0f, 1e-3f) << "axis " << i;
            EXPECT_NEAR(high[i], 1.0f, 1e-3f) << "axis " << i;
        }
    }
    glm::mat4 along = render3d::lightSpaceMatrix(camera, aspect, camera.lookAt - camera.eye);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_TRUE(std::isfinite(along[c][r])) << "light along the line of sight";
}

}  // namespace
}  // namespace rendertest
