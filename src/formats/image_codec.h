// Image files as the graphics commands load and save them: decoding every
// format a texture file may come in to 32-bit ARGB pixels, encoding pixels in
// each save format, the colour key and the DES prefix encryption of image
// files. Pure data in and out; no graphics device here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace formats {

// D3DFORMAT codes a decoded file reports as its pixel format.
namespace d3dfmt {
constexpr uint32_t unknown = 0;
constexpr uint32_t r8g8b8 = 20;
constexpr uint32_t a8r8g8b8 = 21;
constexpr uint32_t x8r8g8b8 = 22;
constexpr uint32_t r5g6b5 = 23;
constexpr uint32_t x1r5g5b5 = 24;
constexpr uint32_t a1r5g5b5 = 25;
constexpr uint32_t a4r4g4b4 = 26;
constexpr uint32_t r3g3b2 = 27;
constexpr uint32_t a8 = 28;
constexpr uint32_t a8r3g3b2 = 29;
constexpr uint32_t x4r4g4b4 = 30;
constexpr uint32_t a2b10g10r10 = 31;
constexpr uint32_t a8b8g8r8 = 32;
constexpr uint32_t x8b8g8r8 = 33;
constexpr uint32_t g16r16 = 34;
constexpr uint32_t a2r10g10b10 = 35;
constexpr uint32_t a16b16g16r16 = 36;
constexpr uint32_t a8p8 = 40;
constexpr uint32_t p8 = 41;
constexpr uint32_t l8 = 50;
constexpr uint32_t a8l8 = 51;
constexpr uint32_t a4l4 = 52;
constexpr uint32_t l16 = 81;
constexpr uint32_t r32f = 114;
constexpr uint32_t a32b32g32r32f = 116;
constexpr uint32_t dxt1 = 0x31545844;  // 'DXT1'
constexpr uint32_t dxt2 = 0x32545844;
constexpr uint32_t dxt3 = 0x33545844;
constexpr uint32_t dxt4 = 0x34545844;
constexpr uint32_t dxt5 = 0x35545844;
}  // namespace d3dfmt

// Pictures wider or taller than this, or of more pixels than the second limit
// (256 MiB of pixels), are refused whatever their header says.
constexpr int maxImageDimension = 16384;
constexpr int64_t maxImagePixels = int64_t{1} << 26;

// A decoded picture: width × height pixels, 0xAARRGGBB, rows top first.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t fileFormat = d3dfmt::unknown;  // the file's own pixel format (D3DFORMAT code)
};

// Save formats, numbered as programs pass them to G@CHRSAVE.
enum class ImageFileFormat { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4, Ppm = 5, Dib = 6, Hdr = 7, Pfm = 8 };

// Decodes a whole file held in memory; the format is told by content, not by
// name (BMP, DIB, JPG, PNG, TGA, DDS top level, HDR, PFM, PPM/PGM). Float
// pixels are clamped to 0..1. nullopt for anything unreadable, cut short, over
// the limits above, or a DDS cube map or volume.
std::optional<PixelImage> decodeImageFile(std::span<const uint8_t> bytes);

// Pixels exactly equal to keyArgb (alpha included) become 0 (transparent
// black). A key of 0 still applies: callers skip the call when there is no key.
void applyColourKey(PixelImage& image, uint32_t keyArgb);

// Bits per pixel recorded for a loaded texture, from the file's D3DFORMAT:
// 24 for R8G8B8, 16 or 8 for the small formats, 32 for every other code.
int bitsPerPixelForFormat(uint32_t d3dFormat);

// Encodes the picture as a complete file. BMP/DIB (32-bit with an alpha mask),
// TGA, PNG and DDS (A8R8G8B8) keep every pixel exactly; PPM and PFM keep the
// colour exactly; HDR is within a step or two; JPG is quality 90. Alpha is
// dropped where the format has none. nullopt when width × height ≠ argb.size()
// or a side is outside 1..maxImageDimension.
std::optional<std::vector<uint8_t>> encodeImageFile(const PixelImage& image, ImageFileFormat format);

// Encrypts (decrypts) in place the first ⌊n/8⌋·8 bytes of data with DES-CBC,
// zero IV, key = the first ≤ 8 bytes of keyText padded with zeros, parity bits
// as given; the tail of n mod 8 bytes stays plain. An empty key leaves data as is.
void encryptImagePrefix(std::span<uint8_t> data, std::string_view keyText);
void decryptImagePrefix(std::span<uint8_t> data, std::string_view keyText);

}  // namespace formats
