// 3D text: letters cut from a font's outlines, their curves flattened,
// their faces triangulated and their sides extruded along -z. The letters
// stand on the baseline at y = 0, start at x = 0 and are one em high; the
// face at z = 0 looks towards +z, the one at z = -extrusion towards -z.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fonts/font_library.h"
#include "scene3d/frame_object.h"

namespace scene3d {

// The font of the text objects: the chosen face first, then a Japanese
// gothic for the characters it lacks.
struct TextFont {
    std::vector<fonts::FontMatch> faces;
};

// The font a request resolves to; nullopt when no usable font is installed.
std::optional<TextFont> openTextFont(fonts::FontLibrary& library, const fonts::FontRequest& request);

// Text commands take at most this many characters.
constexpr size_t maxTextCharacters = 259;
// Curves are cut into at most this many chords whatever deviation is asked.
constexpr int maxChordsPerCurve = 16;
// A text whose mesh would hold more vertices than this is refused.
constexpr size_t maxTextVertices = size_t(1) << 21;

struct TextMesh {
    std::shared_ptr<Mesh> mesh;
    float advance = 0.0f;  // where the pen stopped: the text's width in ems
};

// Null mesh when refused: a deviation or extrusion that is negative, NaN or
// infinite, text with nothing to draw (empty, spaces, no outlines), a font
// file FreeType cannot read, or a mesh beyond maxTextVertices. Control
// characters draw nothing and take no room.
TextMesh makeTextMesh(const TextFont& font, std::u32string_view text, float deviation, float extrusion);

// Program text (Shift-JIS up to a zero byte) as characters, at most
// maxTextCharacters; undecodable bytes give U+30FB as in 2D text.
std::u32string decodeProgramText(std::string_view sjis);

}  // namespace scene3d
