#include "fonts/font_faces.h"

#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fonts {

namespace {

// Faces kept for reuse after every font using them is gone, so a program that
// switches between a few fonts does not render their glyphs again.
constexpr size_t keptFaces = 24;

long roundDiv(int64_t num, int64_t den) { return long((num + den / 2) / den); }

}  // namespace

SizedFace::~SizedFace()
{
    if (face != nullptr)
        FT_Done_Face(face);
}

bool SizedFace::loadGlyph(unsigned index)
{
    // Outlines even where a face carries bitmaps, so emboldening and slanting
    // work and every size looks alike; bitmap-only faces still load.
    FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
    if (error != 0)
        error = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
    if (error != 0)
        return false;
    if (match.syntheticBold)
        FT_GlyphSlot_Embolden(face->glyph);  // widens the advance too, as GDI's simulated bold does
    if (match.syntheticItalic)
        FT_GlyphSlot_Oblique(face->glyph);
    return true;
}

const CharGlyph& SizedFace::glyphFor(char32_t cp)
{
    CharGlyph* slot = nullptr;
    if (cp < ascii.size()) {
        slot = &ascii[cp];
        if (slot->face != nullptr)
            return *slot;
    } else {
        auto it = chars.find(cp);
        if (it != chars.end())
            return it->second;
        slot = &chars[cp];
    }
    CharGlyph g;
    g.face = this;
    g.index = FT_Get_Char_Index(face, cp);
    // Symbol fonts map their characters into the U+F000 page.
    if (g.index == 0 && cp < 0x100 && face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
        g.index = FT_Get_Char_Index(face, 0xF000 | cp);
    if (g.index == 0 && fallback != nullptr) {
        if (unsigned other = FT_Get_Char_Index(fallback->face, cp); other != 0) {
            g.face = fallback.get();
            g.index = other;
        }
    }
    if (g.face->loadGlyph(g.index))
        g.advance = int((g.face->face->glyph->advance.x + 32) >> 6);
    *slot = g;
    return *slot;
}

FontShared::FontShared()
{
    if (FT_Init_FreeType(&library) != 0)
        library = nullptr;
}

FontShared::~FontShared()
{
    faces_.clear();  // faces first: they belong to the FreeType library
    if (library != nullptr)
        FT_Done_FreeType(library);
}

std::optional<FontShared::DesignMetrics> FontShared::metricsFor(const FontMatch& match)
{
    std::optional<DesignMetrics> own = fileMetricsFor(match);
    if (own && match.emAscent > 0 && match.emDescent >= 0) {
        own->ascent = std::lround(match.emAscent * double(own->unitsPerEm));
        own->descent = std::lround(match.emDescent * double(own->unitsPerEm));
    }
    return own;
}

std::optional<FontShared::DesignMetrics> FontShared::fileMetricsFor(const FontMatch& match)
{
    auto key = std::make_pair(match.file, match.faceIndex);
    if (auto it = metrics_.find(key); it != metrics_.end())
        return it->second;
    std::optional<DesignMetrics> metrics;
    FT_Face face = nullptr;
    if (library != nullptr && FT_New_Face(library, match.file.c_str(), match.faceIndex, &face) == 0) {
        if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
            DesignMetrics d;
            d.unitsPerEm = face->units_per_EM;
            // GDI's cell is the Windows ascent and descent of the OS/2 table;
            // fonts without one fall back to the horizontal header.
            auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
                d.ascent = os2->usWinAscent;
                d.descent = os2->usWinDescent;
            } else if (face->ascender - face->descender > 0) {
                d.ascent = face->ascender;
                d.descent = -face->descender;
            } else {
                d.ascent = d.unitsPerEm * 4 / 5;
                d.descent = d.unitsPerEm - d.ascent;
            }
            d.ascent = std::max(0L, d.ascent);
            d.descent = std::max(0L, d.descent);
            if (d.ascent + d.descent > 0)
                metrics = d;
        }
        FT_Done_Face(face);
    }
    metrics_[key] = metrics;
    return metrics;
}

std::shared_ptr<SizedFace> FontShared::openSized(const FontMatch& match, int height)
{
    std::optional<DesignMetrics> d = metricsFor(match);
    if (!d)
        return nullptr;
    int64_t h = height == 0 ? defaultCellHeight : height;
    int64_t cellUnits = d->ascent + d->descent;
    long em26 = 0;
    int ascent = 0, descent = 0;
    if (h > 0) {
        // A positive height is the whole cell: the em is what fits in it.
        int64_t cell = std::min<int64_t>(h, maxFontPixels);
        em26 = roundDiv(cell * 64 * d->unitsPerEm, cellUnits);
        ascent = int(roundDiv(cell * d->ascent, cellUnits));
        descent = int(cell) - ascent;
    } else {
        // A negative height is the character (em) height; the cell follows from the font.
        int64_t em = std::min<int64_t>(-h, maxFontPixels);
        em26 = long(em * 64);
        ascent = int(roundDiv(em * d->ascent, d->unitsPerEm));
        descent = int(roundDiv(em * d->descent, d->unitsPerEm));
    }
    return openSizedFace(match, em26, ascent, descent);
}

std::shared_ptr<SizedFace> FontShared::openAtEm(const FontMatch& match, long em26)
{
    std::optional<DesignMetrics> d = metricsFor(match);
    if (!d)
        return nullptr;
    int ascent = int(roundDiv(int64_t(em26) * d->ascent, int64_t(d->unitsPerEm) * 64));
    int descent = int(roundDiv(int64_t(em26) * d->descent, int64_t(d->unitsPerEm) * 64));
    return openSizedFace(match, em26, ascent, descent);
}

std::shared_ptr<SizedFace> FontShared::openSizedFace(const FontMatch& match, long em26, int ascent, int descent)
{
    // At least a pixel; at most twice our largest size, for fonts whose cell
    // is a sliver of their em.
    em26 = std::clamp(em26, 64L, long(maxFontPixels) * 64 * 2);
    FaceKey key{match.file, match.faceIndex, em26, ascent, descent, match.syntheticBold, match.syntheticItalic};
    if (auto it = faces_.find(key); it != faces_.end())
        return it->second;
    auto sized = std::make_shared<SizedFace>();
    if (FT_New_Face(library, match.file.c_str(), match.faceIndex, &sized->face) != 0) {
        sized->face = nullptr;
        return nullptr;
    }
    if (sized->face->charmap == nullptr && sized->face->num_charmaps > 0)
        FT_Set_Charmap(sized->face, sized->face->charmaps[0]);
    if (FT_Set_Char_Size(sized->face, 0, em26, 72, 72) != 0)  // at 72 dpi a point is a pixel
        return nullptr;
    sized->match = match;
    sized->em26 = em26;
    sized->ascent = ascent;
    sized->descent = descent;
    dropUnusedFaces();
    faces_[key] = sized;
    return sized;
}

void FontShared::dropUnusedFaces()
{
    if (faces_.size() < keptFaces)
        return;
    for (auto it = faces_.begin(); it != faces_.end();) {
        if (it->second.use_count() == 1)
            it = faces_.erase(it);
        else
            ++it;
    }
}

const RenderedGlyph* FontShared::render(SizedFace& sized, unsigned index)
{
    RenderedGlyph& glyph = sized.rendered[index];
    if (glyph.generation == atlas.generation())
        return &glyph;
    glyph = RenderedGlyph{};
    FT_GlyphSlot slot = sized.face->glyph;
    if (!sized.loadGlyph(index) || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        glyph.generation = atlas.generation();  // drawn as nothing, like a space
        return &glyph;
    }
    const FT_Bitmap* bitmap = &slot->bitmap;
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    int scale = 1;
    if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY && bitmap->rows > 0 && bitmap->width > 0) {
        // Bitmap-only faces give 1-bit glyphs: spread their levels over 0..255.
        if (FT_Bitmap_Convert(library, bitmap, &converted, 1) == 0) {
            bitmap = &converted;
            scale = 255 / std::max(1, int(converted.num_grays) - 1);
        } else {
            bitmap = nullptr;
        }
    }
    // Glyphs too big for the atlas keep their top-left part.
    int width = bitmap != nullptr ? std::min<int>(int(bitmap->width), GlyphAtlas::fixedWidth) : 0;
    int rows = bitmap != nullptr ? std::min<int>(int(bitmap->rows), maxFontPixels) : 0;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    bool placed = true;
    if (width > 0 && rows > 0) {
        if (std::optional<AtlasRect> cell = atlas.reserve(width, rows)) {
            std::vector<uint8_t> coverage(size_t(width) * size_t(rows));
            for (int y = 0; y < rows; ++y) {
                const unsigned char* src = bitmap->pitch >= 0
                    ? bitmap->buffer + ptrdiff_t(y) * bitmap->pitch
                    : bitmap->buffer + ptrdiff_t(int(bitmap->rows) - 1 - y) * -bitmap->pitch;
                for (int x = 0; x < width; ++x)
                    coverage[size_t(y) * width + x] = uint8_t(std::min(255, src[x] * scale));
            }
            atlas.write(*cell, coverage.data(), width);
            glyph.cell = *cell;
        } else {
            placed = false;
        }
    }
    FT_Bitmap_Done(library, &converted);
    if (!placed)
        return nullptr;
    glyph.generation = atlas.generation();
    return &glyph;
}

}  // namespace fonts
