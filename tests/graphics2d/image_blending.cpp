// How a copied picture meets the destination: blend factor pairs as programs
// set them, the image's colour, and the alpha test.
#include <cstdlib>

#include "graphics2d/image_copy.h"
#include "graphics_test_support.h"

namespace gfxtest {
namespace {

bool near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 1)
            return false;
    return true;
}

class ImageBlending : public GraphicsFixture {
protected:
    // Copies a 4 x 4 source of one colour over a 4 x 4 destination of another
    // and returns the destination's pixel.
    uint32_t blendOnce(uint32_t sourceArgb, uint32_t destArgb, int32_t srcFactor, int32_t dstFactor,
                       uint32_t modulate = 0xFFFFFFFF, bool alphaTest = false)
    {
        ChrImage& source = makeImage(4, 4);
        ChrImage& destination = makeImage(4, 4);
        fill(source, [&](int, int) { return sourceArgb; });
        fill(destination, [&](int, int) { return destArgb; });
        EXPECT_TRUE(setImageBlend(source, srcFactor, dstFactor));
        source.modulate = modulate;
        source.alphaTest = alphaTest;
        EXPECT_EQ(copyImage(*gs, CopyVariant::CopyF, source, destination, {0, 1.0f}), CopyStatus::Drawn);
        uint32_t result = pixels(destination)[5];
        releaseChrImage(*gs, &source);
        releaseChrImage(*gs, &destination);
        return result;
    }
};

TEST_F(ImageBlending, FactorPairsAsProgramsSetThem)
{
    const uint32_t source = 0x40C86400;  // alpha 64, red 200, green 100, blue 0
    const uint32_t dest = 0x60285078;    // alpha 96, red 40, green 80, blue 120
    struct BlendCase {
        const char* what;
        int32_t src, dst;
        uint32_t expected;
    };
    const BlendCase cases[] = {
        {"(-1, -1): one and zero, an opaque copy that writes alpha too", -1, -1, 0x40C86400},
        {"the default pair: source alpha, inverse source alpha", 4, 5, 0x5850555A},
        {"one, one: additive", 1, 1, 0xA0F0B478},
        {"zero, source colour: multiply", 0, 2, 0x181F1F00},
        {"destination colour, one", 8, 1, 0x78476F78},
        {"both source alpha overrides the destination factor", 11, 0, 0x5850555A},
        {"both inverse source alpha", 12, 1, 0x48A05F1E},
        {"source alpha saturated, one", 10, 1, 0xA05A6978},
        {"one, source alpha saturated as the destination factor", 1, 10, 0xA0D2781E},
        {"blend factor and its inverse (factor white)", 13, 14, 0x40C86400},
        {"destination alpha, inverse destination alpha", 6, 7, 0x5464584B},
        {"inverse source colour, inverse destination colour", 3, 9, 0x6C4D7440},
        {"source colour, inverse source alpha", 2, 5, 0x58BB635A},
    };
    for (const BlendCase& c : cases) {
        uint32_t got = blendOnce(source, dest, c.src, c.dst);
        EXPECT_TRUE(near(got, c.expected)) << c.what << ": " << hex(got) << ", expected " << hex(c.expected);
    }
}

TEST_F(ImageBlending, ImageColourMultipliesColourAndAlpha)
{
    // Colour (128, 255, 128, 255): alpha and green halved before blending.
    uint32_t got = blendOnce(0x40C86400, 0x60285078, 4, 5, 0x80FF80FF);
    EXPECT_TRUE(near(got, 0x583C4C69)) << hex(got);
}

TEST_F(ImageBlending, AlphaTestSkipsOnlyFullyTransparentPixels)
{
    // Additive blending adds a transparent pixel's colour unless the test skips it.
    EXPECT_TRUE(near(blendOnce(0x00640000, 0xFF102030, 1, 1), 0xFF742030));
    EXPECT_EQ(blendOnce(0x00640000, 0xFF102030, 1, 1, 0xFFFFFFFF, true), 0xFF102030u);
    EXPECT_TRUE(near(blendOnce(0x01640000, 0xFF102030, 1, 1, 0xFFFFFFFF, true), 0xFF742030));
    // The test looks at alpha after the image's colour: alpha 1 times 0.5 is 0.
    EXPECT_EQ(blendOnce(0x01640000, 0xFF102030, 1, 1, 0x80FFFFFF, true), 0xFF102030u);
}

TEST_F(ImageBlending, FactorsOutOfRangeAreRefusedAfterTheSourceChanged)
{
    ChrImage& image = makeImage(2, 2);
    EXPECT_FALSE(setImageBlend(image, 15, 0));
    EXPECT_EQ(image.srcBlend, blendSrcAlpha);
    EXPECT_FALSE(setImageBlend(image, 0, -2));
    EXPECT_EQ(image.srcBlend, blendZero);
    EXPECT_EQ(image.dstBlend, blendInvSrcAlpha);
    EXPECT_TRUE(setImageBlend(image, -1, -1));
    EXPECT_EQ(image.srcBlend, blendOne);
    EXPECT_EQ(image.dstBlend, blendZero);
}

}  // namespace
}  // namespace gfxtest
