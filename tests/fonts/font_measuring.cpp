// Measuring text as G@PRINT's first pass does: line breaks, widths from the
// font, GDI's two meanings of a height, and Shift-JIS decoding.
#include <gtest/gtest.h>

#include "fonts/font_library.h"
#include "font_helpers.h"

namespace {

using fonttest::request;
using fonttest::sjis;
using fonts::FontLibrary;

TEST(FontMeasuring, LinesBreakAtCrLfAndTheWidestLineWins)
{
    FontLibrary library;
    auto font = library.open(request("ＭＳ ゴシック"));  // fixed pitch: 12 px half width, 24 px full width
    ASSERT_NE(font, nullptr);
    struct Case {
        const char* what;
        std::string text;
        int width, height;
    };
    const Case cases[] = {
        {"empty", "", 0, 0},
        {"one line", "ABCD", 48, 24},
        {"LF", "AB\nCDEF", 48, 48},
        {"CR LF is one break", "ABCDEF\r\nAB", 72, 48},
        {"lone CR", "A\rB", 12, 48},
        {"LF CR is two breaks", "A\n\rB", 12, 72},
        {"empty middle line", "A\n\nB", 12, 72},
        {"a final break adds no line", "ABC\n", 36, 24},
        {"only a break", "\r\n", 0, 24},
        {"text ends at a zero byte", std::string("AB\0CDEF\nX", 9), 24, 24},
        {"control characters take no width", "A\tB\x01", 24, 24},
        {"double-byte characters", sjis("日本語\nかな"), 72, 48},
        {"half-width katakana are single bytes", "\xB1\xB2\xB3", 36, 24},
        {"a backslash byte is one half-width character", "\x5C\x5C", 24, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fonts::TextExtent e = font->measure(c.text);
        EXPECT_EQ(e.width, c.width);
        EXPECT_EQ(e.height, c.height);
    }
}

TEST(FontMeasuring, ProportionalFacesStayProportional)
{
    FontLibrary library;
    auto fixed = library.open(request("ＭＳ ゴシック"));
    auto proportional = library.open(request("ＭＳ Ｐゴシック"));
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(proportional, nullptr);
    EXPECT_EQ(fixed->measure("iiii").width, fixed->measure("WWWW").width);
    EXPECT_LT(proportional->measure("iiii").width, proportional->measure("WWWW").width);
    // Widths add up per character.
    EXPECT_EQ(proportional->measure("iW").width,
              proportional->measure("i").width + proportional->measure("W").width);
}

TEST(FontMeasuring, PositiveHeightIsTheCellNegativeTheEm)
{
    FontLibrary library;
    // DejaVu's cell is taller than its em, so the two meanings differ.
    auto cell = library.open(request("DejaVu Sans", 40));
    auto em = library.open(request("DejaVu Sans", -40));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(cell->lineHeight(), 40);
    EXPECT_LT(cell->emPixels(), 40);
    EXPECT_EQ(em->emPixels(), 40);
    EXPECT_GT(em->lineHeight(), 40);
    EXPECT_EQ(em->measure("x\ny").height, 2 * em->lineHeight());
    EXPECT_GT(em->measure("MMMM").width, cell->measure("MMMM").width);
    // Standing in for MS Gothic, whose cell is its em, the IPA gothic takes that
    // cell: both meanings give 30-pixel characters. Asked for by its own name it
    // keeps its own taller cell, so the same height gives smaller characters.
    auto gothicCell = library.open(request("ＭＳ ゴシック", 30));
    auto gothicEm = library.open(request("ＭＳ ゴシック", -30));
    EXPECT_EQ(gothicCell->lineHeight(), 30);
    EXPECT_EQ(gothicEm->lineHeight(), 30);
    EXPECT_EQ(gothicCell->measure(sjis("漢字")).width, 60);
    auto ipaByName = library.open(request("IPAGothic", 30));
    EXPECT_EQ(ipaByName->match().file, gothicCell->match().file);
    EXPECT_EQ(ipaByName->lineHeight(), 30);
    EXPECT_LT(ipaByName->measure(sjis("漢字")).width, 60);
}

TEST(FontMeasuring, LatinFacesBorrowJapaneseCharacters)
{
    FontLibrary library;
    auto latin = library.open(request("Arial", 24, 400, false, 0));
    ASSERT_NE(latin, nullptr);
    // A full-width character from the linked gothic, at the Latin font's em.
    EXPECT_EQ(latin->measure(sjis("漢")).width, latin->emPixels());
    std::vector<fonts::GlyphQuad> quads;
    latin->layoutSingleLine(sjis("Aあ"), 100, 100, quads);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_GT(fonttest::coverageSum(library.atlas(), quads[1]), 0u);
}

TEST(FontMeasuring, BoldWidensSyntheticGlyphs)
{
    FontLibrary library;
    auto regular = library.open(request("ＭＳ ゴシック"));
    auto bold = library.open(request("ＭＳ ゴシック", 24, 700));
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->match().syntheticBold);
    EXPECT_GT(bold->measure("ABCD").width, regular->measure("ABCD").width);
    EXPECT_EQ(bold->lineHeight(), regular->lineHeight());
}

}  // namespace
