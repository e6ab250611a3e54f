// What G@FLIP presents and what the test contract reads back: the screen
// image through the flip quad onto a back buffer that keeps its first size,
// whatever the window does later.
#include "graphics_test_support.h"

namespace gfxtest {
namespace {

class PresentedFrame : public GraphicsFixture {
protected:
    uint32_t presentedAt(const vm::Picture& p, int x, int y)
    {
        const uint8_t* px = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
        return uint32_t(px[3]) << 24 | uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    }
};

TEST_F(PresentedFrame, WindowGrowsTheBackBufferStaysAndTheAreaFollows)
{
    ChrImage& screen = *gs->screenImage;
    fill(screen, [](int x, int y) { return patternAt(x, y) & 0x00FFFFFFu; });  // alpha 0 does not show
    gs->display->setClientSize(128, 96);
    flipScreen(*gs);
    EXPECT_EQ(frames.count(), 1u);
    EXPECT_EQ(gs->frameCount, 1u);
    EXPECT_EQ(gs->areaWidth, 128);
    EXPECT_EQ(gs->areaHeight, 96);
    EXPECT_EQ(gs->setupWidth, 64);

    frames.captureLast();
    ASSERT_TRUE(frames.captured());
    const vm::Picture& shown = frames.last();
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(shown.height, 48);
    // The flip quad ends half a pixel beyond the picture, so with point
    // sampling every presented pixel but the first column and row shows the
    // screen pixel up and to the left of it. Multisampling dims the first
    // column and row, which the quad's edge crosses; they are not compared.
    for (int y = 1; y < 48; ++y)
        for (int x = 1; x < 64; ++x)
            ASSERT_EQ(presentedAt(shown, x, y), patternAt(x - 1, y - 1)) << "at " << x << ", " << y;
}

TEST_F(PresentedFrame, FullScreenAreaIsNotTakenFromTheWindow)
{
    ASSERT_EQ(setupDisplay(*gs, {64, 48, 32, 0, 1}), SetupStatus::Ready);
    EXPECT_EQ(gs->windowMode, windowModeFullScreen);
    EXPECT_TRUE(gs->display->fullScreen());
    flipScreen(*gs);
    EXPECT_EQ(gs->areaWidth, 64);
    EXPECT_EQ(gs->areaHeight, 48);
    // A framed style brings the window back.
    setWindowStyle(*gs, platform::windowStyle::caption | platform::windowStyle::thickFrame);
    EXPECT_FALSE(gs->display->fullScreen());
}

TEST_F(PresentedFrame, BadWindowModeIsStoredButRefused)
{
    EXPECT_EQ(setupDisplay(*gs, {32, 32, 32, 2, 1}), SetupStatus::BadWindowMode);
    EXPECT_EQ(gs->windowMode, 2);
    EXPECT_EQ(gs->setupWidth, 32);
}

}  // namespace
}  // namespace gfxtest
