// Laying text out on one line as G@PRINT's drawing pass does: line breaks
// drawn as nothing, glyphs cut to the measured rectangle, glyphs cached in
// the atlas, and styles that change what is drawn.
#include <gtest/gtest.h>

#include <set>

#include "fonts/font_library.h"
#include "font_helpers.h"

namespace {

using fonttest::coverageSum;
using fonttest::drawQuads;
using fonttest::request;
using fonttest::sjis;
using fonts::FontLibrary;
using fonts::GlyphQuad;

bool sameQuads(const std::vector<GlyphQuad>& a, const std::vector<GlyphQuad>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].atlasX != b[i].atlasX || a[i].atlasY != b[i].atlasY || a[i].width != b[i].width ||
            a[i].height != b[i].height || a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

TEST(FontSingleLineLayout, TwoLinesAreDrawnAsOneCutAtTheWiderLine)
{
    FontLibrary library;
    auto font = library.open(request("ＭＳ ゴシック"));
    ASSERT_NE(font, nullptr);
    const std::string text = sjis("あいう\r\nABCDEFGH");  // 72 px, then 96 px
    fonts::TextExtent box = font->measure(text);
    ASSERT_EQ(box.width, 96);
    ASSERT_EQ(box.height, 48);

    std::vector<GlyphQuad> quads;
    font->layoutSingleLine(text, box.width, box.height, quads);
    // あいう take 72 px, AB the next 24; C starts at the edge and is cut away.
    std::vector<GlyphQuad> expected;
    font->layoutSingleLine(sjis("あいうAB"), 1000, 1000, expected);
    EXPECT_TRUE(sameQuads(quads, expected));
    for (const GlyphQuad& q : quads) {
        EXPECT_GE(q.x, 0);
        EXPECT_LE(q.x + q.width, box.width);
        EXPECT_LE(q.y + q.height, font->lineHeight());  // one line, never the second
    }
}

TEST(FontSingleLineLayout, LineBreaksDrawNothingAndTakeNoWidth)
{
    FontLibrary library;
    auto font = library.open(request("ＭＳ Ｐゴシック"));
    std::vector<GlyphQuad> joined, broken;
    font->layoutSingleLine("AB\r\nC\nD\rE", 500, 100, broken);
    font->layoutSingleLine("ABCDE", 500, 100, joined);
    EXPECT_EQ(joined.size(), 5u);
    EXPECT_TRUE(sameQuads(joined, broken));
}

TEST(FontSingleLineLayout, PartialGlyphsAreCutToTheRectangle)
{
    FontLibrary library;
    auto font = library.open(request("ＭＳ ゴシック", 40));
    const std::string text = sjis("漢字W");
    std::vector<GlyphQuad> whole, cut;
    font->layoutSingleLine(text, 1000, 1000, whole);
    ASSERT_EQ(whole.size(), 3u);
    const int clipWidth = 50, clipHeight = 17;  // through the second glyph and the middle of the line
    font->layoutSingleLine(text, clipWidth, clipHeight, cut);
    ASSERT_EQ(cut.size(), 2u);
    for (size_t i = 0; i < cut.size(); ++i) {
        SCOPED_TRACE(i);
        const GlyphQuad& w = whole[i];
        const GlyphQuad& c = cut[i];
        // Same place and same atlas pixels, only the part inside the rectangle.
        EXPECT_EQ(c.x, w.x);
        EXPECT_EQ(c.y, w.y);
        EXPECT_EQ(c.atlasX, w.atlasX);
        EXPECT_EQ(c.atlasY, w.atlasY);
        EXPECT_EQ(c.width, std::min(w.width, clipWidth - w.x));
        EXPECT_EQ(c.height, clipHeight - w.y);
    }
    std::vector<GlyphQuad> none;
    font->layoutSingleLine(text, 0, 100, none);
    EXPECT_TRUE(none.empty());
    font->layoutSingleLine(text, 100, -5, none);
    EXPECT_TRUE(none.empty());
}

TEST(FontSingleLineLayout, GlyphCoverageSitsInsideItsQuadOnTheBaseline)
{
    FontLibrary library;
    auto font = library.open(request("ＭＳ ゴシック", 48));
    const fonts::GlyphAtlas& atlas = library.atlas();
    std::vector<GlyphQuad> quads;
    font->layoutSingleLine("W._'", 1000, 1000, quads);
    ASSERT_EQ(quads.size(), 4u);
    for (const GlyphQuad& q : quads) {
        EXPECT_GT(coverageSum(atlas, q), 0u);
        // Nothing of the glyph outside its quad: the ring of atlas pixels around it is empty.
        GlyphQuad ring{q.atlasX - 1, q.atlasY - 1, q.width + 2, q.height + 2, 0, 0};
        if (ring.atlasX >= 0 && ring.atlasY >= 0 && ring.atlasX + ring.width <= atlas.width() &&
            ring.atlasY + ring.height <= atlas.height()) {
            EXPECT_EQ(coverageSum(atlas, ring), coverageSum(atlas, q));
        }
    }
    // The full stop sits on the baseline and the underscore below it, the
    // apostrophe high; W stands on (this font: just above) the baseline.
    const int half = font->lineHeight() / 2;
    EXPECT_NEAR(quads[1].y + quads[1].height, font->ascent(), 1);
    EXPECT_GT(quads[2].y, font->ascent());
    EXPECT_LT(quads[3].y + quads[3].height, half);
    EXPECT_LE(quads[0].y + quads[0].height, font->ascent() + 1);
    EXPECT_GT(quads[0].y + quads[0].height, font->ascent() - 4);
    // Each glyph starts in its own 24 px cell.
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(quads[i].x, i * 24 - 1);
        EXPECT_LE(quads[i].x + quads[i].width, (i + 1) * 24 + 1);
    }
}

TEST(FontSingleLineLayout, GlyphsAreRenderedOnceAndReused)
{
    FontLibrary library;
    auto font = library.open(request("ＭＳ ゴシック"));
    fonts::GlyphAtlas& atlas = library.atlas();
    std::vector<GlyphQuad> first, again;
    font->layoutSingleLine(sjis("同じ文字同じ文字"), 1000, 100, first);
    uint64_t version = atlas.version();
    EXPECT_FALSE(atlas.takeDirtyRect().empty());
    font->layoutSingleLine(sjis("同じ文字同じ文字"), 1000, 100, again);
    EXPECT_EQ(atlas.version(), version);
    EXPECT_TRUE(atlas.takeDirtyRect().empty());
    EXPECT_TRUE(sameQuads(first, again));
    // Repeated characters within the text share one atlas cell.
    EXPECT_EQ(first[0].atlasX, first[4].atlasX);
    EXPECT_EQ(first[0].atlasY, first[4].atlasY);
    // Another font object of the same face, size and style reuses the same glyphs.
    auto twin = library.open(request("MS Gothic"));
    twin->layoutSingleLine(sjis("同じ"), 1000, 100, again);
    EXPECT_EQ(atlas.version(), version);
    // A new character is written, and only its cell is dirty.
    font->layoutSingleLine(sjis("新"), 1000, 100, again);
    EXPECT_NE(atlas.version(), version);
    fonts::AtlasRect dirty = atlas.takeDirtyRect();
    EXPECT_EQ(dirty.width, again[0].width);
    EXPECT_EQ(dirty.height, again[0].height);
}

TEST(FontSingleLineLayout, BoldAndItalicChangeTheDrawnText)
{
    FontLibrary library;
    const std::string text = sjis("Ab漢");
    auto draw = [&](int weight, bool italic) {
        auto font = library.open(request("ＭＳ ゴシック", 32, weight, italic));
        std::vector<GlyphQuad> quads;
        font->layoutSingleLine(text, 200, 40, quads);
        return drawQuads(library.atlas(), quads, 200, 40);
    };
    auto ink = [](const std::vector<uint8_t>& canvas) {
        uint64_t sum = 0;
        for (uint8_t v : canvas)
            sum += v;
        return sum;
    };
    std::vector<uint8_t> regular = draw(400, false);
    std::vector<uint8_t> bold = draw(700, false);
    std::vector<uint8_t> italic = draw(400, true);
    EXPECT_GT(ink(bold), ink(regular) * 11 / 10);
    EXPECT_NE(italic, regular);
    // Slanting moves ink, it does not add much.
    EXPECT_NEAR(double(ink(italic)), double(ink(regular)), ink(regular) * 0.1);
    // Installed styled faces are used too.
    auto dejavu = [&](int weight, bool italic) {
        auto font = library.open(request("DejaVu Sans", 32, weight, italic));
        std::vector<GlyphQuad> quads;
        font->layoutSingleLine("Ab", 200, 40, quads);
        return drawQuads(library.atlas(), quads, 200, 40);
    };
    EXPECT_NE(dejavu(700, false), dejavu(400, false));
    EXPECT_NE(dejavu(400, true), dejavu(400, false));
}

TEST(FontSingleLineLayout, AFullAtlasIsClearedAndTheLineStillDrawn)
{
    FontLibrary library;
    fonts::GlyphAtlas& atlas = library.atlas();
    auto big = library.open(request("ＭＳ ゴシック", 400));
    ASSERT_NE(big, nullptr);
    // Far more distinct large glyphs than the atlas holds at once.
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += sjis("亜唖娃阿哀愛挨姶逢葵茜穐悪握渥旭葦芦鯵梓圧斡扱宛姐虻飴絢綾鮎或粟袷安庵按暗案闇鞍杏以伊位依偉囲夷委威尉惟意慰易椅為畏異移維緯胃萎衣謂違遺医井亥域育郁磯一壱溢逸稲茨芋").substr(size_t(i) * 2, 2);
    uint64_t generation = atlas.generation();
    std::vector<GlyphQuad> quads;
    big->layoutSingleLine(text, 80 * 400, 400, quads);
    EXPECT_GT(atlas.generation(), generation);
    EXPECT_FALSE(quads.empty());
    std::set<std::pair<int, int>> cells;
    for (const GlyphQuad& q : quads) {
        ASSERT_LE(q.atlasX + q.width, atlas.width());
        ASSERT_LE(q.atlasY + q.height, atlas.height());
        EXPECT_GT(coverageSum(atlas, q), 0u);  // every quad points at its glyph after the clear
        cells.insert({q.atlasX, q.atlasY});
    }
    EXPECT_EQ(cells.size(), quads.size());
    // Small text afterwards renders normally.
    auto small = library.open(request("ＭＳ ゴシック"));
    small->layoutSingleLine("OK", 100, 30, quads);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_GT(coverageSum(atlas, quads[0]), 0u);
}

}  // namespace
