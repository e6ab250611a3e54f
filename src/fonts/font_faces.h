// FreeType faces at one size and style, with their glyph caches. Used only
// by the font library; the public contract is in font_library.h.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

#include "fonts/font_library.h"
#include "fonts/font_matching.h"

namespace fonts {

// The largest cell or em height we render; larger requests are taken as
// this. Text this size already covers a whole screen.
constexpr int maxFontPixels = 1024;
// The size a height of 0 asks for (a cell height, as a positive height).
constexpr int defaultCellHeight = 16;

// A glyph's place in the atlas; `generation` is the atlas generation it was
// written in (a cleared atlas no longer holds it).
struct RenderedGlyph {
    uint64_t generation = 0;
    AtlasRect cell;
    int left = 0;  // bitmap's left edge from the pen position
    int top = 0;   // bitmap's top edge above the baseline
};

// How a character is drawn: which face (this one or its fallback), which
// glyph, and how far it moves the pen.
struct CharGlyph {
    SizedFace* face = nullptr;
    unsigned index = 0;
    int advance = 0;
};

struct SizedFace {
    SizedFace() = default;
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;
    ~SizedFace();

    // The glyph for a code point, from this face or else the fallback face;
    // .notdef of this face when neither has one.
    const CharGlyph& glyphFor(char32_t cp);
    // Loads a glyph into the face's slot with our hinting and synthetic
    // style; false when FreeType cannot load it.
    bool loadGlyph(unsigned index);

    FT_Face face = nullptr;
    FontMatch match;
    long em26 = 0;  // em size in 1/64 pixel
    int ascent = 0;
    int descent = 0;
    std::shared_ptr<SizedFace> fallback;
    std::array<CharGlyph, 128> ascii{};  // face == nullptr: not looked up yet
    std::unordered_map<char32_t, CharGlyph> chars;
    std::unordered_map<unsigned, RenderedGlyph> rendered;
};

struct FontShared {
    FontShared();
    ~FontShared();

    // The face for a match at a GDI height (see FontRequest::height), shared
    // with every font asking for the same; null when FreeType cannot use it.
    std::shared_ptr<SizedFace> openSized(const FontMatch& match, int height);
    // The same at an exact em size (1/64 pixel), for fallback faces.
    std::shared_ptr<SizedFace> openAtEm(const FontMatch& match, long em26);
    // The glyph in the atlas, rendering it on first use; null when the atlas
    // is full (the caller clears it and starts over).
    const RenderedGlyph* render(SizedFace& face, unsigned index);

    FT_Library library = nullptr;
    GlyphAtlas atlas;
    FaceMatcher matcher;

private:
    struct DesignMetrics {
        long unitsPerEm = 0, ascent = 0, descent = 0;  // font units; ascent + descent is the cell
    };
    // The cell a match is sized by: the stand-in cell when it has one, else the file's.
    std::optional<DesignMetrics> metricsFor(const FontMatch& match);
    std::optional<DesignMetrics> fileMetricsFor(const FontMatch& match);
    std::shared_ptr<SizedFace> openSizedFace(const FontMatch& match, long em26, int ascent, int descent);
    void dropUnusedFaces();

    // file, face index, em, ascent, descent, synthetic bold, synthetic italic
    using FaceKey = std::tuple<std::string, int, long, int, int, bool, bool>;
    std::map<FaceKey, std::shared_ptr<SizedFace>> faces_;
    std::map<std::pair<std::string, int>, std::optional<DesignMetrics>> metrics_;
};

}  // namespace fonts
