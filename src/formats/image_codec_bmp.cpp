// Windows bitmaps: BMP files (file header first) and packed DIBs (info header
// first). 1, 4, 8, 16, 24 and 32 bits, RLE4/RLE8, bitfields, both row orders.
#include <array>

#include "formats/image_codec_internal.h"

namespace formats::codec {

namespace {

constexpr size_t fileHeaderSize = 14;
constexpr uint32_t biRgb = 0, biRle8 = 1, biRle4 = 2, biBitfields = 3, biAlphaBitfields = 6;

// What readInfoHeader gathers for the row and RLE readers. A filled one is not yet known to be
// decodable: validLayout judges the bit count and compression, and makePixelImage the dimensions.
struct BmpInfo {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // positive
    bool topDown = false;
    uint32_t bitCount = 0;
    uint32_t compression = biRgb;
    uint32_t masks[4] = {};  // r, g, b, a
    size_t paletteOffset = 0;
    uint32_t paletteEntries = 0;
    uint32_t paletteEntrySize = 4;
    size_t tableEnd = 0;  // end of header, masks and palette
};

// Admitting only these sizes is what lets readInfoHeader use fixed offsets: apart from the 12-byte
// form, the shortest header is 40 bytes, and the last fixed field ends at byte 36.
bool isKnownHeaderSize(uint32_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// Reads the info header at `at`; checks only what concerns the header itself.
std::optional<BmpInfo> readInfoHeader(std::span<const uint8_t> bytes, size_t at)
{
    BmpInfo info;
    auto size = readU32le(bytes, at);
    // The subtraction can't wrap, because decodeBmp has checked for 14 bytes before passing that
    // offset and decodeDib passes 0.
    if (!size || !isKnownHeaderSize(*size) || bytes.size() - at < *size)
        return std::nullopt;
    const uint8_t* h = bytes.data() + at;
    info.headerSize = *size;
    // The short header has unsigned 16-bit sides, no compression field and three-byte palette
    // entries, so such a bitmap is always bottom-up and uncompressed.
    if (info.headerSize == 12) {
        info.width = readU16le(h + 4);
        info.height = readU16le(h + 6);
        if (readU16le(h + 8) != 1)
            return std::nullopt;
        info.bitCount = readU16le(h + 10);
        info.paletteEntrySize = 3;
    } else {
        info.width = int32_t(readU32le(h + 4));
        // Widened to 64 bits so that even the lowest 32-bit value can be negated. A stored height
        // of -480 means 480 rows, top row first.
        int64_t height = int32_t(readU32le(h + 8));
        info.topDown = height < 0;
        info.height = height < 0 ? -height : height;
        if (readU16le(h + 12) != 1)
            return std::nullopt;
        info.bitCount = readU16le(h + 14);
        info.compression = readU32le(h + 16);
        info.paletteEntries = readU32le(h + 32);
        // Takes as many masks as the header has room for: none at 40 bytes, three at 52, four from
        // 56 up.
        for (int i = 0; i < 4 && 40 + 4 * size_t(i) + 4 <= info.headerSize; ++i)
            info.masks[i] = readU32le(h + 40 + 4 * i);
    }
    size_t pos = at + info.headerSize;
    // A plain info header keeps its bitfield masks just after it.
    if (info.headerSize == 40 && (info.compression == biBitfields || info.compression == biAlphaBitfields)) {
        size_t count = info.compression == biAlphaBitfields ? 4 : 3;
        if (bytes.size() - pos < 4 * count)
            return std::nullopt;
        for (size_t i = 0; i < count; ++i)
            info.masks[i] = readU32le(bytes.data() + pos + 4 * i);
        // The palette, and for a packed DIB the pixels, start after these masks, so the position
        // must move past them.
        pos += 4 * count;
    }
    if (info.bitCount <= 8) {
        uint32_t full = 1u << info.bitCount;
        // Zero means a full table, and a larger count is cut to it: 16 entries for 4 bits. The cap
        // also keeps readPalette inside its 256-entry array.
        if (info.paletteEntries == 0 || info.paletteEntries > full)
            info.paletteEntries = full;
    } else {
        info.paletteEntries = 0;  // a palette beside true colour is only a display hint
    }
    info.paletteOffset = pos;
    uint64_t paletteBytes = uint64_t(info.paletteEntries) * info.paletteEntrySize;
    // readPalette does no bounds checks of its own and relies on this one.
    if (info.bitCount <= 8 && bytes.size() - pos < paletteBytes)
        return std::nullopt;
    info.tableEnd = pos + (info.bitCount <= 8 ? size_t(paletteBytes) : 0);
    return info;
}

// Run before any pixel is read. RLE is accepted only bottom-up, since readRle places its rows from
// the bottom without looking at topDown.
bool validLayout(const BmpInfo& info)
{
    switch (info.compression) {
    case biRgb:
        return info.bitCount == 1 || info.bitCount == 4 || info.bitCount == 8 || info.bitCount == 16 ||
               info.bitCount == 24 || info.bitCount == 32;
    case biRle8:
        return info.bitCount == 8 && !info.topDown;
    case biRle4:
        return info.bitCount == 4 && !info.topDown;
    case biBitfields:
    case biAlphaBitfields:
        return (info.bitCount == 16 || info.bitCount == 32) && info.headerSize != 12 && info.headerSize != 64;
    default:
        return false;  // embedded JPEG/PNG and the OS/2 codings are not read
    }
}

std::array<uint32_t, 256> readPalette(std::span<const uint8_t> bytes, const BmpInfo& info)
{
    std::array<uint32_t, 256> palette;
    palette.fill(opaqueBlack);  // indices past the table show black
    for (uint32_t i = 0; i < info.paletteEntries; ++i) {
        // Entries are stored blue, green, red, and a fourth byte is skipped, so bytes 10 20 30
        // (hex) become 0xFF302010 with either entry size.
        const uint8_t* e = bytes.data() + info.paletteOffset + size_t(i) * info.paletteEntrySize;
        palette[i] = makeArgb(255, e[2], e[1], e[0]);
    }
    return palette;
}

// Only picks the code reported for the file; the pixels are unpacked from the masks themselves.
// Masks that match no row get a general code by depth and by whether there is an alpha mask.
uint32_t formatForMasks(uint32_t bits, const uint32_t m[4])
{
    struct Row { uint32_t bits, r, g, b, a, format; };
    static constexpr Row rows[] = {
        {16, 0xF800, 0x07E0, 0x001F, 0, d3dfmt::r5g6b5},       {16, 0x7C00, 0x03E0, 0x001F, 0, d3dfmt::x1r5g5b5},
        {16, 0x7C00, 0x03E0, 0x001F, 0x8000, d3dfmt::a1r5g5b5}, {16, 0x0F00, 0x00F0, 0x000F, 0, d3dfmt::x4r4g4b4},
        {16, 0x0F00, 0x00F0, 0x000F, 0xF000, d3dfmt::a4r4g4b4}, {32, 0xFF, 0xFF00, 0xFF0000, 0, d3dfmt::x8b8g8r8},
        {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, d3dfmt::a8b8g8r8},
    };
    for (const Row& row : rows) {
        if (row.bits == bits && row.r == m[0] && row.g == m[1] && row.b == m[2] && row.a == m[3])
            return row.format;
    }
    if (bits == 16)
        return m[3] ? d3dfmt::a1r5g5b5 : d3dfmt::x1r5g5b5;
    return m[3] ? d3dfmt::a8r8g8b8 : d3dfmt::x8r8g8b8;
}

// Uncompressed rows; the caller has checked that they are all there.
void readRows(std::span<const uint8_t> bytes, size_t dataOffset, const BmpInfo& info, PixelImage& image)
{
    // Rows are padded to four bytes: five 24-bit pixels take 120 bits, rounded up to 16 bytes.
    // decodeWithInfo uses the same formula for its size check, so the two must change together.
    uint64_t stride = ((uint64_t(info.width) * info.bitCount + 31) / 32) * 4;
    auto palette = readPalette(bytes, info);
    uint32_t masks[4] = {info.masks[0], info.masks[1], info.masks[2], info.masks[3]};
    bool fields = info.compression == biBitfields || info.compression == biAlphaBitfields;
    // A 16-bit bitmap without bitfields is 5-5-5, and any masks found in a longer header are
    // overridden.
    if (!fields && info.bitCount == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
    }
    MaskChannel ch[4] = {describeMask(masks[0]), describeMask(masks[1]), describeMask(masks[2]),
                         describeMask(masks[3])};
    bool anyAlphaByte = false;
    for (int64_t row = 0; row < info.height; ++row) {
        const uint8_t* src = bytes.data() + dataOffset + size_t(row * stride);
        // The picture is kept top row first, so a bottom-up file's first row goes to the last
        // line.
        int64_t y = info.topDown ? row : info.height - 1 - row;
        uint32_t* dst = image.argb.data() + y * info.width;
        for (int64_t x = 0; x < info.width; ++x) {
            switch (info.bitCount) {
            // The leftmost pixel is in the highest bit: x = 9 reads the second byte shifted right
            // by 6.
            case 1: dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
            // Even columns take the high nibble, odd ones the low.
            case 4: dst[x] = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 8: dst[x] = palette[src[x]]; break;
            case 24: dst[x] = makeArgb(255, src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
            default: {
                uint32_t p = info.bitCount == 16 ? readU16le(src + 2 * x) : readU32le(src + 4 * x);
                if (info.bitCount == 32 && !fields) {
                    // The fourth byte of a plain 32-bit bitmap is never alpha; it only
                    // changes the format the file reports.
                    anyAlphaByte |= (p >> 24) != 0;
                    dst[x] = p | 0xFF000000u;
                } else {
                    dst[x] = makeArgb(readMaskChannel(ch[3], p, 255), readMaskChannel(ch[0], p, 0),
                                      readMaskChannel(ch[1], p, 0), readMaskChannel(ch[2], p, 0));
                }
            }
            }
        }
    }
    // Palette and 24-bit pictures match neither branch and keep the format decodeWithInfo gave
    // them.
    if (info.bitCount == 32 && !fields)
        image.fileFormat = anyAlphaByte ? d3dfmt::a8r8g8b8 : d3dfmt::x8r8g8b8;
    else if (fields || info.bitCount == 16)
        image.fileFormat = formatForMasks(info.bitCount, masks);
}

// RLE8/RLE4 streams. Pixels the stream skips stay transparent black. Returns
// false when the data ends before the picture does.
bool readRle(std::span<const uint8_t> bytes, size_t dataOffset, const BmpInfo& info, PixelImage& image)
{
    // decodeWithInfo checks the offset for uncompressed data only, so the RLE path must do it
    // before forming a pointer.
    if (dataOffset > bytes.size())
        return false;
    auto palette = readPalette(bytes, info);
    bool four = info.compression == biRle4;
    const uint8_t* p = bytes.data() + dataOffset;
    const uint8_t* end = bytes.data() + bytes.size();
    int64_t x = 0, row = 0;
    // Pixels outside the picture are dropped but still advance x, so an overlong run never spills
    // into the next row.
    auto put = [&](uint32_t index) {
        if (x < info.width && row < info.height)
            image.argb[size_t((info.height - 1 - row) * info.width + x)] = palette[index];
        ++x;
    };
    // The end is judged by rows, not by pixels: after the last row's pixels the stream still needs
    // an end of line, an end of bitmap or a move that passes the height.
    while (row < info.height) {
        if (end - p < 2)
            return false;
        uint8_t count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            // In RLE4 the two nibbles alternate: count 5 with value 0x3A gives 3, A, 3, A, 3.
            for (int i = 0; i < count; ++i)
                put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
        } else if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // move right and up
            if (end - p < 2)
                return false;
            // Both steps are unsigned and relative to the current position, so the stream can only
            // move forward, and x is not reset.
            x += p[0];
            row += p[1];
            p += 2;
        } else {  // literal run, padded to a 16-bit boundary
            // Five RLE4 pixels need 3 bytes and take up 4 with the padding. The padded size is
            // what must be present and what is skipped.
            size_t dataBytes = four ? (value + 1) / 2 : value;
            size_t padded = (dataBytes + 1) & ~size_t(1);
            if (size_t(end - p) < padded)
                return false;
            for (int i = 0; i < value; ++i)
                put(four ? ((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
            p += padded;
        }
    }
    return true;
}

std::optional<PixelImage> decodeWithInfo(std::span<const uint8_t> bytes, const BmpInfo& info, size_t dataOffset)
{
    if (!validLayout(info))
        return std::nullopt;
    bool rle = info.compression == biRle8 || info.compression == biRle4;
    // Uncompressed rows must all be there; checked before the picture is allocated.
    uint64_t stride = ((uint64_t(info.width) * info.bitCount + 31) / 32) * 4;
    // The width test has to come before the division, since a width of 0 makes the stride 0.
    // Dividing the available bytes also avoids a product that could overflow.
    if (!rle && (info.width < 1 || dataOffset > bytes.size() ||
                 (bytes.size() - dataOffset) / stride < uint64_t(info.height)))
        return std::nullopt;
    // A first guess from the depth alone; readRows replaces it for 16- and 32-bit pictures once it
    // knows the masks or the fourth bytes.
    uint32_t format = info.bitCount <= 8 ? d3dfmt::p8 : info.bitCount == 24 ? d3dfmt::r8g8b8 : d3dfmt::x8r8g8b8;
    auto image = makePixelImage(info.width, info.height, format, rle ? 0 : opaqueBlack);
    if (!image)
        return std::nullopt;
    if (!rle)
        readRows(bytes, dataOffset, info, *image);
    else if (!readRle(bytes, dataOffset, info, *image))
        return std::nullopt;
    return image;
}

}  // namespace

std::optional<PixelImage> decodeBmp(std::span<const uint8_t> bytes)
{
    if (bytes.size() < fileHeaderSize)
        return std::nullopt;
    auto info = readInfoHeader(bytes, fileHeaderSize);
    if (!info)
        return std::nullopt;
    // Pixels are found through the offset stored at byte 10, so a gap between the colour table and
    // the pixels does no harm.
    return decodeWithInfo(bytes, *info, readU32le(bytes.data() + 10));
}

bool looksLikeDib(std::span<const uint8_t> bytes)
{
    auto size = readU32le(bytes, 0);
    if (!size || !isKnownHeaderSize(*size) || bytes.size() < *size)
        return false;
    // The plane count follows 16-bit sides in the 12-byte header and 32-bit sides in the others.
    // Requiring it to be 1 makes it less likely that a Targa file is taken for a DIB.
    size_t planesAt = *size == 12 ? 8 : 12;
    return readU16le(bytes.data() + planesAt) == 1;
}

std::optional<PixelImage> decodeDib(std::span<const uint8_t> bytes)
{
    auto info = readInfoHeader(bytes, 0);
    if (!info)
        return std::nullopt;
    // A packed DIB has its pixels straight after the colour table.
    return decodeWithInfo(bytes, *info, info->tableEnd);
}

}  // namespace formats::codec
