// Where copies put which source pixels: every variant, mirrors, reversed
// rectangles, scaling, rotation and depth, checked pixel by pixel on the real
// device.
#include <climits>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "graphics2d/image_copy.h"
#include "graphics_test_support.h"

namespace gfxtest {
namespace {

using Source = std::optional<std::pair<int, int>>;

// One copy and the picture it must leave. The test loop stores the two rectangles in the images,
// runs the copy with params, then asks shows about every destination pixel.
struct CopyCase {
    const char* what;
    CopyVariant variant;
    // Right and bottom are the last pixels included, so a 32-pixel side runs from 0 to 31.
    // Reversed corners are allowed and have a meaning of their own in the cases below.
    ImageRect sourceRect;
    // How much of this counts depends on the variant: Copy and Copy2 stretch onto all four edges,
    // the F variants take left and top as the position, and the C variants get their centre from
    // params, so their cases leave it empty.
    ImageRect destRect;
    // The values stand in the order mirror, scale, angle in degrees, depth, centre x, centre y.
    CopyParams params;
    std::function<Source(int x, int y)> shows;  // the source pixel expected at (x, y); none = untouched
};

// Inside [x0, x1] x [y0, y1]: the source pixel fn gives, else untouched.
std::function<Source(int, int)> area(int x0, int y0, int x1, int y1, std::function<std::pair<int, int>(int, int)> fn)
{
    // Captures by value, since the returned function is called long after area's own parameters
    // are gone. Both bounds are inclusive: 100 to 131 is 32 pixels.
    return [=](int x, int y) -> Source {
        if (x < x0 || x > x1 || y < y0 || y > y1)
            return std::nullopt;
        return fn(x, y);
    };
}

// Adds nothing to the base fixture; it gives these tests their own suite name.
class ImageCopyGeometry : public GraphicsFixture {};

TEST_F(ImageCopyGeometry, VariantsMirrorsScalesAndRotations)
{
    ChrImage& source = makeImage(32, 32);
    // The pattern gives each of the 32 columns its own red (1 to 218) and each row its own green
    // (1 to 156), so a pixel taken from the wrong place shows up, and none equals the black
    // background.
    fill(source, patternAt);
    const ImageRect full{0, 0, 31, 31};
    // Each lambda maps a destination pixel back to its source pixel. At double size, x / 2 makes
    // destination columns 0 and 1 both show source column 0. For the 90 degree turn, (131, 50)
    // gives source (0, 0) and (100, 50) gives source (0, 31), so the old left column runs along
    // the top.
    const CopyCase cases[] = {
        // 32 x 32 at (100, 50): x 99.5 .. 132 and y 49.5 .. 82 cover pixels 100..131 and 50..81.
        {"F at the rectangle's corner, 1:1", CopyVariant::CopyF, full, {100, 50, 0, 0}, {0, 1.0f},
         area(100, 50, 131, 81, [](int x, int y) { return std::pair(x - 100, y - 50); })},
        {"F with scale 0 acts as 1", CopyVariant::CopyF, full, {100, 50, 0, 0}, {0, 0.0f},
         area(100, 50, 131, 81, [](int x, int y) { return std::pair(x - 100, y - 50); })},
        {"F with a negative scale acts as 1", CopyVariant::CopyF, full, {100, 50, 0, 0}, {0, -2.0f},
         area(100, 50, 131, 81, [](int x, int y) { return std::pair(x - 100, y - 50); })},
        {"F2 draws as F", CopyVariant::CopyF2, full, {100, 50, 0, 0}, {0, 1.0f, 0.0f, 0.5f},
         area(100, 50, 131, 81, [](int x, int y) { return std::pair(x - 100, y - 50); })},
        // A reversed source reverses the derived destination too: unmirrored,
        // ending at the destination's left edge (x 68.5 .. 101).
        {"F with a reversed source", CopyVariant::CopyF, {31, 0, 0, 31}, {100, 50, 0, 0}, {0, 1.0f},
         area(69, 50, 100, 81, [](int x, int y) { return std::pair(x - 69, y - 50); })},
        {"stretched onto the destination rectangle", CopyVariant::Copy, full, {0, 0, 63, 63}, {0, 1.0f},
         area(0, 0, 63, 63, [](int x, int y) { return std::pair(x / 2, y / 2); })},
        {"Copy2 stretches as Copy", CopyVariant::Copy2, full, {0, 0, 63, 63}, {0, 1.0f, 0.0f, 0.25f},
         area(0, 0, 63, 63, [](int x, int y) { return std::pair(x / 2, y / 2); })},
        {"mirror 1 upside down", CopyVariant::Copy, full, {10, 10, 41, 41}, {1, 1.0f},
         area(10, 10, 41, 41, [](int x, int y) { return std::pair(x - 10, 31 - (y - 10)); })},
        {"mirror 2 left-right", CopyVariant::Copy, full, {10, 10, 41, 41}, {2, 1.0f},
         area(10, 10, 41, 41, [](int x, int y) { return std::pair(31 - (x - 10), y - 10); })},
        {"mirror 3 both", CopyVariant::Copy, full, {10, 10, 41, 41}, {3, 1.0f},
         area(10, 10, 41, 41, [](int x, int y) { return std::pair(31 - (x - 10), 31 - (y - 10)); })},
        {"a reversed source rectangle mirrors like mirror 2", CopyVariant::Copy, {31, 0, 0, 31}, {10, 10, 41, 41},
         {0, 1.0f}, area(10, 10, 41, 41, [](int x, int y) { return std::pair(31 - (x - 10), y - 10); })},
        {"a reversed source with mirror 2 cancels", CopyVariant::Copy, {31, 0, 0, 31}, {10, 10, 41, 41}, {2, 1.0f},
         area(10, 10, 41, 41, [](int x, int y) { return std::pair(x - 10, y - 10); })},
        {"a reversed destination rectangle mirrors upside down", CopyVariant::Copy, full, {10, 41, 41, 10},
         {0, 1.0f}, area(10, 10, 41, 41, [](int x, int y) { return std::pair(x - 10, 31 - (y - 10)); })},
        // Centred on (80, 50): unscaled 65..96; doubled about the centre, 49..112.
        {"C doubles about its centre", CopyVariant::CopyC, full, {}, {0, 2.0f, 0.0f, 0.0f, 80, 50},
         area(49, 19, 112, 82, [](int x, int y) { return std::pair((x - 49) / 2, (y - 19) / 2); })},
        {"C2 doubles right and down from its corner", CopyVariant::CopyC2, full, {}, {0, 2.0f, 0.0f, 0.0f, 80, 50},
         area(65, 35, 128, 98, [](int x, int y) { return std::pair((x - 65) / 2, (y - 35) / 2); })},
        // 90 degrees turns clockwise on the screen: the top row becomes the right column.
        {"F turned by 90 degrees", CopyVariant::CopyF, full, {100, 50, 0, 0}, {0, 1.0f, 90.0f},
         area(100, 50, 131, 81, [](int x, int y) { return std::pair(y - 50, 131 - x); })},
        {"F turned by 180 degrees", CopyVariant::CopyF, full, {100, 50, 0, 0}, {0, 1.0f, 180.0f},
         area(100, 50, 131, 81, [](int x, int y) { return std::pair(131 - x, 81 - y); })},
        {"a source rectangle reaching the width draws nothing", CopyVariant::CopyF, {0, 0, 32, 31}, {10, 10, 0, 0},
         {0, 1.0f}, [](int, int) { return Source(); }},
        {"a negative source rectangle draws nothing", CopyVariant::CopyF, {-1, 0, 31, 31}, {10, 10, 0, 0},
         {0, 1.0f}, [](int, int) { return Source(); }},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new destination for each case keeps earlier pixels and depth values out of the
        // comparison; the source is shared, with only its rectangle changing.
        ChrImage& destination = makeImage(160, 100);
        source.srcRect = c.sourceRect;
        // An image has one srcRect: it selects what is read when the image is the source, and
        // where to draw when it is the destination.
        destination.srcRect = c.destRect;
        CopyStatus status = copyImage(*gs, c.variant, source, destination, c.params);
        // Does not ask for Drawn, because the last two cases have rectangles outside the source
        // and draw nothing. The pixel check tells the two outcomes apart.
        EXPECT_NE(status, CopyStatus::BadMirror);
        expectPixels(
            destination,
            [&](int x, int y) {
                // No source pixel means the copy must have left the opaque black of makeImage in
                // place.
                Source s = c.shows(x, y);
                return s ? patternAt(s->first, s->second) : black;
            },
            c.what);
        releaseChrImage(*gs, &destination);
    }
}

TEST_F(ImageCopyGeometry, BadMirrorDrawsNothingAfterRectangleChecks)
{
    ChrImage& source = makeImage(8, 8);
    ChrImage& destination = makeImage(16, 16);
    fill(source, patternAt);
    // Mirrors 0 to 3 are valid, so 4 and -1 are the nearest values on either side.
    EXPECT_EQ(copyImage(*gs, CopyVariant::CopyF, source, destination, {4, 1.0f}), CopyStatus::BadMirror);
    EXPECT_EQ(copyImage(*gs, CopyVariant::CopyF, source, destination, {-1, 1.0f}), CopyStatus::BadMirror);
    expectPixels(destination, [](int, int) { return black; }, "after bad mirrors");
    // A source rectangle outside the image is skipped before the mirror is looked at.
    source.srcRect = {0, 0, 8, 7};
    // The image's columns end at 7, so a right edge of 8 is one too far. Mirror 9 is bad as well,
    // and Skipped instead of BadMirror shows which check comes first.
    EXPECT_EQ(copyImage(*gs, CopyVariant::CopyF, source, destination, {9, 1.0f}), CopyStatus::Skipped);
}

TEST_F(ImageCopyGeometry, UnusableNumbersDrawNothingHarmful)
{
    ChrImage& source = makeImage(8, 8);
    ChrImage& destination = makeImage(16, 16);
    fill(source, patternAt);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Puts NaN, infinity and a huge finite value in the scale and the angle in turn, and NaN in
    // the depth.
    const CopyParams hostile[] = {
        {0, nan}, {0, inf}, {0, 1e30f}, {0, 1.0f, nan}, {0, 1.0f, inf}, {0, 1.0f, 1e30f}, {0, 1.0f, 0.0f, nan},
    };
    // CopyF2 is used because it takes a depth as well as scale and angle. The returned status is
    // ignored: what matters is that the calls return and that the device still draws properly
    // afterwards.
    for (const CopyParams& p : hostile)
        copyImage(*gs, CopyVariant::CopyF2, source, destination, p);
    // The corners are reversed across and as far apart as possible downwards; neither right minus
    // left nor bottom minus top fits in a signed 32-bit integer. Copy is the variant to try, as it
    // uses all four edges.
    destination.srcRect = {INT32_MAX - 4, INT32_MIN, INT32_MIN, INT32_MAX};
    copyImage(*gs, CopyVariant::Copy, source, destination, {0, 1.0f});
    // The device is still in order: an ordinary copy lands where it should.
    ChrImage& clean = makeImage(16, 16);
    // Drawn on a new image, since the copies above may have left anything in theirs. The 8 x 8
    // source placed at (4, 4) covers pixels 4 to 11 each way.
    clean.srcRect = {4, 4, 0, 0};
    copyImage(*gs, CopyVariant::CopyF, source, clean, {0, 1.0f});
    expectPixels(
        clean, [](int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 12 ? patternAt(x - 4, y - 4) : black; },
        "after hostile copies");
}

TEST_F(ImageCopyGeometry, DepthHidesLaterCopiesFartherAway)
{
    ChrImage& red = makeImage(8, 8);
    ChrImage& green = makeImage(8, 8);
    fill(red, [](int, int) { return 0xFFFF0000u; });
    fill(green, [](int, int) { return 0xFF00FF00u; });
    ChrImage& destination = makeImage(24, 24);
    destination.srcRect = {4, 4, 0, 0};
    copyImage(*gs, CopyVariant::CopyF2, red, destination, {0, 1.0f, 0.0f, 0.25f});
    destination.srcRect = {8, 8, 0, 0};
    // Red covers 4 to 11 and green 8 to 15, so they share the square from 8 to 11. Green is drawn
    // later but at 0.5 against red's 0.25, and must lose that square.
    copyImage(*gs, CopyVariant::CopyF2, green, destination, {0, 1.0f, 0.0f, 0.5f});
    auto inside = [](int x, int y, int at) { return x >= at && x < at + 8 && y >= at && y < at + 8; };
    expectPixels(
        destination,
        [&](int x, int y) { return inside(x, y, 4) ? 0xFFFF0000u : inside(x, y, 8) ? 0xFF00FF00u : black; },
        "the farther copy stays behind");
    // Copies without a depth draw at 0.0 and pass the less-or-equal test.
    copyImage(*gs, CopyVariant::CopyF, green, destination, {0, 1.0f});
    expectPixels(
        destination,
        [&](int x, int y) { return inside(x, y, 8) ? 0xFF00FF00u : inside(x, y, 4) ? 0xFFFF0000u : black; },
        "depth 0.0 comes in front");
}

TEST_F(ImageCopyGeometry, ImageCopiedOntoItselfReadsThePictureBeforeTheCopy)
{
    ChrImage& image = makeImage(16, 16);
    fill(image, patternAt);
    // The top-left quarter, centred on (11, 3): onto the top-right quarter.
    image.srcRect = {0, 0, 7, 7};
    // CopyC is needed because source and destination share one srcRect here: CopyF would take its
    // position from the same rectangle and land back on the quarter it reads. Centred on (11, 3),
    // the 8 x 8 piece covers x 8 to 15 and y 0 to 7.
    EXPECT_EQ(copyImage(*gs, CopyVariant::CopyC, image, image, {0, 1.0f, 0.0f, 0.0f, 11, 3}), CopyStatus::Drawn);
    // Checks the other three quarters too, so a copy that lost the rest of the picture while
    // reading and writing one image would fail.
    expectPixels(
        image, [](int x, int y) { return (x >= 8 && y < 8) ? patternAt(x - 8, y) : patternAt(x, y); },
        "top-left quarter repeated to its right");
}

}  // namespace
}  // namespace gfxtest
