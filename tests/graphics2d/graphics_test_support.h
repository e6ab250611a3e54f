// A graphics system on the real OpenGL device (headless, Mesa's software
// rasteriser) for pixel tests, with helpers to fill and read images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics2d/chr_image.h"
#include "graphics2d/graphics_system.h"
#include "platform/window/window.h"
#include "vm/handle_table.h"
#include "vm/run_state.h"

namespace gfxtest {

using namespace graphics2d;

constexpr uint32_t black = 0xFF000000;

inline std::string hex(uint32_t argb)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", argb);
    return text;
}

// A window, a graphics system and a device set up as G@SETUP does it.
class GraphicsFixture : public ::testing::Test {
protected:
    void SetUp() override { setUpDisplay(64, 48); }

    void setUpDisplay(int width, int height)
    {
        window = platform::createSdlWindow({true});
        ASSERT_NE(window, nullptr);
        gs = std::make_unique<GraphicsSystem>(handles, frames, window.get());
        ASSERT_EQ(setupDisplay(*gs, {width, height, 32, 1, 1}), SetupStatus::Ready);
    }

    void TearDown() override
    {
        gs.reset();
        window.reset();
    }

    // An opaque black image of w x h (G@CHRMAKE with transparent 0).
    ChrImage& makeImage(int w, int h, bool transparent = false)
    {
        ChrImage* image = nullptr;
        EXPECT_EQ(makeChrImage(*gs, w, h, transparent, image), ImageStatus::Done);
        return *image;
    }

    // Replaces the image's pixels: fn(x, y) gives 0xAARRGGBB.
    template <class Fn>
    void fill(ChrImage& image, Fn fn)
    {
        std::vector<uint32_t> argb(size_t(image.width) * size_t(image.height));
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                argb[size_t(y) * size_t(image.width) + size_t(x)] = fn(x, y);
        ASSERT_TRUE(gs->device->writeTexture(image.currentTexture()->texture, {0, 0, image.width, image.height},
                                             argb.data(), image.width * 4));
    }

    std::vector<uint32_t> pixels(const ChrImage& image)
    {
        std::vector<uint32_t> argb;
        EXPECT_TRUE(readImagePixels(*gs, image, argb));
        return argb;
    }

    // Compares every pixel of `image` with expected(x, y); reports the first
    // few differences with their coordinates.
    template <class Fn>
    void expectPixels(const ChrImage& image, Fn expected, const std::string& what)
    {
        std::vector<uint32_t> got = pixels(image);
        int shown = 0;
        for (int y = 0; y < image.height && shown < 5; ++y)
            for (int x = 0; x < image.width && shown < 5; ++x) {
                uint32_t want = expected(x, y), have = got[size_t(y) * size_t(image.width) + size_t(x)];
                if (want != have) {
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << hex(have) << ", expected "
                                  << hex(want);
                    ++shown;
                }
            }
    }

    vm::HandleTable handles;
    vm::PresentedFrames frames;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<GraphicsSystem> gs;
};

// A picture whose every pixel tells where it came from.
inline uint32_t patternAt(int x, int y) { return 0xFF000000u | uint32_t(x * 7 + 1) << 16 | uint32_t(y * 5 + 1) << 8 | 0x40u; }

}  // namespace gfxtest
