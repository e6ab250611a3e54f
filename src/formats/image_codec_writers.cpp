// Saving pictures in the nine save formats. BMP, PNG, TGA, JPG and HDR go
// through stb_image_write; DDS, PPM, DIB and PFM are written here.
#include <bit>
#include <cstdio>
#include <string>

#include <stb_image_write.h>

#include "formats/image_codec_internal.h"

namespace formats {

namespace {

constexpr int jpegQuality = 90;  // stb's scale 1..100; high enough that saved screens stay crisp

using Bytes = std::vector<uint8_t>;

void appendToBytes(void* context, void* data, int size)
{
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

void appendU32le(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void appendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Byte-per-channel copy in R, G, B(, A) order, rows top first, as stb takes it.
Bytes toChannels(const PixelImage& image, int channels)
{
    Bytes out;
    out.reserve(image.argb.size() * size_t(channels));
    for (uint32_t p : image.argb) {
        out.push_back(uint8_t(p >> 16));
        out.push_back(uint8_t(p >> 8));
        out.push_back(uint8_t(p));
        if (channels == 4)
            out.push_back(uint8_t(p >> 24));
    }
    return out;
}

std::optional<Bytes> writeWithStb(const PixelImage& image, ImageFileFormat format)
{
    Bytes out;
    int ok = 0;
    int w = image.width, h = image.height;
    switch (format) {
    case ImageFileFormat::Bmp:
    case ImageFileFormat::Dib:
        // 32 bits with an alpha mask (a version 4 header), so alpha survives.
        ok = stbi_write_bmp_to_func(appendToBytes, &out, w, h, 4, toChannels(image, 4).data());
        // A packed DIB is the same bitmap without the 14-byte file header.
        if (ok && format == ImageFileFormat::Dib)
            out.erase(out.begin(), out.begin() + 14);
        break;
    case ImageFileFormat::Tga:
        ok = stbi_write_tga_to_func(appendToBytes, &out, w, h, 4, toChannels(image, 4).data());
        break;
    case ImageFileFormat::Png:
        ok = stbi_write_png_to_func(appendToBytes, &out, w, h, 4, toChannels(image, 4).data(), w * 4);
        break;
    case ImageFileFormat::Jpg:
        ok = stbi_write_jpg_to_func(appendToBytes, &out, w, h, 3, toChannels(image, 3).data(), jpegQuality);
        break;
    case ImageFileFormat::Hdr: {
        std::vector<float> rgb;
        rgb.reserve(image.argb.size() * 3);
        for (uint32_t p : image.argb) {
            rgb.push_back(float((p >> 16) & 255) / 255.0f);
            rgb.push_back(float((p >> 8) & 255) / 255.0f);
            rgb.push_back(float(p & 255) / 255.0f);
        }
        ok = stbi_write_hdr_to_func(appendToBytes, &out, w, h, 3, rgb.data());
        break;
    }
    default:
        break;
    }
    if (!ok)
        return std::nullopt;
    return out;
}

// Uncompressed A8R8G8B8, one level, rows top first.
Bytes writeDds(const PixelImage& image)
{
    constexpr uint32_t flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000;  // caps, height, width, pitch, pixel format
    Bytes out;
    appendText(out, "DDS ");
    uint32_t header[31] = {124, flags, uint32_t(image.height), uint32_t(image.width), uint32_t(image.width) * 4};
    // Pixel format at word 18: size, flags (RGB | alpha pixels), FourCC, bits, masks.
    const uint32_t pixelFormat[8] = {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    std::copy(std::begin(pixelFormat), std::end(pixelFormat), header + 18);
    header[26] = 0x1000;  // caps: texture
    for (uint32_t word : header)
        appendU32le(out, word);
    for (uint32_t p : image.argb)
        appendU32le(out, p);
    return out;
}

Bytes writePpm(const PixelImage& image)
{
    Bytes out;
    appendText(out, "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n");
    Bytes rgb = toChannels(image, 3);
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

// Colour float map, little-endian (negative scale), rows bottom first.
Bytes writePfm(const PixelImage& image)
{
    Bytes out;
    appendText(out, "PF\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n-1.0\n");
    for (int y = image.height - 1; y >= 0; --y) {
        const uint32_t* row = image.argb.data() + size_t(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            for (int shift : {16, 8, 0})
                appendU32le(out, std::bit_cast<uint32_t>(float((row[x] >> shift) & 255) / 255.0f));
        }
    }
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodeImageFile(const PixelImage& image, ImageFileFormat format)
{
    if (image.width < 1 || image.height < 1 || image.width > maxImageDimension ||
        image.height > maxImageDimension || image.argb.size() != size_t(image.width) * size_t(image.height))
        return std::nullopt;
    switch (format) {
    case ImageFileFormat::Dds:
        return writeDds(image);
    case ImageFileFormat::Ppm:
        return writePpm(image);
    case ImageFileFormat::Pfm:
        return writePfm(image);
    case ImageFileFormat::Bmp:
    case ImageFileFormat::Dib:
    case ImageFileFormat::Jpg:
    case ImageFileFormat::Tga:
    case ImageFileFormat::Png:
    case ImageFileFormat::Hdr:
        return writeWithStb(image, format);
    }
    return std::nullopt;
}

}  // namespace formats
