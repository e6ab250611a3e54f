// Radiance RGBE pictures: a text header, a resolution line, then scanlines
// that are flat or run-length coded channel by channel. Read here rather
// than by stb, whose reader loops forever on a run-length file cut short.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "formats/image_codec_internal.h"

namespace formats::codec {

namespace {

struct Cursor {
    std::span<const uint8_t> bytes;
    size_t pos = 0;

    size_t left() const { return bytes.size() - pos; }

    // One header line without its newline; nullopt at the end of the data.
    std::optional<std::string> readLine()
    {
        std::string line;
        while (pos < bytes.size()) {
            uint8_t c = bytes[pos++];
            if (c == '\n')
                return line;
            if (line.size() < 256)
                line += char(c);
        }
        return std::nullopt;
    }
};

// Pixels of one scanline as RGBE quadruples. False when the data ends first
// or the runs do not fit the width.
bool readScanline(Cursor& in, uint32_t width, std::vector<uint8_t>& rgbe)
{
    const uint8_t* p = in.bytes.data() + in.pos;
    bool runLength = width >= 8 && width < 32768 && in.left() >= 4 && p[0] == 2 && p[1] == 2 &&
                     ((uint32_t(p[2]) << 8) | p[3]) == width;
    if (!runLength) {
        if (in.left() / 4 < width)
            return false;
        std::copy(p, p + size_t(width) * 4, rgbe.begin());
        in.pos += size_t(width) * 4;
        return true;
    }
    in.pos += 4;
    for (int channel = 0; channel < 4; ++channel) {
        uint32_t x = 0;
        while (x < width) {
            if (in.left() < 2)
                return false;
            uint32_t count = in.bytes[in.pos++];
            if (count > 128) {  // a run of one value
                count -= 128;
                if (count > width - x)
                    return false;
                uint8_t value = in.bytes[in.pos++];
                for (uint32_t i = 0; i < count; ++i)
                    rgbe[size_t(x++) * 4 + channel] = value;
            } else {  // count literal values
                if (count == 0 || count > width - x || in.left() < count)
                    return false;
                for (uint32_t i = 0; i < count; ++i)
                    rgbe[size_t(x++) * 4 + channel] = in.bytes[in.pos++];
            }
        }
    }
    return true;
}

uint32_t rgbeToArgb(const uint8_t* q)
{
    if (q[3] == 0)
        return opaqueBlack;
    float scale = std::ldexp(1.0f, int(q[3]) - (128 + 8));
    return makeArgb(255, floatToByte(q[0] * scale), floatToByte(q[1] * scale), floatToByte(q[2] * scale));
}

}  // namespace

std::optional<PixelImage> decodeHdr(std::span<const uint8_t> bytes)
{
    Cursor in{bytes};
    auto magic = in.readLine();
    if (!magic || (*magic != "#?RADIANCE" && *magic != "#?RGBE"))
        return std::nullopt;
    while (true) {  // header variables up to an empty line
        auto line = in.readLine();
        if (!line)
            return std::nullopt;
        if (line->empty())
            break;
        if (line->rfind("FORMAT=", 0) == 0 && *line != "FORMAT=32-bit_rle_rgbe")
            return std::nullopt;  // XYZE and anything else
    }
    auto resolution = in.readLine();
    char ySign = 0, xSign = 0;
    unsigned height = 0, width = 0;
    int consumed = 0;
    if (!resolution ||
        std::sscanf(resolution->c_str(), "%cY %u %cX %u%n", &ySign, &height, &xSign, &width, &consumed) != 4 ||
        size_t(consumed) != resolution->size() || (ySign != '-' && ySign != '+') || (xSign != '-' && xSign != '+'))
        return std::nullopt;
    // Coded scanlines still spend 2 bytes per 128 pixels of each of 4 channels.
    if (width == 0 || height == 0 || uint64_t(width) * height > (uint64_t(in.left()) + 4) * 16)
        return std::nullopt;
    auto image = makePixelImage(width, height, d3dfmt::a32b32g32r32f);
    if (!image)
        return std::nullopt;
    std::vector<uint8_t> rgbe(size_t(width) * 4);
    for (uint32_t row = 0; row < height; ++row) {
        if (!readScanline(in, width, rgbe))
            return std::nullopt;
        // "-Y" lists rows top first, "+X" pixels left first.
        uint32_t y = ySign == '-' ? row : height - 1 - row;
        uint32_t* dst = image->argb.data() + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x)
            dst[xSign == '+' ? x : width - 1 - x] = rgbeToArgb(rgbe.data() + size_t(x) * 4);
    }
    return image;
}

}  // namespace formats::codec
