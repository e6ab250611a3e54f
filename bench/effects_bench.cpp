// What the image effects cost on the real device (headless: Mesa's software
// rasteriser) for a 640 x 480 image: G@CHREFBLUR's and G@CHREFMONO's work
// through the subsystem functions, against a plain opaque copy of the same
// image onto another one in the same run. Every iteration ends with a
// read-back of one pixel of the result, so the card's work is counted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics2d/chr_image.h"
#include "graphics2d/graphics_system.h"
#include "graphics2d/image_copy.h"
#include "graphics2d/image_effects.h"
#include "platform/window/window.h"
#include "app/player.h"

namespace {

using namespace graphics2d;

constexpr int imageWidth = 640, imageHeight = 480;

// The player's graphics system on a headless window with one 640 x 480
// image full of a pattern, and a second image to copy into.
struct Graphics {
    vm::HandleTable handles;
    vm::PresentedFrames frames;
    std::unique_ptr<platform::Window> window = platform::createSdlWindow({true});
    std::unique_ptr<GraphicsSystem> gs;
    ChrImage* image = nullptr;
    ChrImage* other = nullptr;

    Graphics()
    {
        gs = std::make_unique<GraphicsSystem>(handles, frames, window.get());
        if (setupDisplay(*gs, {imageWidth, imageHeight, 32, 1, 0}) != SetupStatus::Ready ||
            makeChrImage(*gs, imageWidth, imageHeight, false, image) != ImageStatus::Done ||
            makeChrImage(*gs, imageWidth, imageHeight, false, other) != ImageStatus::Done)
            std::abort();
        std::vector<uint32_t> argb;
        for (int y = 0; y < imageHeight; ++y)
            for (int x = 0; x < imageWidth; ++x)
                argb.push_back(0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255));
        gs->device->writeTexture(image->currentTexture()->texture, {0, 0, imageWidth, imageHeight}, argb.data(),
                                 imageWidth * 4);
        setImageBlend(*image, -1, -1);
    }
    ~Graphics() { gs.reset(); }

    void finish(const ChrImage& of)
    {
        std::vector<uint32_t> pixel;
        gs->device->readTexture(of.currentTexture()->texture, {0, 0, 1, 1}, pixel);
    }
};

void BM_ChrEfBlur(benchmark::State& state)
{
    Graphics g;
    imageBlur(*g.gs, *g.image, 0.5f, false);  // makes the partner and blur textures, as the first call does
    g.finish(*g.image);
    for (auto _ : state) {
        imageBlur(*g.gs, *g.image, 0.5f, false);
        g.finish(*g.image);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChrEfBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChrEfMono(benchmark::State& state)
{
    Graphics g;
    imageMono(*g.gs, *g.image, 0.5f, 1.0f, 0.5f, 0.25f);
    g.finish(*g.image);
    for (auto _ : state) {
        imageMono(*g.gs, *g.image, 0.5f, 1.0f, 0.5f, 0.25f);
        g.finish(*g.image);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChrEfMono)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the whole image copied 1:1 onto another image of its size.
void BM_PlainFullImageCopy(benchmark::State& state)
{
    Graphics g;
    copyImage(*g.gs, CopyVariant::CopyF, *g.image, *g.other, {0, 1.0f});
    g.finish(*g.other);
    for (auto _ : state) {
        copyImage(*g.gs, CopyVariant::CopyF, *g.image, *g.other, {0, 1.0f});
        g.finish(*g.other);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainFullImageCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
