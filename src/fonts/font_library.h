// Text for G@PRINT and G@FONT without a graphics device: face names are
// matched to installed fonts, glyphs are rasterised once into an 8-bit
// coverage atlas, and Shift-JIS text is measured and laid out as quads that
// point into that atlas. The device uploads the atlas and draws the quads.
// Not thread-safe: one graphics thread uses a library and its fonts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fonts {

// What a program asks for, with the meanings GDI gives these values.
struct FontRequest {
    // > 0: cell height in pixels; < 0: character (em) height; 0: a 16-pixel
    // cell. Sizes beyond 1024 pixels are taken as 1024.
    int height = 24;
    int weight = 400;     // FW_ value; >= 600 is bold, anything else (0, negative, odd values) is normal
    bool italic = false;
    int charset = 128;    // GDI character set code (128 = SHIFTJIS_CHARSET)
    std::string faceSjis = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // "ＭＳ ゴシック"
};

// The installed font file a request resolved to.
struct FontMatch {
    std::string file;            // UTF-8 path
    int faceIndex = 0;           // face inside a .ttc collection
    std::string family;          // the family name the file gave (UTF-8)
    bool fromGameFolder = false; // found in ./fonts rather than through fontconfig
    bool syntheticBold = false;  // bold asked for but the face is not bold: outlines are emboldened
    bool syntheticItalic = false;// italic asked for but the face is upright: outlines are slanted
    // For a stand-in, the cell (ascent, descent in ems) of the Windows face it
    // replaces, so heights size it as they sized that face; 0: the font's own.
    double emAscent = 0, emDescent = 0;
};

struct TextExtent {
    int width = 0;
    int height = 0;
};

struct AtlasRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// One glyph (or the visible part of one) to draw: a rectangle of the atlas
// copied 1:1 to (x, y), relative to the top-left corner of the text.
struct GlyphQuad {
    int atlasX = 0, atlasY = 0, width = 0, height = 0;
    int x = 0, y = 0;
};

// One 8-bit coverage atlas on the CPU side (0 = empty, 255 = fully covered),
// rows top first, `width()` bytes per row. Its width is fixed; it grows in
// height up to maxHeight, and when that is full it is cleared and glyphs are
// rendered again as they are used. Quads stay valid until the next layout.
class GlyphAtlas {
public:
    static constexpr int fixedWidth = 1024;
    static constexpr int initialHeight = 256;
    static constexpr int maxHeight = 4096;

    GlyphAtlas();

    int width() const { return fixedWidth; }
    int height() const { return height_; }
    const uint8_t* pixels() const { return pixels_.data(); }
    // Changes whenever pixels or size change, so the device knows to upload.
    uint64_t version() const { return version_; }
    // The region written since the last call (the whole atlas after it grew or
    // was cleared); empty when nothing changed. For partial texture uploads;
    // a changed height() means the texture must be made again.
    AtlasRect takeDirtyRect();

    // Library side. Reserves a width x height cell (w <= fixedWidth,
    // h <= maxHeight); nullopt when the atlas is full even at maxHeight.
    std::optional<AtlasRect> reserve(int w, int h);
    // Copies coverage rows into a reserved cell; `pitch` bytes per source row.
    void write(const AtlasRect& cell, const uint8_t* source, int pitch);
    // Forgets every cell and clears the pixels; bumps `generation()`.
    void clear();
    // Changes only when clear() ran: cached cells of older generations are gone.
    uint64_t generation() const { return generation_; }

private:
    void markDirty(const AtlasRect& r);

    struct Shelf {
        int y, height, x;  // x: where the next cell of this row goes
    };

    int height_;
    std::vector<uint8_t> pixels_;
    std::vector<Shelf> shelves_;
    uint64_t version_ = 1;
    uint64_t generation_ = 1;
    AtlasRect dirty_;
};

struct FontShared;   // FreeType library, atlas and glyph caches, shared by every Font of a library
struct SizedFace;    // one face at one pixel size and style, with its glyph cache

// A font made by FontLibrary::open (the constructor is the library's). Fonts
// keep the library's shared state alive, so they may outlive the FontLibrary.
// Undecodable Shift-JIS bytes show as '・' (U+30FB), as on Windows.
class Font {
public:
    Font(std::shared_ptr<FontShared> shared, std::shared_ptr<SizedFace> face);
    ~Font();

    const FontMatch& match() const;
    int lineHeight() const;  // ascent + descent in pixels (GDI's tmHeight)
    int ascent() const;      // baseline distance from the top of a line, in pixels
    int emPixels() const;    // the em size glyphs are rendered at, rounded

    // Measures as DT_CALCRECT does: CR, LF and CR LF end lines (a break at the
    // very end adds no line); width of the widest line, height = lines x
    // lineHeight(). Empty text measures 0 x 0. Text ends at a zero byte.
    TextExtent measure(std::string_view sjis);
    // Lays out as DT_SINGLELINE | DT_TOP | DT_LEFT: every character on one line
    // (CR, LF and other control characters draw nothing and take no width),
    // glyphs cut to the clip rectangle (0, 0)-(clipWidth, clipHeight). Replaces
    // `out`; rasterises glyphs not yet in the atlas. Quads stay valid until the
    // next layout by any font of the library (the atlas may be cleared then).
    void layoutSingleLine(std::string_view sjis, int clipWidth, int clipHeight,
                          std::vector<GlyphQuad>& out);

private:
    bool layoutPass(const std::u32string& text, int clipWidth, int clipHeight, std::vector<GlyphQuad>& out);

    std::shared_ptr<FontShared> shared_;  // declared first: outlives face_
    std::shared_ptr<SizedFace> face_;     // carries the Japanese fallback face, when it needs one
};

class FontLibrary {
public:
    FontLibrary();
    ~FontLibrary();

    // Makes a font for the request; nullptr when no usable font is installed
    // at all (FreeType or fontconfig failing, no font files).
    std::unique_ptr<Font> open(const FontRequest& request);
    // Which file a request resolves to: ./fonts first (family or file name),
    // then the installed family of that name, then our stand-ins for Windows
    // faces, then the character set's usual face; nullopt as open().
    std::optional<FontMatch> resolve(const FontRequest& request);
    // The atlas every font of this library draws from.
    GlyphAtlas& atlas();

private:
    std::shared_ptr<FontShared> shared_;
};

// The installed families we try, in order, for a Windows face name (UTF-8,
// full- or half-width, any case, spaces ignored); empty when we know no
// substitute. Exposed for tests.
std::vector<std::string> substituteFamilies(std::string_view faceUtf8);

}  // namespace fonts
