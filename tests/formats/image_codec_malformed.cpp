// Files cut short, headers that lie about sizes, and garbage: every one is
// refused, none crashes or makes a picture its data cannot fill.
#include <gtest/gtest.h>

#include "formats/image_codec.h"
#include "formats/image_codec_support.h"

namespace {

using namespace formats;
using Bytes = std::vector<uint8_t>;

// Hands damaged byte buffers to decodeImageFile and expects an empty optional back. An input is
// either a fixture that loses its tail in cut or has header bytes overwritten in patched, or a
// small file built from text or literal bytes. Both helpers take the buffer by value, so one
// loaded fixture serves many cases unchanged. The noise test differs: it lets a decode succeed and
// bounds the picture by the size of its file.
Bytes patched(Bytes bytes, size_t offset, std::initializer_list<uint8_t> values)
{
    // at() throws when the offset runs past the buffer, so a fixture that could not be read, which
    // arrives empty, stops the test instead of passing as a refused file.
    for (uint8_t v : values)
        bytes.at(offset++) = v;
    return bytes;
}

Bytes cut(Bytes bytes, size_t size)
{
    // The minimum lets resize only shrink: without it, asking for 10 bytes of a 4-byte file would
    // append six zeros and test a padded file instead.
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ImageCodecMalformed, TruncatedFilesAreRefused)
{
    // Halfway through the pixels for every fixture; one byte short where the
    // last byte still belongs to the picture.
    const char* fixtures[] = {"bmp24.bmp", "bmp8_pal.bmp", "bmp8_rle.bmp", "bmp16_565.bmp", "tga24.tga",
                              "tga32_rle_topleft.tga", "tga8_pal.tga", "png_rgba.png", "png_pal_trns.png",
                              "jpeg_baseline.jpg", "dds_rgb24_mips.dds", "dds_argb32_mips_odd.dds",
                              "dds_r5g6b5_mips_odd.dds", "dds_dxt1.dds", "dds_dxt3.dds", "dds_dxt5.dds",
                              "ppm_p6.ppm", "pfm_gray.pfm", "pfm_rgb.pfm", "hdr_rgbe_rle.hdr"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        Bytes file = readImageFixture(name);
        // An empty buffer is refused as well, so without this check a missing fixture would
        // satisfy all three expectations below.
        ASSERT_FALSE(file.empty());
        for (size_t size : {size_t(0), size_t(10), file.size() / 2})
            EXPECT_FALSE(decodeImageFile(cut(file, size)).has_value()) << size << " bytes";
    }
    const char* lastByteMatters[] = {"bmp24.bmp", "bmp8_pal.bmp", "bmp16_565.bmp", "jpeg_baseline.jpg",
                                     "dds_rgb24_mips.dds", "dds_dxt1.dds", "ppm_p6.ppm", "pfm_rgb.pfm",
                                     "hdr_rgbe_rle.hdr"};
    for (const char* name : lastByteMatters) {
        SCOPED_TRACE(name);
        Bytes file = readImageFixture(name);
        // These names also appear in the first list, where each file was asserted non-empty, so
        // size() - 1 cannot wrap round here.
        EXPECT_FALSE(decodeImageFile(cut(file, file.size() - 1)).has_value());
    }
}

TEST(ImageCodecMalformed, LyingAndInvalidHeadersAreRefused)
{
    Bytes bmp = readImageFixture("bmp24.bmp");
    Bytes png = readImageFixture("png_rgba.png");
    Bytes tga = readImageFixture("tga24.tga");
    Bytes dxt1 = readImageFixture("dds_dxt1.dds");
    Bytes pfm = readImageFixture("pfm_rgb.pfm");
    struct Case { const char* what; Bytes file; };
    // Integers are patched in each format's own byte order: the BMP width {0xA0, 0x86, 0x01, 0}
    // reads low byte first as 100000 and {0x81, 0xFF, 0xFF, 0xFF} as -127, while the PNG width {0,
    // 0, 0x40, 0} reads high byte first as 16384. In the written-out cases the data simply falls
    // short: a 100 x 100 P6 needs 30000 pixel bytes and gets 3.
    const Case cases[] = {
        {"empty", {}},
        {"text", text("This is not a picture at all, only words.\n")},
        {"bmp 16384 x 16384 over 24 KB of data", patched(bmp, 18, {0, 0x40, 0, 0, 0, 0x40, 0, 0})},
        {"bmp wider than any texture", patched(bmp, 18, {0xA0, 0x86, 0x01, 0})},
        {"bmp negative width", patched(bmp, 18, {0x81, 0xFF, 0xFF, 0xFF})},
        {"bmp pixel offset past the end", patched(bmp, 10, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"bmp 2 bits per pixel", patched(bmp, 28, {2, 0})},
        {"bmp unknown compression", patched(bmp, 30, {9, 0, 0, 0})},
        {"bmp unknown header size", patched(bmp, 14, {41, 0, 0, 0})},
        {"png 16384 x 16384 in 184 bytes", patched(png, 16, {0, 0, 0x40, 0, 0, 0, 0x40, 0})},
        {"png signature only", cut(png, 8)},
        {"tga 65535 x 65535", patched(tga, 12, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"tga zero width", patched(tga, 12, {0, 0})},
        {"tga unknown image type", patched(tga, 2, {4})},
        {"tga colour map of 8-bit entries", patched(tga, 1, {1, 1, 0, 0, 1, 0, 8})},
        {"dds declaring 20 levels it holds one of", patched(dxt1, 28, {20, 0, 0, 0})},
        {"dds cube map", patched(dxt1, 112, {0x00, 0xFE, 0, 0})},
        {"dds unknown FourCC", patched(dxt1, 84, {'A', 'T', 'I', '2'})},
        {"dds header size wrong", patched(dxt1, 4, {120})},
        {"pfm claiming 640 x 480", patched(pfm, 3, {'6', '4', '0', ' ', '4', '8'})},
        {"pfm scale that is no number", text("PF\n1 1\nabc\n123456789012")},
        {"ppm larger than its data", text("P6\n100 100\n255\n\x01\x02\x03")},
        {"ppm maxval zero", text("P6\n1 1\n0\n\x01\x02\x03")},
        {"pgm plain running out of numbers", text("P2\n2 2\n255\n1 2 3")},
        {"hdr 16384 x 16384 from a header", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 16384\n\x02\x02")},
        {"dib header without pixels", Bytes{40, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decodeImageFile(c.file).has_value()) << c.what;
}

TEST(ImageCodecMalformed, GarbageNeverDecodesIntoAnythingLarge)
{
    // A fixed pseudo-random stream, and the same behind each format's signature.
    uint32_t state = 12345;
    Bytes noise(4096);
    for (uint8_t& b : noise) {
        // Unsigned arithmetic wraps modulo 2^32, so the stream is the same on every run and
        // platform: the first state is 3554416254, whose bits 16 to 23 give the byte 220. The
        // lowest bits of such a generator repeat in short cycles, hence the shift.
        state = state * 1103515245 + 12345;
        b = uint8_t(state >> 16);
    }
    // The explicit length 4 keeps the zeros of the last entry; built from the bare literal, the
    // string would end after its first byte.
    const std::string signatures[] = {"", "BM", "\x89PNG\r\n\x1A\n", "\xFF\xD8\xFF", "DDS ", "#?RADIANCE\n",
                                      "PF\n", "P6\n", std::string("\x28\0\0\0", 4)};
    for (const std::string& signature : signatures) {
        Bytes file(signature.begin(), signature.end());
        file.insert(file.end(), noise.begin(), noise.end());
        auto image = decodeImageFile(file);
        // A lenient format may find a picture in noise, but never a huge one.
        if (image) {
            // argb holds one element per pixel, so the limit is 128 pixels for each byte of the
            // file: noise behind "BM" is 4098 bytes and may give at most 524544 pixels.
            EXPECT_LE(image->argb.size(), file.size() * 128) << signature;
        }
    }
}

}  // namespace
