// Real image files of every readable format decode to the right size, the
// right pixels and the pixel format their files report.
#include <gtest/gtest.h>

#include "formats/image_codec.h"
#include "formats/image_codec_support.h"

namespace {

using namespace formats;

// Coordinates count from the top left, whatever row order the file uses. The colour is 0xAARRGGBB
// with alpha not premultiplied, so a fully clear pixel can still have a colour, as in 0x00FFFFFF.
struct PixelProbe { int x, y; uint32_t argb; };

// One file and what decoding it must give. The pixels come out as 32-bit ARGB for every file,
// while fileFormat records what the file itself held. bitsPerPixel is the number reported for that
// format and not its storage size: the DXT1 row says 32, though DXT1 packs a pixel into 4 bits.
struct FixtureCase {
    const char* file;
    int width, height;
    uint32_t fileFormat;
    int bitsPerPixel;
    int tolerance;  // per channel: lossy formats and decoders round differently
    std::vector<PixelProbe> probes;
};

// Expected pixels were read with other tools (ImageMagick; for files it reads
// wrongly or alters, a few lines of Python over the raw bytes).
const FixtureCase fixtureCases[] = {
    {"bmp24.bmp", 127, 64, d3dfmt::r8g8b8, 24, 0, {{0, 0, 0xFFFF0000}, {126, 63, 0xFF60607E}, {60, 30, 0xFF000000}}},
    {"bmp8_pal.bmp", 127, 64, d3dfmt::p8, 8, 0, {{0, 0, 0xFFFF0000}, {126, 63, 0xFF665566}, {60, 30, 0xFF000000}}},
    {"bmp8_rle.bmp", 127, 64, d3dfmt::p8, 8, 0, {{0, 0, 0xFFFF0000}, {126, 63, 0xFF665566}, {60, 30, 0xFF000000}}},
    {"bmp16_565.bmp", 127, 64, d3dfmt::r5g6b5, 16, 1,
     {{0, 0, 0xFFFF0000}, {126, 63, 0xFF63617B}, {60, 30, 0xFF000000}}},
    {"tga24.tga", 200, 32, d3dfmt::r8g8b8, 24, 0, {{0, 0, 0xFF092904}, {199, 31, 0xFF5D8202}, {100, 16, 0xFFC1472E}}},
    {"tga32_rle_topleft.tga", 200, 32, d3dfmt::a8r8g8b8, 32, 0,
     {{0, 0, 0xFF092904}, {199, 31, 0xFF5D8202}, {100, 16, 0x33C1472E}}},
    {"tga8_pal.tga", 200, 32, d3dfmt::p8, 8, 0, {{0, 0, 0xFF062A06}, {199, 31, 0xFF5D8400}, {100, 16, 0xFFC2462E}}},
    {"png_rgba.png", 32, 32, d3dfmt::a8r8g8b8, 32, 0, {{0, 0, 0x00FF0008}, {16, 16, 0x8304FF00}, {31, 31, 0xFF0020FF}}},
    {"png_pal_trns.png", 32, 32, d3dfmt::p8, 8, 0, {{0, 0, 0x00FFFFFF}, {16, 16, 0xFF9E9E9E}, {5, 20, 0xFF00A400}}},
    {"jpeg_baseline.jpg", 128, 128, d3dfmt::x8r8g8b8, 32, 4,
     {{0, 0, 0xFF141543}, {127, 127, 0xFF86A0D1}, {64, 64, 0xFFAD4637}}},
    {"dds_rgb24_mips.dds", 128, 128, d3dfmt::r8g8b8, 24, 0,
     {{0, 0, 0xFF141543}, {127, 127, 0xFF86A0D1}, {64, 64, 0xFFAD4637}}},
    {"dds_argb32_mips_odd.dds", 129, 66, d3dfmt::a8r8g8b8, 32, 0,
     {{0, 0, 0xFF010101}, {128, 65, 0xFF000000}, {64, 33, 0x008143C3}}},
    {"dds_r5g6b5_mips_odd.dds", 129, 66, d3dfmt::r5g6b5, 16, 1,
     {{0, 0, 0xFF000000}, {128, 65, 0xFF000000}, {64, 33, 0xFF8340C5}}},
    {"dds_dxt1.dds", 256, 256, d3dfmt::dxt1, 32, 1,
     {{0, 0, 0xFF006BFF}, {255, 255, 0xFFFFFFFF}, {100, 150, 0xFF003681}}},
    {"dds_dxt3.dds", 256, 256, d3dfmt::dxt3, 32, 1,
     {{0, 0, 0xFF006DFF}, {255, 255, 0x00FFFFFF}, {128, 128, 0xFF000000}}},
    {"dds_dxt5.dds", 256, 256, d3dfmt::dxt5, 32, 1,
     {{0, 0, 0xFF006DFF}, {255, 255, 0x00FFFFFF}, {128, 128, 0x7E00357B}}},
    {"ppm_p6.ppm", 128, 128, d3dfmt::x8r8g8b8, 32, 0,
     {{0, 0, 0xFF141446}, {127, 127, 0xFF83A1D5}, {64, 64, 0xFFAD4637}}},
    // Values of 1 and more show as white: float pictures are clamped, not normalised.
    {"pfm_gray.pfm", 128, 128, d3dfmt::r32f, 32, 0, {{0, 0, 0xFFFFFFFF}, {127, 127, 0xFFFFFFFF}}},
    {"pfm_rgb.pfm", 64, 64, d3dfmt::a32b32g32r32f, 32, 1,
     {{0, 0, 0xFF121340}, {63, 63, 0xFF617CAC}, {32, 32, 0xFFD77363}}},
    {"hdr_rgbe_rle.hdr", 128, 85, d3dfmt::a32b32g32r32f, 32, 0,
     {{0, 0, 0xFF84716F}, {127, 84, 0xFF0F1007}, {64, 42, 0xFFFBFFFF}}},
};

// Compares a few probes per file instead of whole pictures. Most files are probed at both the
// first and last pixel, so a flipped picture or a wrong row length is likely to show. A failed
// ASSERT ends the whole test, and the files after it are then not tried.
TEST(ImageCodecFixtures, EveryFormatDecodesSizePixelsAndFileFormat)
{
    for (const FixtureCase& c : fixtureCases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = readImageFixture(c.file);
        // Stops on an empty buffer, so that a fixture that gave no bytes is not mistaken for a
        // decoder fault.
        ASSERT_FALSE(bytes.empty());
        auto image = decodeImageFile(bytes);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        // Has to be an ASSERT, since the probes index into this array and a short one would be
        // read past its end.
        ASSERT_EQ(image->argb.size(), size_t(c.width) * size_t(c.height));
        EXPECT_EQ(image->fileFormat, c.fileFormat);
        EXPECT_EQ(bitsPerPixelForFormat(image->fileFormat), c.bitsPerPixel);
        for (const PixelProbe& p : c.probes) {
            // Rows lie one after another without padding. For the 127 x 64 bitmaps the probe (126,
            // 63) is 63 * 127 + 126 = 8127, the last of 8128 pixels.
            uint32_t got = image->argb[size_t(p.y) * c.width + p.x];
            EXPECT_LE(channelDistance(got, p.argb), c.tolerance)
                << "pixel (" << p.x << ", " << p.y << ") is " << std::hex << got << ", expected " << p.argb;
        }
    }
}

// The same picture stored top-down and bottom-up, palettised, run-length coded
// and in another container must come out identical.
TEST(ImageCodecFixtures, SamePictureInDifferentLayoutsAgrees)
{
    // The first pair differs only in run-length coding, the second also in row order and in having
    // an alpha channel.
    const std::pair<const char*, const char*> pairs[] = {
        {"bmp8_pal.bmp", "bmp8_rle.bmp"},
        {"tga24.tga", "tga32_rle_topleft.tga"},
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(second);
        auto a = decodeImageFile(readImageFixture(first));
        auto b = decodeImageFile(readImageFixture(second));
        ASSERT_TRUE(a && b);
        // Equal sizes keep the index into b within range in the loop below.
        ASSERT_EQ(a->argb.size(), b->argb.size());
        size_t differing = 0;
        // Alpha is masked off because the 24-bit file has none and decodes as opaque: pixel (100,
        // 16) is 0xFFC1472E in one Targa and 0x33C1472E in the other. Counting the differences
        // gives one failure with a total instead of a message for each pixel.
        for (size_t i = 0; i < a->argb.size(); ++i)
            differing += (a->argb[i] & 0x00FFFFFF) != (b->argb[i] & 0x00FFFFFF);
        EXPECT_EQ(differing, 0u);
    }
}

// Pins the reported depth for formats that no fixture covers. These are the numbers a caller is
// told, so compressed formats and format 0 have an entry too, both 32 in the last row.
TEST(ImageCodecFixtures, BitsPerPixelTable)
{
    // Each row is a format number and its expected depth. Rows are independent and their order
    // does not matter.
    const std::pair<uint32_t, int> rows[] = {
        {20, 24}, {23, 16}, {24, 16}, {25, 16}, {26, 16}, {29, 16}, {30, 16}, {51, 16}, {81, 16},
        {27, 8},  {28, 8},  {40, 8},  {41, 8},  {50, 8},  {52, 8},  {21, 32}, {22, 32}, {31, 32},
        {116, 32}, {d3dfmt::dxt1, 32}, {0, 32},
    };
    // A plain EXPECT lets the loop go through all rows, and the message names the format, since
    // the depths alone would not tell which row failed.
    for (const auto& [format, bits] : rows)
        EXPECT_EQ(bitsPerPixelForFormat(format), bits) << "format " << format;
}

}  // namespace
