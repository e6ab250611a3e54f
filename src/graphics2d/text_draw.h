// Text drawn into images: the program-wide font and text colour, and
// G@PRINT's single-line drawing from the font library's glyph atlas.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fonts/font_library.h"
#include "platform/gpu/gpu_device.h"

namespace graphics2d {

struct GraphicsSystem;
struct ChrImage;

struct TextState {
    std::unique_ptr<fonts::FontLibrary> library;  // made with the first font
    std::unique_ptr<fonts::Font> font;            // none until G@FONT or the first G@PRINT
    uint32_t textColour = 0xFFFFFFFF;             // ARGB
    platform::GpuTexture atlasTexture = 0;        // the atlas on the device, alpha only
    int atlasTextureHeight = 0;
    uint64_t atlasVersion = 0;                    // atlas version last uploaded
    std::vector<fonts::GlyphQuad> quads;          // reused between prints
    std::vector<platform::TlVertex> vertices;
};

// G@COLOR / G@COLORA: ARGB from program values, each clamped to 0..255
// through the float rounding the player has always used.
uint32_t textColourFrom(int32_t r, int32_t g, int32_t b, int32_t a);

// G@FONT's work: replaces the font; `faceSjis` empty = the default face with
// the Japanese character set. False (and no font) when none can be made,
// also before G@SETUP.
bool selectFont(GraphicsSystem& gs, int height, int weight, int italic, int charsetArgument,
                std::string_view faceSjis);

// GDI character set for G@FONT's character-set argument.
int fontCharset(int argument);

// G@PRINT's work: draws `sjis` at (x, y) of the image as one line, cut at the
// width of its widest line. Makes the default font when there is none; false
// when it cannot. Empty text draws nothing and succeeds.
bool printText(GraphicsSystem& gs, ChrImage& image, int x, int y, std::string_view sjis);

// Releases the font and the atlas texture.
void releaseText(GraphicsSystem& gs);

}  // namespace graphics2d
