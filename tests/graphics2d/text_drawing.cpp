// G@PRINT, G@FONT, G@COLOR and G@COLORA on the real device: where glyphs
// land, in which colour, and how lines are cut.
#include <algorithm>
#include <array>

#include "graphics2d/text_draw.h"
#include "graphics_test_support.h"
#include "platform/os/text_codec.h"

namespace gfxtest {
namespace {

// The literals here are UTF-8, while the text and the font name are handed over as Shift-JIS
// bytes, so Japanese strings go through this first.
std::string sjis(std::string_view utf8) { return platform::utf8ToSjis(utf8); }

class TextDrawing : public GraphicsFixture {
protected:
    // The extent of pixels that differ from `background`: {minX, minY, maxX, maxY}, or all -1.
    std::array<int, 4> drawnBox(const ChrImage& image, uint32_t background)
    {
        std::array<int, 4> box{-1, -1, -1, -1};
        std::vector<uint32_t> p = pixels(image);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (p[size_t(y) * size_t(image.width) + size_t(x)] != background) {
                    // The minima need the test for -1, because std::min would keep the -1 for
                    // good. The maxima do not, since every coordinate is larger than -1.
                    box[0] = box[0] < 0 ? x : std::min(box[0], x);
                    box[1] = box[1] < 0 ? y : std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
        return box;
    }
};

TEST_F(TextDrawing, DefaultFontDrawsOpaqueWhiteInsideTheMeasuredRectangle)
{
    ChrImage& image = makeImage(200, 60);
    std::string text = sjis("日本語テキスト");
    ASSERT_TRUE(printText(*gs, image, 10, 20, text));
    // Printing has made the default font. A null pointer must stop the test, as the font is used
    // for measuring below.
    ASSERT_NE(gs->text.font, nullptr);
    EXPECT_EQ(gs->text.font->lineHeight(), 24);  // the default font's cell height
    fonts::TextExtent extent = gs->text.font->measure(text);
    std::array<int, 4> box = drawnBox(image, black);
    ASSERT_GE(box[0], 0) << "nothing drawn";
    EXPECT_GE(box[0], 10);
    EXPECT_GE(box[1], 20);
    // The box holds the last drawn column and row, while the extent is a size, so the comparison
    // is strict: a width of 50 from x = 10 allows columns 10 to 59.
    EXPECT_LT(box[2], 10 + extent.width);
    EXPECT_LT(box[3], 20 + extent.height);
    // Fully covered pixels are exactly the text colour.
    std::vector<uint32_t> p = pixels(image);
    EXPECT_NE(std::find(p.begin(), p.end(), 0xFFFFFFFFu), p.end());
}

TEST_F(TextDrawing, ColourAlphaAndClamping)
{
    // Arguments are red, green, blue, alpha, each clamped to 0..255 and packed as 0xAARRGGBB: 300
    // becomes FF, -5 becomes 00, 128 is 80 and 255 is FF.
    EXPECT_EQ(textColourFrom(300, -5, 128, 255), 0xFFFF0080u);
    EXPECT_EQ(textColourFrom(0, 0, 0, 0), 0x00000000u);
    EXPECT_EQ(textColourFrom(1, 254, 255, 256), 0xFF01FEFFu);

    ChrImage& image = makeImage(120, 40);
    gs->text.textColour = textColourFrom(300, -5, 128, 255);
    ASSERT_TRUE(printText(*gs, image, 0, 0, "Vindara"));
    std::vector<uint32_t> p = pixels(image);
    EXPECT_NE(std::find(p.begin(), p.end(), 0xFFFF0080u), p.end());
    // Text and background both have green 0, so a partly covered edge pixel, a blend of the two,
    // must have green 0 as well.
    for (uint32_t v : p)
        ASSERT_TRUE(v == black || (v & 0x0000FF00u) == 0) << hex(v) << ": green appears although it is 0";

    ChrImage& hidden = makeImage(120, 40);
    gs->text.textColour = textColourFrom(255, 255, 255, 0);
    // Invisible text still counts as printed: the call succeeds and the image stays black.
    ASSERT_TRUE(printText(*gs, hidden, 0, 0, "Vindara"));
    expectPixels(hidden, [](int, int) { return black; }, "alpha 0 text");
}

// The line break does not move EFGH down. The whole text is drawn on one row as if the break were
// absent, and only the width of the wider line is kept.
TEST_F(TextDrawing, TwoLinesAreDrawnAsOneLineCutAtTheWiderLine)
{
    ChrImage& joined = makeImage(300, 60);
    ChrImage& broken = makeImage(300, 60);
    ASSERT_TRUE(printText(*gs, joined, 0, 0, "ABCDEFGH"));
    ASSERT_TRUE(printText(*gs, broken, 0, 0, "ABCD\r\nEFGH"));
    // Measured after printing, because the font does not exist before the first non-empty text is
    // printed.
    int cut = std::max(gs->text.font->measure("ABCD").width, gs->text.font->measure("EFGH").width);
    std::array<int, 4> box = drawnBox(broken, black);
    EXPECT_LT(box[2], cut);
    std::vector<uint32_t> a = pixels(joined), b = pixels(broken);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x) {
            // Left of the cut both images must agree pixel for pixel; from the cut on, the broken
            // text must have left the background alone.
            uint32_t expected = x < cut ? a[size_t(y) * 300 + size_t(x)] : black;
            ASSERT_EQ(b[size_t(y) * 300 + size_t(x)], expected) << "at " << x << ", " << y;
        }
}

// Empty text is a success, not a failure, and it returns without creating the default font.
TEST_F(TextDrawing, EmptyTextDrawsNothingAndMakesNoFont)
{
    ChrImage& image = makeImage(16, 16);
    EXPECT_TRUE(printText(*gs, image, 0, 0, ""));
    EXPECT_EQ(gs->text.font, nullptr);
    expectPixels(image, [](int, int) { return black; }, "empty text");
}

TEST_F(TextDrawing, FontSelectionAndCharsets)
{
    // Arguments 0 to 4 have their own charset values; those outside, such as 9 and -1, fall back
    // to 255.
    const std::pair<int, int> charsets[] = {{0, 0}, {1, 1}, {2, 2}, {3, 128}, {4, 255}, {9, 255}, {-1, 255}};
    for (auto [argument, charset] : charsets)
        EXPECT_EQ(fontCharset(argument), charset) << argument;

    EXPECT_TRUE(selectFont(*gs, 16, 700, 1, 9, sjis("ＭＳ 明朝")));
    ChrImage& small = makeImage(100, 40);
    ASSERT_TRUE(printText(*gs, small, 0, 0, "Ag"));
    // Both texts start at y = 0, so the lowest drawn row tells the sizes apart: the font of 32
    // must reach further down than the font of 16.
    int smallHeight = drawnBox(small, black)[3];
    EXPECT_TRUE(selectFont(*gs, 32, 400, 0, 3, {}));
    ChrImage& large = makeImage(100, 40);
    ASSERT_TRUE(printText(*gs, large, 0, 0, "Ag"));
    EXPECT_GT(drawnBox(large, black)[3], smallHeight);

    // Without a device no font can be made.
    GraphicsSystem bare(handles, frames, nullptr);
    // The refused call must also leave the font pointer null.
    EXPECT_FALSE(selectFont(bare, 24, 400, 0, 3, {}));
    EXPECT_EQ(bare.text.font, nullptr);
}

}  // namespace
}  // namespace gfxtest
