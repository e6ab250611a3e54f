// PNG and JPEG, decoded by stb_image. Each header is checked
// here first: stb allocates the whole picture before it knows whether the
// data can fill it, so a size no data of this length could fill is refused.
#include <climits>
#include <memory>

#include <stb_image.h>

#include "formats/image_codec_internal.h"

namespace formats::codec {

namespace {

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

// Dimensions stb reads from the header, within our limits and no larger than
// mostPixelsPerByte allows for a file of this length.
bool plausibleSize(std::span<const uint8_t> bytes, uint64_t mostPixelsPerByte, int& width, int& height)
{
    if (bytes.size() > size_t(INT_MAX))
        return false;
    int channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels))
        return false;
    if (width < 1 || height < 1 || width > maxImageDimension || height > maxImageDimension)
        return false;
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    return pixels <= uint64_t(maxImagePixels) && pixels <= bytes.size() * mostPixelsPerByte;
}

// Loads as 8-bit RGBA and converts to ARGB.
std::optional<PixelImage> loadRgba(std::span<const uint8_t> bytes, uint32_t fileFormat)
{
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, StbFree> rgba(
        stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4));
    if (!rgba)
        return std::nullopt;
    auto image = makePixelImage(width, height, fileFormat);
    if (!image)
        return std::nullopt;
    const stbi_uc* p = rgba.get();
    for (uint32_t& pixel : image->argb) {
        pixel = makeArgb(p[3], p[0], p[1], p[2]);
        p += 4;
    }
    return image;
}

// stb decodes a JPEG cut short by padding the missing data, so the file must
// reach its end-of-image marker somewhere after the start of its first scan.
bool reachesEndOfImage(std::span<const uint8_t> bytes)
{
    size_t pos = 2;  // after the start-of-image marker
    while (true) {
        if (bytes.size() - pos < 4 || bytes[pos] != 0xFF)
            return false;
        uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA)
            break;
        if (marker == 0xD9)
            return false;
        pos += 2 + ((size_t(bytes[pos + 2]) << 8) | bytes[pos + 3]);
        if (pos > bytes.size())
            return false;
    }
    for (size_t i = pos + 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9)
            return true;
    }
    return false;
}

uint32_t pngFileFormat(uint32_t bitDepth, uint32_t colourType)
{
    switch (colourType) {
    case 0: return bitDepth == 16 ? d3dfmt::l16 : d3dfmt::l8;
    case 2: return bitDepth == 16 ? d3dfmt::a16b16g16r16 : d3dfmt::x8r8g8b8;
    case 3: return d3dfmt::p8;
    default: return bitDepth == 16 ? d3dfmt::a16b16g16r16 : d3dfmt::a8r8g8b8;
    }
}

}  // namespace

std::optional<PixelImage> decodePng(std::span<const uint8_t> bytes)
{
    // Signature, then the IHDR chunk: length, type, width, height, depth, colour type.
    if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    int width = 0, height = 0;
    // Deflate expands at most about 1032 times; a pixel takes at least one bit.
    if (!plausibleSize(bytes, 8 * 1032, width, height))
        return std::nullopt;
    return loadRgba(bytes, pngFileFormat(bytes[24], bytes[25]));
}

std::optional<PixelImage> decodeJpeg(std::span<const uint8_t> bytes)
{
    int width = 0, height = 0, channels = 0;
    // Every 8 × 8 block costs at least a bit or so even in a progressive file.
    if (!reachesEndOfImage(bytes) || !plausibleSize(bytes, 4096, width, height) ||
        !stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels))
        return std::nullopt;
    return loadRgba(bytes, channels == 1 ? d3dfmt::l8 : d3dfmt::x8r8g8b8);
}

}  // namespace formats::codec
