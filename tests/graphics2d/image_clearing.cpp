// G@CHRCLEAR and G@CHRCLEARRECT: what is cleared, to what, and the depth-only mode.
#include "graphics2d/image_copy.h"
#include "graphics_test_support.h"

namespace gfxtest {
namespace {

// Each test gets its own window, device and graphics system from the base fixture, so no colour or
// depth carries over from one test to the next.
class ImageClearing : public GraphicsFixture {};

TEST_F(ImageClearing, WholeImageAndRectangleWithExclusiveRightAndBottom)
{
    struct ClearCase {
        const char* what;
        bool rectOnly;
        // Stored in the image's srcRect, which clearImage reads when rectOnly is set. The first
        // case sets (3, 3, 5, 5) without rectOnly and still expects all 20 x 16 pixels cleared.
        // Right and bottom are exclusive here, whereas copies count them in.
        ImageRect rect;
        int32_t r, g, b;
        int x0, y0, x1, y1;  // cleared area, right and bottom exclusive
        // Clears write alpha 0, so even a clear to black would differ from the opaque black of a
        // new image. Values keep their low 8 bits: 0x1FF and -1 give FF, 0x180 gives 80.
        uint32_t colour;
    };
    const ClearCase cases[] = {
        {"whole image, alpha 0", false, {3, 3, 5, 5}, 255, 0, 0, 0, 0, 20, 16, 0x00FF0000},
        {"low 8 bits of each value", false, {}, 0x1FF, -1, 0x180, 0, 0, 20, 16, 0x00FFFF80},
        {"rectangle (0, 0, 9, 9) clears 9 x 9", true, {0, 0, 9, 9}, 0, 0, 255, 0, 0, 9, 9, 0x000000FF},
        {"rectangle reaching past the image is cut", true, {15, 10, 40, 40}, 0, 255, 0, 15, 10, 20, 16, 0x0000FF00},
        {"reversed rectangle clears nothing", true, {9, 9, 0, 0}, 0, 255, 0, 0, 0, 0, 0, 0},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.what);
        ChrImage& image = makeImage(20, 16);
        image.srcRect = c.rect;
        EXPECT_TRUE(clearImage(*gs, image, c.r, c.g, c.b, 0, c.rectOnly));
        expectPixels(
            image,
            [&](int x, int y) { return (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1) ? c.colour : black; },
            c.what);
        releaseChrImage(*gs, &image);
    }
}

TEST_F(ImageClearing, DepthOnlyModeKeepsColourAndLetsFartherCopiesThrough)
{
    ChrImage& sprite = makeImage(4, 4);
    fill(sprite, [](int, int) { return 0xFF00FF00u; });
    ChrImage& image = makeImage(8, 8);
    EXPECT_TRUE(clearImage(*gs, image, 255, 0, 0, 0, false));
    // Green goes in at depth 0.25, so the blue copy at 0.5 that follows is farther away and must
    // fail the depth test.
    copyImage(*gs, CopyVariant::CopyF2, sprite, image, {0, 1.0f, 0.0f, 0.25f});
    fill(sprite, [](int, int) { return 0xFF0000FFu; });
    copyImage(*gs, CopyVariant::CopyF2, sprite, image, {0, 1.0f, 0.0f, 0.5f});
    auto inSprite = [](int x, int y) { return x < 4 && y < 4; };
    expectPixels(image, [&](int x, int y) { return inSprite(x, y) ? 0xFF00FF00u : 0x00FF0000u; }, "depth kept");

    // Mode 1 is given colour 0, 0, 0: if it wrote colour, both the green square and the red
    // background would turn to 0x00000000 and the next check would fail. The blue copy at 0.5 is
    // then repeated unchanged, so its success can come only from the cleared depth.
    EXPECT_TRUE(clearImage(*gs, image, 0, 0, 0, 1, false));
    expectPixels(image, [&](int x, int y) { return inSprite(x, y) ? 0xFF00FF00u : 0x00FF0000u; }, "colour kept");
    copyImage(*gs, CopyVariant::CopyF2, sprite, image, {0, 1.0f, 0.0f, 0.5f});
    expectPixels(image, [&](int x, int y) { return inSprite(x, y) ? 0xFF0000FFu : 0x00FF0000u; }, "depth cleared");
}

TEST_F(ImageClearing, OtherModesAreRefusedAndClearNothing)
{
    ChrImage& image = makeImage(4, 4);
    // 256 has low 8 bits of zero, so it would pass as mode 0 if the mode were cut down the way the
    // colour values are. White makes a wrongly accepted clear show against black.
    for (int32_t mode : {2, -1, 256}) {
        EXPECT_FALSE(clearImage(*gs, image, 255, 255, 255, mode, false)) << mode;
        EXPECT_FALSE(clearImage(*gs, image, 255, 255, 255, mode, true)) << mode;
    }
    expectPixels(image, [](int, int) { return black; }, "untouched");
}

}  // namespace
}  // namespace gfxtest
