// Small hand-made files for the layouts no fixture has: row orders, bit
// depths, run-length codes, the DDS formats beside DXT and RGB, plain Netpbm,
// big-endian float maps; and the colour key.
#include <gtest/gtest.h>

#include "formats/image_codec.h"
#include "formats/image_codec_support.h"

namespace {

using namespace formats;
using Bytes = std::vector<uint8_t>;

// A bitmap with a 40-byte info header; palette entries are 0x00RRGGBB.
Bytes bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const std::vector<uint32_t>& palette,
             const Bytes& pixels, bool fileHeader = true)
{
    // The info header and palette are built first because the file header, which comes before
    // them, must hold their size.
    Bytes info;
    // A negative height marks rows stored top first. The cast keeps its bits, so -2 is written as
    // 0xFFFFFFFE and reads back as -2.
    for (uint32_t v : {40u, uint32_t(width), uint32_t(height)})
        putU32(info, v);
    putU16(info, 1);
    putU16(info, bits);
    // The palette length goes in the colours-used field. Without it a reader would expect a full
    // table, 256 entries for 8 bits, and look for the pixels too far on.
    for (uint32_t v : {compression, uint32_t(pixels.size()), 2835u, 2835u, uint32_t(palette.size()), 0u})
        putU32(info, v);
    for (uint32_t entry : palette)
        putU32(info, entry);
    Bytes out;
    if (fileHeader) {
        putText(out, "BM");
        // File size, a reserved zero and the offset of the pixels. With "BM" this header takes 14
        // bytes, so with three palette entries the pixels start at 14 + 40 + 12 = 66.
        for (uint32_t v : {uint32_t(14 + info.size() + pixels.size()), 0u, uint32_t(14 + info.size())})
            putU32(out, v);
    }
    out.insert(out.end(), info.begin(), info.end());
    // Pixels are copied as given, so callers pad each row to a multiple of four bytes themselves:
    // a 24-bit row of one pixel is {1, 2, 3, 0}.
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Builds an 18-byte Targa header with no identification text and no colour map, so the data
// follows at once. In the descriptor 0x20 means the top row comes first and 0x10 that rows run
// right to left. With neither, the first row stored is the bottom one.
Bytes targa(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor, const Bytes& data)
{
    Bytes out = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    putU16(out, width);
    putU16(out, height);
    out.push_back(bits);
    out.push_back(descriptor);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A single-level DDS; masks are r, g, b, a.
Bytes dds(uint32_t width, uint32_t height, uint32_t pfFlags, uint32_t fourCC, uint32_t bits,
          std::array<uint32_t, 4> masks, const Bytes& data)
{
    Bytes out;
    putText(out, "DDS ");
    // The header is 31 words, 124 bytes, as its first word says. Height comes before width, and
    // words not set here stay zero.
    uint32_t header[31] = {124, 0x1007, height, width};
    uint32_t pixelFormat[8] = {32, pfFlags, fourCC, bits, masks[0], masks[1], masks[2], masks[3]};
    // The pixel format fills words 18 to 25, which is why the next one set is 26.
    std::copy(std::begin(pixelFormat), std::end(pixelFormat), header + 18);
    header[26] = 0x1000;
    for (uint32_t v : header)
        putU32(out, v);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The bytes after the text are a separate argument because a string made from a literal ends at
// its first zero byte, and raw samples such as {0x80, 0x00} contain zeros.
Bytes text(const std::string& s, std::initializer_list<uint8_t> data = {})
{
    Bytes out(s.begin(), s.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Files here are small enough to list each pixel, so the comparison is exact, alpha included, with
// no tolerance.
struct LayoutCase {
    const char* what;
    Bytes file;
    int width, height;
    uint32_t fileFormat;
    std::vector<uint32_t> pixels;  // all of them, rows top first
};

std::vector<LayoutCase> layoutCases()
{
    // Flags for the pixel format of a DDS. They say which other fields count: with fourCC the code
    // names the format and the masks are left empty, while the others rely on the bit count and
    // masks.
    constexpr uint32_t rgbFlag = 0x40, alphaPixels = 0x1, lumFlag = 0x20000, alphaOnly = 0x2, fourCC = 0x4;
    const std::vector<uint32_t> rgbPalette = {0xFF0000, 0x00FF00, 0x0000FF};
    // Some values worked out. In the 1-bit bitmap 0xA0 is 1010 0000, giving palette entries 1, 0,
    // 1. In the grey RLE Targa 0x81 repeats 0x40 twice and 0x01 introduces two literal bytes; the
    // run is the bottom row. The DXT1 index byte 0xE4 holds 0, 1, 2, 3 from the low bits up. In
    // the plain PGM 5 of 10 is 127.5, rounded up to 0x80. The half floats 0x3C00, 0x3800 and
    // 0x4000 are 1, 0.5 and 2, and the 2 is clamped to 0xFF.
    return {
        {"bmp 32-bit plain: the fourth byte is never alpha but makes the file report alpha",
         bitmap(2, 1, 32, 0, {}, {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x7F}), 2, 1, d3dfmt::a8r8g8b8,
         {0xFF302010, 0xFF605040}},
        {"bmp 32-bit plain without fourth bytes", bitmap(1, 1, 32, 0, {}, {1, 2, 3, 0}), 1, 1, d3dfmt::x8r8g8b8,
         {0xFF030201}},
        {"bmp top-down rows", bitmap(1, -2, 24, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 1, 2, d3dfmt::r8g8b8,
         {0xFF030201, 0xFF060504}},
        {"bmp 1-bit, high bit first", bitmap(3, 1, 1, 0, {0x112233, 0xAABBCC}, {0xA0, 0, 0, 0}), 3, 1, d3dfmt::p8,
         {0xFFAABBCC, 0xFF112233, 0xFFAABBCC}},
        // Bottom row: run of 1,2,1 then end of line. Top row: move 2 right, a literal
        // 2,1,0 whose last pixel falls outside, end of bitmap. Skipped pixels are clear.
        {"bmp RLE4 with move and literal run",
         bitmap(4, 2, 4, 2, rgbPalette, {3, 0x12, 0, 0, 0, 2, 2, 0, 0, 3, 0x21, 0x00, 0, 1}), 4, 2, d3dfmt::p8,
         {0, 0, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF, 0xFF00FF00, 0}},
        {"dib: info header first, pixels after the palette",
         bitmap(2, 1, 8, 0, rgbPalette, {2, 0, 0, 0}, false), 2, 1, d3dfmt::p8, {0xFF0000FF, 0xFFFF0000}},
        {"tga grey, top-left", targa(3, 2, 1, 8, 0x20, {0x00, 0x80}), 2, 1, d3dfmt::l8, {0xFF000000, 0xFF808080}},
        {"tga grey RLE, bottom-left", targa(11, 2, 2, 8, 0, {0x81, 0x40, 0x01, 0x10, 0x20}), 2, 2, d3dfmt::l8,
         {0xFF101010, 0xFF202020, 0xFF404040, 0xFF404040}},
        {"tga right-to-left", targa(2, 2, 1, 24, 0x30, {1, 2, 3, 4, 5, 6}), 2, 1, d3dfmt::r8g8b8,
         {0xFF060504, 0xFF030201}},
        {"tga 16-bit keeps its alpha bit", targa(2, 2, 1, 16, 0x20, {0x00, 0x7C, 0xE0, 0x83}), 2, 1,
         d3dfmt::a1r5g5b5, {0x00FF0000, 0xFF00FF00}},
        {"dds L8", dds(2, 1, lumFlag, 0, 8, {0xFF, 0, 0, 0}, {0x00, 0x80}), 2, 1, d3dfmt::l8,
         {0xFF000000, 0xFF808080}},
        {"dds A8", dds(1, 1, alphaOnly, 0, 8, {0, 0, 0, 0xFF}, {0x80}), 1, 1, d3dfmt::a8, {0x80000000}},
        {"dds A1R5G5B5",
         dds(2, 1, rgbFlag | alphaPixels, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, {0x00, 0xFC, 0x1F, 0x00}), 2, 1,
         d3dfmt::a1r5g5b5, {0xFFFF0000, 0x000000FF}},
        // Missing colour channels of float formats read as 1, as the device samples them.
        {"dds R32F", dds(1, 1, fourCC, 114, 0, {}, {0x00, 0x00, 0x00, 0x3F}), 1, 1, d3dfmt::r32f, {0xFF80FFFF}},
        {"dds A16B16G16R16F clamps", dds(1, 1, fourCC, 113, 0, {}, {0x00, 0x3C, 0x00, 0x38, 0, 0, 0x00, 0x40}), 1, 1,
         113, {0xFFFF8000}},
        // Colours black and white with c0 <= c1: the third is their mean, the fourth transparent.
        {"dds DXT1 three-colour block", dds(4, 1, fourCC, d3dfmt::dxt1, 0, {}, {0, 0, 0xFF, 0xFF, 0xE4, 0, 0, 0}), 4, 1,
         d3dfmt::dxt1, {0xFF000000, 0xFFFFFFFF, 0xFF808080, 0x00000000}},
        {"pgm plain with comments", text("P2\n# made by hand\n3 1\n# max\n10\n0 5 10\n"), 3, 1, d3dfmt::l8,
         {0xFF000000, 0xFF808080, 0xFFFFFFFF}},
        {"pgm raw 16-bit", text("P5 1 1 65535\n", {0x80, 0x00}), 1, 1, d3dfmt::l8, {0xFF808080}},
        {"ppm plain", text("P3\n2 1\n255\n255 0 0  0 0 255\n"), 2, 1, d3dfmt::x8r8g8b8, {0xFFFF0000, 0xFF0000FF}},
        // Positive scale: big-endian. The first row stored is the bottom one.
        {"pfm grey big-endian", text("Pf\n1 2\n1.0\n", {0x3E, 0x80, 0, 0, 0x3F, 0xC0, 0, 0}), 1, 2, d3dfmt::r32f,
         {0xFFFFFFFF, 0xFF404040}},
    };
}

TEST(ImageCodecLayouts, HandMadeFilesDecode)
{
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.what);
        auto image = decodeImageFile(c.file);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->fileFormat, c.fileFormat);
        // Must stop on a mismatch, because the loop below indexes the decoded pixels by the
        // expected count.
        ASSERT_EQ(image->argb.size(), c.pixels.size());
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(image->argb[i], c.pixels[i]) << "pixel " << i << " is " << std::hex << image->argb[i];
    }
}

TEST(ImageCodecColourKey, OnlyExactMatchesIncludingAlphaBecomeTransparentBlack)
{
    // The exact key, the same colour with another alpha, a colour one step away in blue, and one
    // unrelated.
    PixelImage image{4, 1, {0xFF000000, 0x7F000000, 0xFF000001, 0xFF102030}, d3dfmt::a8r8g8b8};
    applyColourKey(image, 0xFF000000);
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{0, 0x7F000000, 0xFF000001, 0xFF102030}));
    // The key is applied in place, so a second call adds to the first: the pixel already cleared
    // stays 0 and the last one joins it.
    applyColourKey(image, 0xFF102030);
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{0, 0x7F000000, 0xFF000001, 0}));
}

TEST(ImageCodecColourKey, BlackOfALoadedPictureTurnsClearAndTheRestStays)
{
    auto image = decodeImageFile(readImageFixture("bmp8_pal.bmp"));
    ASSERT_TRUE(image);
    // Keeps the decoded picture as it was, so each keyed pixel can be compared with its original.
    PixelImage keyed = *image;
    applyColourKey(keyed, 0xFF000000);
    size_t cleared = 0;
    for (size_t i = 0; i < image->argb.size(); ++i) {
        bool wasBlack = image->argb[i] == 0xFF000000;
        EXPECT_EQ(keyed.argb[i], wasBlack ? 0u : image->argb[i]);
        cleared += wasBlack;
    }
    // Without this a picture with no black would pass untouched. The fixture does have some, for
    // example at (60, 30).
    EXPECT_GT(cleared, 0u);
}

}  // namespace
