// DirectDraw surface files: the top level of a plain 2D texture in DXT1-5,
// the mask-described RGB, luminance and alpha formats, and the 16-bit and
// float formats named by their D3DFORMAT code. Cube maps and volumes are not
// textures an image can be made from and are refused.
#include <algorithm>
#include <bit>

#include "formats/image_codec_internal.h"

namespace formats::codec {

namespace {

constexpr size_t headerEnd = 128;  // magic + 124-byte header
constexpr uint32_t ddsdMipmapCount = 0x20000, ddsdDepth = 0x800000;
constexpr uint32_t ddpfAlphaPixels = 0x1, ddpfAlpha = 0x2, ddpfFourCC = 0x4, ddpfRgb = 0x40,
                   ddpfLuminance = 0x20000;
constexpr uint32_t caps2Cubemap = 0x200, caps2Volume = 0x200000;

// Decides which reader decodeDds calls: the Dxt values go to decodeBlocks, Masks to decodeMasks
// and the rest to decodeWideChannels.
enum class Layout { Masks, Dxt1, Dxt3, Dxt5, Unorm16, Half, Float };

// fourCCFormat and maskFormat fill this by position, so the order of the first four members must
// stay as it is.
struct DdsFormat {
    uint32_t d3dFormat = d3dfmt::unknown;
    Layout layout = Layout::Masks;
    uint32_t bitsPerPixel = 0;  // per block of 16 pixels / 16 for DXT
    int channels = 0;           // Unorm16/Half/Float: stored channels, in R, G, B, A order
    uint32_t masks[4] = {};     // r, g, b, a (Masks)
    bool luminance = false;
};

// DXT2 and DXT4 share the readers of DXT3 and DXT5 but keep their own codes. Their colours are
// returned as stored, with no division by alpha.
std::optional<DdsFormat> fourCCFormat(uint32_t code)
{
    switch (code) {
    case d3dfmt::dxt1: return DdsFormat{code, Layout::Dxt1, 4};
    case d3dfmt::dxt2:
    case d3dfmt::dxt3: return DdsFormat{code, Layout::Dxt3, 8};
    case d3dfmt::dxt4:
    case d3dfmt::dxt5: return DdsFormat{code, Layout::Dxt5, 8};
    case 36: return DdsFormat{code, Layout::Unorm16, 64, 4};   // A16B16G16R16
    case 111: return DdsFormat{code, Layout::Half, 16, 1};     // R16F
    case 112: return DdsFormat{code, Layout::Half, 32, 2};     // G16R16F
    case 113: return DdsFormat{code, Layout::Half, 64, 4};     // A16B16G16R16F
    case 114: return DdsFormat{code, Layout::Float, 32, 1};    // R32F
    case 115: return DdsFormat{code, Layout::Float, 64, 2};    // G32R32F
    case 116: return DdsFormat{code, Layout::Float, 128, 4};   // A32B32G32R32F
    default: return std::nullopt;
    }
}

// The mask-described formats; masks a flag says are unused are ignored.
std::optional<DdsFormat> maskFormat(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    enum Kind { Rgb, Lum, AlphaOnly };
    Kind kind;
    // When several kind flags are set the first match wins: RGB, then luminance, then alpha only.
    if (flags & ddpfRgb)
        kind = Rgb;
    else if (flags & ddpfLuminance)
        kind = Lum;
    else if (flags & ddpfAlpha)
        kind = AlphaOnly;
    else
        return std::nullopt;
    // Fields the flags leave unused may hold anything. They are zeroed first because the table
    // below needs an exact match on all four masks.
    if (!(flags & (ddpfAlphaPixels | ddpfAlpha)))
        a = 0;
    if (kind != Rgb)
        g = b = 0;
    if (kind == AlphaOnly)
        r = 0;
    struct Row { Kind kind; uint32_t bits, r, g, b, a, format; };
    static constexpr Row rows[] = {
        {Rgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, d3dfmt::a8r8g8b8},
        {Rgb, 32, 0xFF0000, 0xFF00, 0xFF, 0, d3dfmt::x8r8g8b8},
        {Rgb, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, d3dfmt::a8b8g8r8},
        {Rgb, 32, 0xFF, 0xFF00, 0xFF0000, 0, d3dfmt::x8b8g8r8},
        {Rgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, d3dfmt::r8g8b8},
        {Rgb, 16, 0xF800, 0x07E0, 0x1F, 0, d3dfmt::r5g6b5},
        {Rgb, 16, 0x7C00, 0x03E0, 0x1F, 0x8000, d3dfmt::a1r5g5b5},
        {Rgb, 16, 0x7C00, 0x03E0, 0x1F, 0, d3dfmt::x1r5g5b5},
        {Rgb, 16, 0x0F00, 0x00F0, 0x0F, 0xF000, d3dfmt::a4r4g4b4},
        {Rgb, 16, 0x0F00, 0x00F0, 0x0F, 0, d3dfmt::x4r4g4b4},
        {Rgb, 8, 0xE0, 0x1C, 0x03, 0, d3dfmt::r3g3b2},
        {Rgb, 16, 0xE0, 0x1C, 0x03, 0xFF00, d3dfmt::a8r3g3b2},
        {Rgb, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, d3dfmt::a2b10g10r10},
        {Rgb, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, d3dfmt::a2r10g10b10},
        {Rgb, 32, 0xFFFF, 0xFFFF0000, 0, 0, d3dfmt::g16r16},
        {Lum, 8, 0xFF, 0, 0, 0, d3dfmt::l8},
        {Lum, 16, 0xFFFF, 0, 0, 0, d3dfmt::l16},
        {Lum, 16, 0xFF, 0, 0, 0xFF00, d3dfmt::a8l8},
        {Lum, 8, 0xFF, 0, 0, 0xFF00, d3dfmt::a8l8},
        {Lum, 8, 0x0F, 0, 0, 0xF0, d3dfmt::a4l4},
        {AlphaOnly, 8, 0, 0, 0, 0xFF, d3dfmt::a8},
    };
    for (const Row& row : rows) {
        if (row.kind == kind && row.bits == bits && row.r == r && row.g == g && row.b == b && row.a == a) {
            DdsFormat f{row.format, Layout::Masks, bits};
            f.masks[0] = r, f.masks[1] = g, f.masks[2] = b, f.masks[3] = a;
            f.luminance = kind == Lum;
            // An 8-bit A8L8 is stored in 16 bits all the same.
            if (row.format == d3dfmt::a8l8)
                f.bitsPerPixel = 16;
            return f;
        }
    }
    // A mask set outside the table is refused, even though decodeMasks could unpack other masks.
    return std::nullopt;
}

bool isBlockLayout(Layout l) { return l == Layout::Dxt1 || l == Layout::Dxt3 || l == Layout::Dxt5; }

// Blocks are counted whole: a 5 × 5 DXT1 level has 2 × 2 blocks of 8 bytes, 32 in all. Other rows
// are padded only to a whole byte, so three 24-bit pixels take 9 bytes. The pixel readers step
// through the data with the same packing.
uint64_t levelBytes(const DdsFormat& f, uint64_t w, uint64_t h)
{
    if (isBlockLayout(f.layout))
        return std::max<uint64_t>(1, (w + 3) / 4) * std::max<uint64_t>(1, (h + 3) / 4) * f.bitsPerPixel * 2;
    return (w * f.bitsPerPixel + 7) / 8 * h;
}

uint32_t expand565(uint32_t c, uint32_t rgb[3])
{
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Repeating the top bits in the low ones stretches the range fully: 31 becomes 255 and 16
    // becomes 132, where a plain shift would stop at 248.
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
    return makeArgb(255, rgb[0], rgb[1], rgb[2]);
}

// The colour half of a DXT block. The three-colour mode with transparent
// black exists only in DXT1.
void decodeColourBlock(const uint8_t* block, bool dxt1, uint32_t out[16])
{
    uint32_t c0 = readU16le(block), c1 = readU16le(block + 2);
    uint32_t a[3], b[3], palette[4];
    palette[0] = expand565(c0, a);
    palette[1] = expand565(c1, b);
    // Weighted mean of the two end colours, with half the divisor added to round to nearest: 255
    // and 0 mixed 2 to 1 give 511 / 3 = 170.
    auto mix = [&](int wa, int wb, int d) {
        return makeArgb(255, (wa * a[0] + wb * b[0] + d / 2) / d, (wa * a[1] + wb * b[1] + d / 2) / d,
                        (wa * a[2] + wb * b[2] + d / 2) / d);
    };
    // In DXT1 the order of the two raw 16-bit values selects the mode, and equal values select the
    // three-colour one. The other formats ignore the order, as they carry alpha separately.
    if (!dxt1 || c0 > c1) {
        palette[2] = mix(2, 1, 3);
        palette[3] = mix(1, 2, 3);
    } else {
        palette[2] = mix(1, 1, 2);
        palette[3] = 0;
    }
    // Two bits per pixel, with the top left pixel in the lowest two, then along each row.
    uint32_t indices = readU32le(block + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = palette[(indices >> (2 * i)) & 3];
}

// Replaces only the top byte of pixels that are already there, so decodeColourBlock must have
// filled the block first.
void decodeDxt5Alpha(const uint8_t* block, uint32_t out[16])
{
    uint32_t a0 = block[0], a1 = block[1], alpha[8] = {a0, a1};
    if (a0 > a1) {
        // Six steps between the ends: with 255 and 0 the first is (6 × 255 + 3) / 7 = 219.
        for (uint32_t i = 1; i < 7; ++i)
            alpha[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        // The other mode has only four steps in between, leaving the last two codes for exact 0
        // and 255.
        for (uint32_t i = 1; i < 5; ++i)
            alpha[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        alpha[6] = 0;
        alpha[7] = 255;
    }
    // The 3-bit codes cross byte borders (pixel 2 uses bits 6 to 8), so all 48 bits are gathered
    // into one number first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = (out[i] & 0x00FFFFFF) | (alpha[(bits >> (3 * i)) & 7] << 24);
}

void decodeBlocks(const uint8_t* data, const DdsFormat& f, PixelImage& image)
{
    size_t blockBytes = f.layout == Layout::Dxt1 ? 8 : 16;
    int blocksWide = (image.width + 3) / 4, blocksHigh = (image.height + 3) / 4;
    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx) {
            const uint8_t* block = data + (size_t(by) * blocksWide + bx) * blockBytes;
            uint32_t px[16];
            if (f.layout == Layout::Dxt1) {
                decodeColourBlock(block, true, px);
            } else {
                // In a 16-byte block the first 8 bytes are alpha and the last 8 are colour.
                decodeColourBlock(block + 8, false, px);
                if (f.layout == Layout::Dxt3) {
                    // Four bits of alpha per pixel, low nibble first. Multiplying by 17 spreads
                    // 0..15 over 0..255, so 8 becomes 136.
                    for (int i = 0; i < 16; ++i)
                        px[i] = (px[i] & 0x00FFFFFF) | (uint32_t((block[i / 2] >> (4 * (i & 1))) & 15) * 17 << 24);
                } else {
                    decodeDxt5Alpha(block, px);
                }
            }
            for (int i = 0; i < 16; ++i) {
                int x = bx * 4 + (i & 3), y = by * 4 + i / 4;
                // Blocks on the right and bottom edges may reach past the picture: at width 5 the
                // second block supplies a single column.
                if (x < image.width && y < image.height)
                    image.argb[size_t(y) * image.width + x] = px[i];
            }
        }
    }
}

// Formats whose channels are 16-bit or float values; missing colour channels
// read as 1 and a missing alpha as opaque, as the device samples them.
void decodeWideChannels(const uint8_t* data, const DdsFormat& f, PixelImage& image)
{
    size_t channelBytes = f.layout == Layout::Float ? 4 : 2;
    const uint8_t* p = data;
    for (uint32_t& pixel : image.argb) {
        // Channels the file does not store keep 255, so R32F data gives the stored red with full
        // green, blue and alpha.
        uint32_t c[4] = {255, 255, 255, 255};
        for (int i = 0; i < f.channels; ++i, p += channelBytes) {
            // Scales with rounding: 32768 becomes 128 and 65535 becomes 255. The product stays
            // within 32 bits.
            if (f.layout == Layout::Unorm16)
                c[i] = (uint32_t(readU16le(p)) * 255 + 32767) / 65535;
            else if (f.layout == Layout::Half)
                c[i] = floatToByte(halfToFloat(readU16le(p)));
            else
                c[i] = floatToByte(std::bit_cast<float>(readU32le(p)));
        }
        pixel = makeArgb(c[3], c[0], c[1], c[2]);
    }
}

void decodeMasks(const uint8_t* data, const DdsFormat& f, PixelImage& image)
{
    MaskChannel ch[4] = {describeMask(f.masks[0]), describeMask(f.masks[1]), describeMask(f.masks[2]),
                         describeMask(f.masks[3])};
    size_t bytesPerPixel = f.bitsPerPixel / 8;
    const uint8_t* p = data;
    for (uint32_t& pixel : image.argb) {
        // Assembled byte by byte, lowest first, so that 8-, 16-, 24- and 32-bit pixels share one
        // loop and a 24-bit pixel never reads a fourth byte.
        uint32_t v = 0;
        for (size_t i = 0; i < bytesPerPixel; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        p += bytesPerPixel;
        uint32_t r = readMaskChannel(ch[0], v, 0);
        // Luminance has only the one mask, held in the red slot, and its value is copied to green
        // and blue to make grey.
        uint32_t g = f.luminance ? r : readMaskChannel(ch[1], v, 0);
        uint32_t b = f.luminance ? r : readMaskChannel(ch[2], v, 0);
        pixel = makeArgb(readMaskChannel(ch[3], v, 255), r, g, b);
    }
}

}  // namespace

std::optional<PixelImage> decodeDds(std::span<const uint8_t> bytes)
{
    if (bytes.size() < headerEnd)
        return std::nullopt;
    // Offsets from here on count from the header proper, after the four magic bytes that
    // decodeImageFile has matched.
    const uint8_t* h = bytes.data() + 4;
    // The header and the pixel format block inside it each store their own size, and both must
    // have the expected value.
    if (readU32le(h) != 124 || readU32le(h + 72) != 32)
        return std::nullopt;
    uint32_t flags = readU32le(h + 4);
    uint32_t height = readU32le(h + 8), width = readU32le(h + 12);
    // The count is used only when its flag is set, and a stored 0 is taken as one level.
    uint32_t mipCount = (flags & ddsdMipmapCount) && readU32le(h + 24) > 0 ? readU32le(h + 24) : 1;
    uint32_t pfFlags = readU32le(h + 76);
    uint32_t caps2 = readU32le(h + 108);
    if ((flags & ddsdDepth) || (caps2 & (caps2Cubemap | caps2Volume)))
        return std::nullopt;
    auto format = (pfFlags & ddpfFourCC) ? fourCCFormat(readU32le(h + 80))
                                         : maskFormat(pfFlags, readU32le(h + 84), readU32le(h + 88),
                                                      readU32le(h + 92), readU32le(h + 96), readU32le(h + 100));
    if (!format)
        return std::nullopt;
    // Every level the header declares must be present, though only the top one is read.
    uint64_t available = bytes.size() - headerEnd, needed = 0;
    // Each level halves both sides, down to 1: a 4 × 4 L8 texture with three levels needs 16 + 4 +
    // 1 = 21 bytes. Shifting a 32-bit value by 32 or more is undefined, hence the test on level.
    // Leaving as soon as the total passes the file size keeps a huge declared count from running
    // on.
    for (uint32_t level = 0; level < mipCount; ++level) {
        needed += levelBytes(*format, std::max(1u, level < 32 ? width >> level : 0),
                             std::max(1u, level < 32 ? height >> level : 0));
        if (needed > available)
            return std::nullopt;
    }
    // The picture is allocated only after the data is known to be there. A zero width or height,
    // counted as 1 in the loop above, is refused here.
    auto image = makePixelImage(width, height, format->d3dFormat);
    if (!image)
        return std::nullopt;
    // The largest level is stored first, so its pixels begin right after the header.
    const uint8_t* data = bytes.data() + headerEnd;
    if (isBlockLayout(format->layout))
        decodeBlocks(data, *format, *image);
    else if (format->layout == Layout::Masks)
        decodeMasks(data, *format, *image);
    else
        decodeWideChannels(data, *format, *image);
    return image;
}

}  // namespace formats::codec
