// Small helpers shared by the font tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_library.h"
#include "platform/os/text_codec.h"

namespace fonttest {

// Program text is Shift-JIS; tests write it in UTF-8.
inline std::string sjis(std::string_view utf8) { return platform::utf8ToSjis(utf8); }

inline fonts::FontRequest request(std::string_view faceUtf8, int height = 24, int weight = 400,
                                       bool italic = false, int charset = 128)
{
    fonts::FontRequest r;
    r.height = height;
    r.weight = weight;
    r.italic = italic;
    r.charset = charset;
    r.faceSjis = sjis(faceUtf8);
    return r;
}

// Sum of the atlas coverage under a quad.
inline uint64_t coverageSum(const fonts::GlyphAtlas& atlas, const fonts::GlyphQuad& q)
{
    uint64_t sum = 0;
    for (int y = q.atlasY; y < q.atlasY + q.height; ++y)
        for (int x = q.atlasX; x < q.atlasX + q.width; ++x)
            sum += atlas.pixels()[size_t(y) * atlas.width() + x];
    return sum;
}

// The text as drawn: a canvas of `width` x `height` with each quad's
// coverage copied to its place (later glyphs over earlier ones).
inline std::vector<uint8_t> drawQuads(const fonts::GlyphAtlas& atlas,
                                      const std::vector<fonts::GlyphQuad>& quads, int width, int height)
{
    std::vector<uint8_t> canvas(size_t(width) * height, 0);
    for (const fonts::GlyphQuad& q : quads)
        for (int y = 0; y < q.height; ++y)
            for (int x = 0; x < q.width; ++x) {
                int cx = q.x + x, cy = q.y + y;
                if (cx >= 0 && cy >= 0 && cx < width && cy < height) {
                    uint8_t v = atlas.pixels()[size_t(q.atlasY + y) * atlas.width() + q.atlasX + x];
                    canvas[size_t(cy) * width + cx] = std::max(canvas[size_t(cy) * width + cx], v);
                }
            }
    return canvas;
}

}  // namespace fonttest
