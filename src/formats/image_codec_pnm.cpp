// Netpbm pictures: PPM and PGM, plain (P3/P2) and raw (P6/P5), and the
// portable float map (PF colour, Pf grey), whose rows run bottom to top.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include "formats/image_codec_internal.h"

namespace formats::codec {

namespace {

// Decodes text-headed Netpbm pictures and float maps into 8-bit ARGB. Both decoders start a
// HeaderCursor just past the two magic bytes, pull width, height and a third field through it, and
// weigh the bytes left against the claimed size before makePixelImage is called. decodePnm goes on
// reading samples through the same cursor, while decodePfm fixes the data offset once and
// addresses rows from it. A malformed field or short data gives nullopt, not a partial picture.
bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Walks a text header: whitespace-separated fields, '#' comments to line end.
struct HeaderCursor {
    std::span<const uint8_t> bytes;
    size_t pos = 0;

    // A comment is skipped up to its line end, which the next pass then takes as whitespace. With
    // comments false a '#' stays in place, so the field read after it fails.
    void skipSpace(bool comments)
    {
        while (pos < bytes.size()) {
            if (isSpace(bytes[pos])) {
                ++pos;
            } else if (comments && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r')
                    ++pos;
            } else {
                break;
            }
        }
    }

    // The limit is tested after each digit, so value is below 2^32 before it is multiplied and
    // cannot wrap 64 bits; 4294967296 is refused. Reading stops at the first non-digit, which is
    // left for the next call.
    std::optional<uint32_t> readNumber(bool comments)
    {
        skipSpace(comments);
        uint64_t value = 0;
        size_t start = pos;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
            value = value * 10 + (bytes[pos++] - '0');
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        if (pos == start)
            return std::nullopt;
        return uint32_t(value);
    }

    // A token longer than 64 characters is cut there, leaving pos on a non-space byte, so the
    // takeSeparator call that follows in decodePfm fails.
    std::string readToken()
    {
        skipSpace(false);
        std::string token;
        while (pos < bytes.size() && !isSpace(bytes[pos]) && token.size() < 64)
            token += char(bytes[pos++]);
        return token;
    }

    // The single whitespace byte that separates a header from raw data.
    bool takeSeparator()
    {
        if (pos >= bytes.size() || !isSpace(bytes[pos]))
            return false;
        // Exactly one byte is taken, since a raw sample may itself have the value of a space or
        // newline.
        ++pos;
        return true;
    }
};

}  // namespace

std::optional<PixelImage> decodePnm(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 3 || !isSpace(bytes[2]))
        return std::nullopt;
    // Only the second magic byte is looked at, and anything but 2, 3 or 6 is handled as raw grey,
    // so the magic must be matched before the call.
    char kind = char(bytes[1]);
    bool colour = kind == '3' || kind == '6';
    bool plain = kind == '2' || kind == '3';
    HeaderCursor cursor{bytes, 2};
    auto width = cursor.readNumber(true);
    auto height = cursor.readNumber(true);
    auto maxValue = cursor.readNumber(true);
    if (!width || !height || !maxValue || *maxValue == 0 || *maxValue > 65535)
        return std::nullopt;
    uint32_t channels = colour ? 3 : 1;
    size_t sampleBytes = *maxValue > 255 ? 2 : 1;
    if (!plain && !cursor.takeSeparator())
        return std::nullopt;
    // Raw samples take sampleBytes each, plain ones at least a digit and a space;
    // checked before the picture is allocated.
    uint64_t samples = uint64_t(*width) * *height * channels;
    uint64_t remaining = bytes.size() - cursor.pos;
    // The last plain sample needs no space after it: four samples fit in 7 bytes ("1 2 3 4"),
    // hence the + 1.
    if (plain ? remaining + 1 < 2 * samples : remaining / sampleBytes < samples)
        return std::nullopt;
    auto image = makePixelImage(*width, *height, colour ? d3dfmt::x8r8g8b8 : d3dfmt::l8);
    if (!image)
        return std::nullopt;
    // Raw reads have no bounds check of their own and rely on the size test above. Plain text can
    // still run out or hold a bad character, which is why the result is optional.
    auto nextSample = [&]() -> std::optional<uint32_t> {
        uint32_t v;
        if (plain) {
            auto n = cursor.readNumber(true);
            if (!n)
                return std::nullopt;
            v = *n;
        } else {
            const uint8_t* p = bytes.data() + cursor.pos;
            v = sampleBytes == 2 ? (uint32_t(p[0]) << 8) | p[1] : p[0];
            cursor.pos += sampleBytes;
        }
        // Clamping keeps the result within 255. Adding half of maxValue rounds to nearest: 50 of
        // 100 gives (12750 + 50) / 100 = 128, where plain division would give 127.
        v = std::min(v, *maxValue);
        return (v * 255 + *maxValue / 2) / *maxValue;
    };
    for (uint32_t& pixel : image->argb) {
        uint32_t c[3];
        for (uint32_t i = 0; i < channels; ++i) {
            auto s = nextSample();
            if (!s)
                return std::nullopt;
            c[i] = *s;
        }
        // For grey only c[0] has been set, so the other two must not be read.
        pixel = colour ? makeArgb(255, c[0], c[1], c[2]) : makeArgb(255, c[0], c[0], c[0]);
    }
    return image;
}

std::optional<PixelImage> decodePfm(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 3 || !isSpace(bytes[2]))
        return std::nullopt;
    bool colour = bytes[1] == 'F';
    HeaderCursor cursor{bytes, 2};
    auto width = cursor.readNumber(false);
    auto height = cursor.readNumber(false);
    std::string scaleText = cursor.readToken();
    char* end = nullptr;
    float scale = std::strtof(scaleText.c_str(), &end);
    // An empty token needs its own test because strtof leaves end on the terminator there too; for
    // "1.0x" end stops at the x and the file is refused.
    if (!width || !height || scaleText.empty() || *end != '\0' || std::isnan(scale) || !cursor.takeSeparator())
        return std::nullopt;
    // The scale's sign tells the byte order: negative is little-endian.
    bool littleEndian = scale < 0;
    size_t channels = colour ? 3 : 1;
    uint64_t rowBytes = uint64_t(*width) * channels * 4;
    // The zero test guards the division. Colour 2 pixels wide takes 24 bytes a row, so 50 bytes
    // hold 2 rows and a height of 3 is refused.
    if (rowBytes == 0 || (bytes.size() - cursor.pos) / rowBytes < *height)
        return std::nullopt;
    auto image = makePixelImage(*width, *height, colour ? d3dfmt::a32b32g32r32f : d3dfmt::r32f);
    if (!image)
        return std::nullopt;
    const uint8_t* data = bytes.data() + cursor.pos;
    auto sample = [&](const uint8_t* p) {
        uint32_t bits = littleEndian ? readU32le(p)
                                     : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return floatToByte(std::bit_cast<float>(bits));
    };
    for (int row = 0; row < image->height; ++row) {
        const uint8_t* src = data + size_t(row) * rowBytes;
        // File row 0 lands in the last image row: with height 3, rows 0, 1, 2 go to 2, 1, 0.
        uint32_t* dst = image->argb.data() + size_t(image->height - 1 - row) * image->width;
        for (int x = 0; x < image->width; ++x, src += channels * 4) {
            uint32_t r = sample(src);
            dst[x] = colour ? makeArgb(255, r, sample(src + 4), sample(src + 8)) : makeArgb(255, r, r, r);
        }
    }
    return image;
}

}  // namespace formats::codec
