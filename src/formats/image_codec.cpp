// Picks the reader for an image file by its first bytes, and the small pixel
// helpers every reader shares.
#include <bit>
#include <cmath>
#include <cstring>

#include "formats/image_codec.h"
#include "formats/image_codec_internal.h"

namespace formats {

namespace codec {

std::optional<PixelImage> makePixelImage(int64_t width, int64_t height, uint32_t fileFormat, uint32_t fill)
{
    // The sides are tested first, so the product below can't overflow. The pixel limit still
    // matters: 16384 × 4096 just fits, while 16384 × 16384 passes the side test and is refused.
    if (width < 1 || height < 1 || width > maxImageDimension || height > maxImageDimension ||
        width * height > maxImagePixels)
        return std::nullopt;
    PixelImage image;
    image.width = int(width);
    image.height = int(height);
    image.fileFormat = fileFormat;
    image.argb.assign(size_t(width * height), fill);
    return image;
}

MaskChannel describeMask(uint32_t mask)
{
    MaskChannel c;
    // An empty mask has no lowest bit to count from, so the channel keeps its default values.
    if (mask == 0)
        return c;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    // Holes in a mask are unusual; the field spans from its lowest to its highest bit.
    int width = 32 - std::countl_zero(mask) - c.shift;
    // For 0x07E0 the shift is 5 and the width 6, giving a maximum of 63. A full 32-bit field is
    // handled apart because shifting by 32 is undefined.
    c.maxValue = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    return c;
}

uint32_t floatToByte(float value)
{
    if (!(value > 0.0f))  // also NaN
        return 0;
    // Catches infinity and overbright values before lround. Below that, 0.5 becomes 127.5 and
    // rounds to 128.
    if (value >= 1.0f)
        return 255;
    return uint32_t(std::lround(value * 255.0f));
}

float halfToFloat(uint16_t half)
{
    uint32_t sign = uint32_t(half & 0x8000) << 16;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: renormalise
            // Each shift left costs one from the exponent until the implicit leading bit appears.
            // For a mantissa of 0x200 one shift is enough, giving exponent 112, which is 2^-15.
            int shift = 0;
            while ((mantissa & 0x400) == 0) {
                mantissa <<= 1;
                ++shift;
            }
            mantissa &= 0x3FF;
            bits = sign | (uint32_t(127 - 15 + 1 - shift) << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        // Infinity keeps a zero mantissa and NaN a non-zero one, so floatToByte can still tell
        // them apart.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        // Moves the exponent from bias 15 to bias 127: 0x3C00 has exponent 15, which becomes 127,
        // or 1.0.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

}  // namespace codec

namespace {

bool startsWith(std::span<const uint8_t> bytes, const char* magic)
{
    // The length comes from strlen, so a signature passed here must not contain a zero byte.
    size_t n = std::strlen(magic);
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

bool isPnmMagic(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == '2' || bytes[1] == '3' || bytes[1] == '5' ||
                                                     bytes[1] == '6');
}

bool isPfmMagic(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == 'F' || bytes[1] == 'f');
}

}  // namespace

// The first test that matches decides: if its reader then fails, no other reader is tried. The
// weaker DIB check must stay after the real signatures, and Targa must stay last.
std::optional<PixelImage> decodeImageFile(std::span<const uint8_t> bytes)
{
    using namespace codec;
    if (startsWith(bytes, "BM"))
        return decodeBmp(bytes);
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n"))
        return decodePng(bytes);
    if (startsWith(bytes, "\xFF\xD8\xFF"))
        return decodeJpeg(bytes);
    if (startsWith(bytes, "DDS "))
        return decodeDds(bytes);
    if (startsWith(bytes, "#?"))
        return decodeHdr(bytes);
    if (isPfmMagic(bytes))
        return decodePfm(bytes);
    if (isPnmMagic(bytes))
        return decodePnm(bytes);
    if (looksLikeDib(bytes))
        return decodeDib(bytes);
    // Targa files carry no signature; whatever else validates as one is one.
    return decodeTga(bytes);
}

void applyColourKey(PixelImage& image, uint32_t keyArgb)
{
    for (uint32_t& pixel : image.argb) {
        if (pixel == keyArgb)
            pixel = 0;
    }
}

int bitsPerPixelForFormat(uint32_t d3dFormat)
{
    switch (d3dFormat) {
    case d3dfmt::r8g8b8:
        return 24;
    case d3dfmt::r5g6b5:
    case d3dfmt::x1r5g5b5:
    case d3dfmt::a1r5g5b5:
    case d3dfmt::a4r4g4b4:
    case d3dfmt::a8r3g3b2:
    case d3dfmt::x4r4g4b4:
    case d3dfmt::a8l8:
    case d3dfmt::l16:
        return 16;
    case d3dfmt::r3g3b2:
    case d3dfmt::a8:
    case d3dfmt::a8p8:
    case d3dfmt::p8:
    case d3dfmt::l8:
    case d3dfmt::a4l4:
        return 8;
    // Block-compressed and wide formats land here too, so DXT1 is reported as 32 although it
    // stores 4 bits per pixel.
    default:
        return 32;
    }
}

}  // namespace formats
