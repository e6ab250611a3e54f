// A headless graphics system with a 3D scene, set up in shader mode or with
// effects off, and helpers to build small scenes and read the screen.
#pragma once

#include <cmath>

#include "graphics2d/graphics_test_support.h"
#include "render3d/scene_render.h"
#include "scene3d/primitives.h"
#include "scene3d/scene.h"

namespace rendertest {

using namespace gfxtest;
using scene3d::FrameObject;

constexpr int screenWidth = 64, screenHeight = 48;

class SceneFixture : public GraphicsFixture {
protected:
    void SetUp() override { setUp(true); }

    void setUp(bool shaders)
    {
        window = platform::createSdlWindow({true});
        ASSERT_NE(window, nullptr);
        gs = std::make_unique<GraphicsSystem>(handles, frames, window.get());
        gs->scene = scene3d::createScene(handles);
        ASSERT_EQ(setupDisplay(*gs, {screenWidth, screenHeight, 32, 1, shaders ? 0 : 1}), SetupStatus::Ready);
    }

    scene3d::Scene& scene() { return *gs->scene; }

    // A mesh object added under `parent` (0 = the root).
    FrameObject& add(std::shared_ptr<scene3d::Mesh> mesh, uint32_t parent = 0)
    {
        uint32_t value = scene3d::makeMeshObject(scene(), std::move(mesh));
        scene3d::ObjectHandle* node = scene3d::findObject(scene(), value);
        EXPECT_TRUE(scene3d::attachObject(scene(), *node, *scene3d::findFrame(scene(), parent)));
        return *node->frame;
    }

    // Colours that are exactly the material's emissive colour: no lights,
    // black ambient, opaque (the material's ambient alpha saturates it).
    static void paint(FrameObject& f, float r, float g, float b)
    {
        f.material->emissive = {r, g, b, 0.0f};
    }

    void render(uint32_t frame = 0, uint32_t target = 0)
    {
        ASSERT_EQ(render3d::renderScene(*gs, frame, target, 1000), render3d::RenderStatus::Done);
    }

    uint32_t screenPixel(int x, int y)
    {
        std::vector<uint32_t> argb = pixels(*gs->screenImage);
        return argb[size_t(y) * screenWidth + size_t(x)];
    }

    int countLit(const std::vector<uint32_t>& argb)
    {
        int n = 0;
        for (uint32_t p : argb)
            n += (p & 0x00FFFFFF) != 0;
        return n;
    }
};

inline int channel(uint32_t argb, int shift) { return int(argb >> shift & 0xFF); }

// Expects the RGB of `argb` within `tolerance` of (r, g, b) in 0..1.
inline void expectColour(uint32_t argb, float r, float g, float b, int tolerance, const std::string& what)
{
    auto byte = [](float c) { return int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
    EXPECT_NEAR(channel(argb, 16), byte(r), tolerance) << what << " red of " << hex(argb);
    EXPECT_NEAR(channel(argb, 8), byte(g), tolerance) << what << " green of " << hex(argb);
    EXPECT_NEAR(channel(argb, 0), byte(b), tolerance) << what << " blue of " << hex(argb);
}

}  // namespace rendertest
