// Whatever a program passes as text or font description, fonts open or
// refuse cleanly and text measures and lays out without crashing.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "fonts/font_library.h"
#include "font_helpers.h"

namespace {

using fonttest::request;
using fonttest::sjis;
using fonts::FontLibrary;
using fonts::FontRequest;
using fonts::GlyphQuad;

// The standard fixes the output of mt19937, and the range is cut by hand with a modulo instead of
// a distribution, so a seed gives the same bytes with every library and a failing case can be
// repeated.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng() % 255 + 1);  // no zero byte, so all of it is text
    return s;
}

// Checks each quad twice: its place must lie inside the w x h rectangle given to the layout, and
// its source inside the atlas. Zero-sized quads are refused, but an empty list passes, since text
// may draw nothing. A failed ASSERT leaves only this helper, so the calling test goes on with its
// next case.
void expectQuadsInside(const fonts::GlyphAtlas& atlas, const std::vector<GlyphQuad>& quads, int w, int h)
{
    for (const GlyphQuad& q : quads) {
        ASSERT_GT(q.width, 0);
        ASSERT_GT(q.height, 0);
        ASSERT_GE(q.x, 0);
        ASSERT_GE(q.y, 0);
        ASSERT_LE(q.x + q.width, w);
        ASSERT_LE(q.y + q.height, h);
        ASSERT_GE(q.atlasX, 0);
        ASSERT_GE(q.atlasY, 0);
        ASSERT_LE(q.atlasX + q.width, atlas.width());
        ASSERT_LE(q.atlasY + q.height, atlas.height());
    }
}

TEST(FontHostileInput, MalformedShiftJisDecodesToSomething)
{
    FontLibrary library;
    auto font = library.open(FontRequest{});
    ASSERT_NE(font, nullptr);
    struct Case {
        const char* what;
        std::string text;
        int characters;  // half-width (12 px) steps it measures, -1: any; undecodable bytes show a full-width "・"
    };
    // The string literals are split after a hex escape because "\x82A" would be read as one longer
    // escape. The 100000 zero bytes only mark a case to be filled in inside the loop.
    const Case cases[] = {
        {"lone lead byte is one undecodable character", "\x82", 2},
        {"lead byte before ASCII", "\x82" "A", -1},
        {"0xFF bytes", "\xFF\xFF\xFF", -1},
        {"bytes with no character", "\x80\xA0\xFD\xFE", -1},
        {"valid after invalid", "\xFF" "AB", -1},
        {"100000 random bytes", randomBytes(100000, 1), -1},
        {"100000 bytes of one double-byte character", std::string(50000 * 2, '\0'), -1},
        {"100000 line breaks", std::string(100000, '\n'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        // Only the marked case starts with a zero byte, as randomBytes makes none. Each pair of
        // bytes is replaced by the two bytes of 漢, so the length stays at 100000 and the loop
        // bound holds. The size test comes first, so text[0] is never asked of an empty string.
        if (text.size() == 100000 && text[0] == '\0')
            for (size_t i = 0; i < text.size(); i += 2)
                text.replace(i, 2, sjis("漢"));
        fonts::TextExtent e = font->measure(text);
        EXPECT_GE(e.width, 0);
        EXPECT_GE(e.height, 0);
        // The lone lead byte expects 2 steps, 2 * 12 = 24 px, the width of one full-width
        // character. The line breaks expect 0, because no line holds anything.
        if (c.characters >= 0) {
            EXPECT_EQ(e.width, c.characters * 12);
        }
        std::vector<GlyphQuad> quads;
        font->layoutSingleLine(text, 640, 480, quads);
        expectQuadsInside(library.atlas(), quads, 640, 480);
    }
    // A very long line measures as the sum of its characters.
    std::string many;
    for (int i = 0; i < 50000; ++i)
        many += sjis("漢");
    // 50000 full-width characters at 24 px make 1200000 px, so a measured width must not be cut to
    // any drawing size. The line below asks the same of the height, with 100000 breaks.
    EXPECT_EQ(font->measure(many).width, 50000 * 24);
    EXPECT_EQ(font->measure(std::string(100000, '\n')).height, 100000 * 24);
}

TEST(FontHostileInput, OddFontRequestsOpenOrFailCleanly)
{
    struct Case {
        const char* what;
        FontRequest request;
    };
    // Takes the face as raw bytes. The shared request() helper converts from UTF-8, so malformed
    // Shift-JIS could not be passed through it unchanged.
    auto with = [](int height, int weight, bool italic, int charset, std::string face) {
        FontRequest r;
        r.height = height;
        r.weight = weight;
        r.italic = italic;
        r.charset = charset;
        r.faceSjis = std::move(face);
        return r;
    };
    const std::string gothic = sjis("ＭＳ ゴシック");
    // INT_MIN is here because its negation does not fit in an int, which matters where a negative
    // height means the em size. The check after the loop picks the zero-byte case as cases[12], so
    // new rows belong at the end.
    const Case cases[] = {
        {"height 0", with(0, 400, false, 128, gothic)},
        {"height 1", with(1, 400, false, 128, gothic)},
        {"height -1", with(-1, 400, false, 128, gothic)},
        {"huge height", with(INT_MAX, 400, false, 128, gothic)},
        {"huge negative height", with(INT_MIN, 400, false, 128, gothic)},
        {"weight 0", with(24, 0, false, 128, gothic)},
        {"weight 10000", with(24, 10000, true, 128, gothic)},
        {"negative weight", with(24, -700, false, 128, gothic)},
        {"odd charset", with(24, 400, false, -77, gothic)},
        {"empty face", with(24, 400, false, 0, "")},
        {"0xFF face", with(24, 400, false, 128, "\xFF\xFF\x82")},
        {"long face", with(24, 400, false, 128, randomBytes(5000, 2))},
        {"face with a zero byte", with(24, 400, false, 128, gothic + std::string(1, '\0') + "junk")},
        {"path-like face", with(24, 400, false, 128, "../../etc/passwd")},
    };
    FontLibrary library;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto font = library.open(c.request);
        ASSERT_NE(font, nullptr);  // something is always installed here
        EXPECT_GT(font->lineHeight(), 0);
        // Even a request for INT_MAX must come out at no more than 2048 px, so the height has to
        // be limited when the font is opened.
        EXPECT_LE(font->lineHeight(), 2 * 1024);
        fonts::TextExtent e = font->measure(sjis("テストText\nline"));
        EXPECT_GT(e.width, 0);
        // The line height differs from case to case, so the expected height is worked out from the
        // font: one break gives two lines.
        EXPECT_EQ(e.height, 2 * font->lineHeight());
        std::vector<GlyphQuad> quads;
        font->layoutSingleLine(sjis("テストText"), 640, 480, quads);
        expectQuadsInside(library.atlas(), quads, 640, 480);
    }
    // A zero byte ends the face name as it ends any C string.
    EXPECT_EQ(library.resolve(cases[12].request)->family, "IPAGothic");
}

TEST(FontHostileInput, FontsOutliveTheirLibrary)
{
    // Declared outside the inner block so that the library is destroyed first and the font is used
    // after it.
    std::unique_ptr<fonts::Font> font;
    {
        FontLibrary library;
        font = library.open(FontRequest{});
    }
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->measure("AB").width, 24);
    std::vector<GlyphQuad> quads;
    // Layout puts glyphs in the atlas, so this needs more than the font's metrics to survive the
    // library. Only the number of quads is checked, as the atlas can no longer be reached through
    // the library.
    font->layoutSingleLine("AB", 100, 100, quads);
    EXPECT_EQ(quads.size(), 2u);
}

}  // namespace
