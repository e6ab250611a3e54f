// Targa files: colour-mapped, true-colour and grey (types 1/2/3), each also
// run-length coded (9/10/11), any of the four origins.
#include <algorithm>

#include "formats/image_codec_internal.h"

namespace formats::codec {

namespace {

// Decodes Targa files into 8-bit ARGB. decodeTga gathers the header fields, expands the colour
// map, writes the pixels in file order and finally flips them in place to suit the origin.
// validHeader has to run first, because the pixel readers and the size arithmetic rely on the bit
// depths it admits. Bit 8 of the image type marks run-length coding and is masked off wherever
// only the base kind 1, 2 or 3 matters.
constexpr size_t headerSize = 18;

// decodeTga fills this by position, so the member order must match its initialiser, which skips
// header bytes 8 to 11.
struct TgaHeader {
    uint32_t idLength, mapType, imageType, mapFirst, mapLength, mapEntryBits;
    uint32_t width, height, pixelBits, descriptor;
};

// 15/16/24/32-bit little-endian BGR(A) as stored in pixels and colour maps.
// Only the 16-bit form has an alpha bit; 15-bit pixels are opaque.
uint32_t readTrueColour(const uint8_t* p, uint32_t bits)
{
    switch (bits) {
    case 15:
    case 16: {
        uint32_t v = readU16le(p);
        // Repeats the top bits in the low ones so the full range is reached: 31 becomes 255, 16
        // becomes 132 and 0 stays 0.
        auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
        uint32_t a = bits == 15 || (v & 0x8000) ? 255 : 0;
        return makeArgb(a, widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31));
    }
    case 24:
        return makeArgb(255, p[2], p[1], p[0]);
    default:
        return makeArgb(p[3], p[2], p[1], p[0]);
    }
}

bool validHeader(const TgaHeader& h)
{
    if (h.width == 0 || h.height == 0 || h.mapType > 1)
        return false;
    // Checked for every image type, since a true-colour or grey file may carry a map too and
    // decodeTga expands it whenever mapType is 1.
    if (h.mapType == 1 && (h.mapLength == 0 || (h.mapEntryBits != 15 && h.mapEntryBits != 16 &&
                                                h.mapEntryBits != 24 && h.mapEntryBits != 32)))
        return false;
    // Types 9, 10 and 11 fold onto 1, 2 and 3; type 0 falls to the default and is refused.
    switch (h.imageType & ~8u) {
    case 1:
        return h.mapType == 1 && (h.pixelBits == 8 || h.pixelBits == 16);
    case 2:
        return h.pixelBits == 15 || h.pixelBits == 16 || h.pixelBits == 24 || h.pixelBits == 32;
    case 3:
        return h.pixelBits == 8;
    default:
        return false;
    }
}

uint32_t fileFormatOf(const TgaHeader& h)
{
    // A colour-mapped file is p8 whatever the depth of its map entries or the width of its
    // indexes.
    switch (h.imageType & ~8u) {
    case 1: return d3dfmt::p8;
    case 3: return d3dfmt::l8;
    default:
        return h.pixelBits == 15 ? d3dfmt::x1r5g5b5
             : h.pixelBits == 16 ? d3dfmt::a1r5g5b5
             : h.pixelBits == 24 ? d3dfmt::r8g8b8
                                 : d3dfmt::a8r8g8b8;
    }
}

}  // namespace

std::optional<PixelImage> decodeTga(std::span<const uint8_t> bytes)
{
    if (bytes.size() < headerSize)
        return std::nullopt;
    const uint8_t* b = bytes.data();
    TgaHeader h{b[0], b[1], b[2], readU16le(b + 3), readU16le(b + 5), b[7],
                readU16le(b + 12), readU16le(b + 14), b[16], b[17]};
    if (!validHeader(h))
        return std::nullopt;
    // The colour map's size counts even when the image does not use it.
    size_t mapBytes = size_t(h.mapLength) * ((h.mapEntryBits + 7) / 8);
    // The image ID is stepped over unread; the map, if there is one, starts right after it.
    size_t pos = headerSize + h.idLength;
    if (bytes.size() < pos + mapBytes)
        return std::nullopt;
    std::vector<uint32_t> map;
    if (h.mapType == 1) {
        for (uint32_t i = 0; i < h.mapLength; ++i)
            map.push_back(readTrueColour(b + pos + i * ((h.mapEntryBits + 7) / 8), h.mapEntryBits));
    }
    pos += mapBytes;

    // A packet holds at most 128 pixels: a size no data could fill is refused
    // before the picture is allocated.
    size_t pixelBytes = (h.pixelBits + 7) / 8;
    uint64_t pixels = uint64_t(h.width) * h.height;
    uint64_t remaining = bytes.size() - pos;
    // A packet takes at least 1 + pixelBytes bytes, and the + 1 rounds up. With 24-bit pixels and
    // 40 bytes left the bound is (40 / 4 + 1) * 128 = 1408 pixels. For uncompressed data the bound
    // is exact, which lets the plain copy loop below go without checks.
    uint64_t mostPixels = (h.imageType & 8) ? (remaining / (1 + pixelBytes) + 1) * 128 : remaining / pixelBytes;
    if (mostPixels < pixels)
        return std::nullopt;
    auto image = makePixelImage(h.width, h.height, fileFormatOf(h));
    if (!image)
        return std::nullopt;
    uint32_t kind = h.imageType & ~8u;
    auto readPixel = [&](const uint8_t* p) -> uint32_t {
        if (kind == 3)
            return makeArgb(255, p[0], p[0], p[0]);
        if (kind == 2)
            return readTrueColour(p, h.pixelBits);
        // Indexes count from mapFirst: with mapFirst 16 and 4 entries, 16 to 19 find a colour and
        // others give opaque black.
        uint32_t index = pixelBytes == 1 ? p[0] : readU16le(p);
        if (index < h.mapFirst || index - h.mapFirst >= map.size())
            return opaqueBlack;
        return map[index - h.mapFirst];
    };

    // Pixels in file order first; the origin is applied after.
    std::vector<uint32_t>& out = image->argb;
    size_t total = out.size();
    if (h.imageType & 8) {
        size_t n = 0;
        while (n < total) {
            if (pos >= bytes.size())
                return std::nullopt;
            uint8_t packet = b[pos++];
            // The low seven bits hold the count less one: 0x83 is a run of 4 pixels sharing one
            // stored value, 0x03 is 4 literal pixels.
            size_t count = (packet & 0x7F) + 1;
            bool run = packet & 0x80;
            size_t need = run ? pixelBytes : pixelBytes * count;
            if (bytes.size() - pos < need)
                return std::nullopt;
            // The test on n cuts off a last packet that overshoots the picture. Rows play no part
            // here, so a packet may cross from one to the next.
            for (size_t i = 0; i < count && n < total; ++i)
                out[n++] = readPixel(b + pos + (run ? 0 : i * pixelBytes));
            pos += need;
        }
    } else {
        for (size_t n = 0; n < total; ++n)
            out[n] = readPixel(b + pos + n * pixelBytes);
    }

    bool rightToLeft = h.descriptor & 0x10;
    bool topToBottom = h.descriptor & 0x20;
    size_t w = h.width, hgt = h.height;
    // Stopping at half the height swaps each pair once; with 5 rows, 0 and 4 then 1 and 3 trade
    // places and row 2 stays.
    if (!topToBottom) {
        for (size_t y = 0; y < hgt / 2; ++y)
            std::swap_ranges(out.begin() + y * w, out.begin() + (y + 1) * w, out.begin() + (hgt - 1 - y) * w);
    }
    if (rightToLeft) {
        for (size_t y = 0; y < hgt; ++y)
            std::reverse(out.begin() + y * w, out.begin() + (y + 1) * w);
    }
    return image;
}

}  // namespace formats::codec
