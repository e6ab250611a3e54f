// Helpers shared by the image file readers and writers. Only image_codec*.cpp
// include this; everything else uses image_codec.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "formats/image_codec.h"

namespace formats::codec {

constexpr uint32_t opaqueBlack = 0xFF000000u;

inline uint32_t makeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Bounds-checked little-endian reads; the caller checks the size first or
// uses the optional form.
inline uint16_t readU16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readU32le(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline std::optional<uint32_t> readU32le(std::span<const uint8_t> bytes, size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return std::nullopt;
    return readU32le(bytes.data() + offset);
}

// Makes an image of the given size filled with fill, or nullopt when the size
// is zero, negative or beyond the limits.
std::optional<PixelImage> makePixelImage(int64_t width, int64_t height, uint32_t fileFormat, uint32_t fill = 0);

// A channel described by a bit mask (as in BMP bitfields and DDS pixel
// formats), widened to 0..255. A zero mask reads as absent.
struct MaskChannel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maxValue = 0;
};
MaskChannel describeMask(uint32_t mask);
inline uint32_t readMaskChannel(const MaskChannel& c, uint32_t pixel, uint32_t absent)
{
    if (c.maxValue == 0)
        return absent;
    uint32_t v = (pixel & c.mask) >> c.shift;
    return uint32_t((uint64_t(v) * 255 + c.maxValue / 2) / c.maxValue);
}

// A float channel clamped to 0..1 and rounded to 0..255 (NaN reads as 0).
uint32_t floatToByte(float value);
float halfToFloat(uint16_t half);

// Readers, each for one container; bytes is the whole file.
std::optional<PixelImage> decodeBmp(std::span<const uint8_t> bytes);
std::optional<PixelImage> decodeDib(std::span<const uint8_t> bytes);
bool looksLikeDib(std::span<const uint8_t> bytes);
std::optional<PixelImage> decodeTga(std::span<const uint8_t> bytes);
std::optional<PixelImage> decodeDds(std::span<const uint8_t> bytes);
std::optional<PixelImage> decodePnm(std::span<const uint8_t> bytes);
std::optional<PixelImage> decodePfm(std::span<const uint8_t> bytes);
std::optional<PixelImage> decodePng(std::span<const uint8_t> bytes);
std::optional<PixelImage> decodeJpeg(std::span<const uint8_t> bytes);
std::optional<PixelImage> decodeHdr(std::span<const uint8_t> bytes);

}  // namespace formats::codec
