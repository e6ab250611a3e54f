#include "fonts/font_library.h"

#include <algorithm>
#include <climits>

#include "fonts/font_faces.h"
#include "fonts/font_matching.h"
#include "platform/os/text_codec.h"
#include "platform/os/text_codec_utf8.h"

namespace fonts {

namespace {

constexpr int boldWeight = 600;  // FW_SEMIBOLD: GDI's first bold weight

// What the Japanese code page gives bytes it cannot decode ('・', U+30FB),
// rather than a replacement glyph the fonts mostly lack.
constexpr char32_t undecodableCharacter = 0x30FB;

// Code points of program text: Shift-JIS up to the first zero byte; double-byte
// characters and half-width katakana are one character each.
std::u32string decodeSjisText(std::string_view sjis)
{
    sjis = sjis.substr(0, sjis.find('\0'));
    std::u32string text = platform::decodeUtf8(platform::sjisToUtf8(sjis));
    std::replace(text.begin(), text.end(), U'\uFFFD', undecodableCharacter);
    return text;
}

// Control characters have no glyph in text drawing; line breaks are handled
// by the caller before this.
bool isControl(char32_t c) { return c < 0x20 || c == 0x7F; }

int clampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

Font::Font(std::shared_ptr<FontShared> shared, std::shared_ptr<SizedFace> face)
    : shared_(std::move(shared)), face_(std::move(face))
{
}

Font::~Font() = default;

const FontMatch& Font::match() const { return face_->match; }
int Font::lineHeight() const { return face_->ascent + face_->descent; }
int Font::ascent() const { return face_->ascent; }
int Font::emPixels() const { return int((face_->em26 + 32) >> 6); }

TextExtent Font::measure(std::string_view sjis)
{
    std::u32string text = decodeSjisText(sjis);
    if (text.empty())
        return {};
    int64_t widest = 0, line = 0, lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            widest = std::max(widest, line);
            line = 0;
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
            if (i + 1 < text.size())
                ++lines;
            continue;
        }
        if (!isControl(c))
            line += face_->glyphFor(c).advance;
    }
    widest = std::max(widest, line);
    return {clampToInt(widest), clampToInt(lines * lineHeight())};
}

void Font::layoutSingleLine(std::string_view sjis, int clipWidth, int clipHeight, std::vector<GlyphQuad>& out)
{
    out.clear();
    if (clipWidth <= 0 || clipHeight <= 0)
        return;
    std::u32string text = decodeSjisText(sjis);
    if (layoutPass(text, clipWidth, clipHeight, out))
        return;
    // The atlas is full: start it afresh and lay the line out again. A line
    // that does not fit even then keeps the glyphs that did.
    shared_->atlas.clear();
    out.clear();
    layoutPass(text, clipWidth, clipHeight, out);
}

bool Font::layoutPass(const std::u32string& text, int clipWidth, int clipHeight, std::vector<GlyphQuad>& out)
{
    // Glyphs reach at most about an em left of their pen position, so once the
    // pen is well past the right edge nothing more can show.
    const int64_t stopAt = int64_t(clipWidth) + 2 * int64_t(emPixels()) + 2;
    int64_t pen = 0;
    for (char32_t c : text) {
        if (pen > stopAt)
            break;
        if (isControl(c))
            continue;
        const CharGlyph& g = face_->glyphFor(c);
        const RenderedGlyph* r = shared_->render(*g.face, g.index);
        if (r == nullptr)
            return false;
        if (!r->cell.empty()) {
            int64_t x0 = pen + r->left, y0 = int64_t(ascent()) - r->top;
            int64_t visX0 = std::max<int64_t>(x0, 0), visY0 = std::max<int64_t>(y0, 0);
            int64_t visX1 = std::min<int64_t>(x0 + r->cell.width, clipWidth);
            int64_t visY1 = std::min<int64_t>(y0 + r->cell.height, clipHeight);
            if (visX0 < visX1 && visY0 < visY1) {
                GlyphQuad q;
                q.atlasX = r->cell.x + int(visX0 - x0);
                q.atlasY = r->cell.y + int(visY0 - y0);
                q.width = int(visX1 - visX0);
                q.height = int(visY1 - visY0);
                q.x = int(visX0);
                q.y = int(visY0);
                out.push_back(q);
            }
        }
        pen += g.advance;
    }
    return true;
}

FontLibrary::FontLibrary() : shared_(std::make_shared<FontShared>()) {}

FontLibrary::~FontLibrary() = default;

GlyphAtlas& FontLibrary::atlas() { return shared_->atlas; }

std::optional<FontMatch> FontLibrary::resolve(const FontRequest& request)
{
    std::string_view face = request.faceSjis;
    face = face.substr(0, face.find('\0'));
    return shared_->matcher.match(platform::sjisToUtf8(face), request.charset, request.weight >= boldWeight,
                                  request.italic);
}

std::unique_ptr<Font> FontLibrary::open(const FontRequest& request)
{
    if (shared_->library == nullptr)
        return nullptr;
    std::optional<FontMatch> match = resolve(request);
    if (!match)
        return nullptr;
    std::shared_ptr<SizedFace> face = shared_->openSized(*match, request.height);
    if (face == nullptr)
        return nullptr;
    // Faces without kana (Latin stand-ins, a game's own Latin font) borrow
    // Japanese characters from a gothic at the same size, as Windows links fonts.
    if (face->fallback == nullptr && FT_Get_Char_Index(face->face, 0x3042) == 0) {
        bool bold = request.weight >= boldWeight;
        if (auto gothic = shared_->matcher.fallbackGothic(FT_IS_FIXED_WIDTH(face->face), bold, request.italic))
            if (gothic->file != match->file || gothic->faceIndex != match->faceIndex)
                face->fallback = shared_->openAtEm(*gothic, face->em26);
    }
    return std::make_unique<Font>(shared_, std::move(face));
}

}  // namespace fonts
