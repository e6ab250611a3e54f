// What is saved in each of the nine formats loads back; keyed files match
// DES-CBC vectors made with the openssl command line.
#include <gtest/gtest.h>

#include "formats/image_codec.h"
#include "formats/image_codec_support.h"

namespace {

using namespace formats;
using Bytes = std::vector<uint8_t>;

// Odd sizes (row padding), every alpha class, saturated and dark channels.
PixelImage testPicture()
{
    // The steps keep each channel within a byte, so none spills into its neighbour when shifted:
    // red reaches 6 * 36 = 216, green 4 * 60 = 240, and blue falls to 255 - 6 * 4 * 7 = 87. A
    // larger picture needs smaller steps.
    PixelImage image{7, 5, {}, d3dfmt::a8r8g8b8};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Fully transparent pixels keep their colour: the one at x = 0, y = 1 is 0x00003CFF. A
            // codec that cleared colour under zero alpha would fail the exact comparison.
            uint32_t alpha = x == 0 ? 0 : x == 1 ? 0x80 : 0xFF;
            uint32_t red = x * 36, green = y * 60, blue = 255 - x * y * 7;
            image.argb.push_back((alpha << 24) | (red << 16) | (green << 8) | blue);
        }
    }
    return image;
}

struct SaveCase {
    ImageFileFormat format;
    // When false, the loaded picture must be opaque everywhere.
    bool keepsAlpha;
    int tolerance;  // per colour channel
    // What the decoder must report as the format of the saved file; it can differ from the
    // a8r8g8b8 of the picture that went in.
    uint32_t fileFormat;
};

TEST(ImageCodecSaving, EveryFormatLoadsBackWhatWasSaved)
{
    // JPEG is lossy and is judged by its average error in a test of its own, so it has no row
    // here.
    const SaveCase cases[] = {
        {ImageFileFormat::Bmp, true, 0, d3dfmt::a8r8g8b8}, {ImageFileFormat::Dib, true, 0, d3dfmt::a8r8g8b8},
        {ImageFileFormat::Tga, true, 0, d3dfmt::a8r8g8b8}, {ImageFileFormat::Png, true, 0, d3dfmt::a8r8g8b8},
        {ImageFileFormat::Dds, true, 0, d3dfmt::a8r8g8b8}, {ImageFileFormat::Ppm, false, 0, d3dfmt::x8r8g8b8},
        {ImageFileFormat::Pfm, false, 0, d3dfmt::a32b32g32r32f},
        // A shared exponent leaves the smaller channels of a pixel a step or two off.
        {ImageFileFormat::Hdr, false, 2, d3dfmt::a32b32g32r32f},
    };
    PixelImage picture = testPicture();
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(int(c.format));
        auto file = encodeImageFile(picture, c.format);
        ASSERT_TRUE(file.has_value());
        auto loaded = decodeImageFile(*file);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->width, picture.width);
        EXPECT_EQ(loaded->height, picture.height);
        EXPECT_EQ(loaded->fileFormat, c.fileFormat);
        ASSERT_EQ(loaded->argb.size(), picture.argb.size());
        for (size_t i = 0; i < picture.argb.size(); ++i) {
            // For a format without alpha, 0x00003CFF is expected back as 0xFF003CFF.
            // channelDistance compares alpha along with the colours, so the forced 0xFF is checked
            // too.
            uint32_t expected = c.keepsAlpha ? picture.argb[i] : picture.argb[i] | 0xFF000000;
            ASSERT_LE(channelDistance(loaded->argb[i], expected), c.tolerance)
                << "pixel " << i << ": " << std::hex << loaded->argb[i] << " for " << expected;
        }
    }
}

TEST(ImageCodecSaving, JpegKeepsAPhotographClose)
{
    auto photo = decodeImageFile(readImageFixture("ppm_p6.ppm"));
    ASSERT_TRUE(photo);
    auto file = encodeImageFile(*photo, ImageFileFormat::Jpg);
    ASSERT_TRUE(file);
    auto loaded = decodeImageFile(*file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->fileFormat, d3dfmt::x8r8g8b8);
    ASSERT_EQ(loaded->argb.size(), photo->argb.size());
    double total = 0;
    for (size_t i = 0; i < photo->argb.size(); ++i)
        total += channelDistance(loaded->argb[i], photo->argb[i]);
    // The mean over all pixels of each pixel's worst channel error; single pixels, for instance
    // along sharp edges, may be further off than 6.
    EXPECT_LT(total / double(photo->argb.size()), 6.0);
}

TEST(ImageCodecSaving, InconsistentPicturesAreNotSaved)
{
    // Each picture has one fault: no area, although its zero pixels agree with 0 x 0; three pixels
    // where 2 x 2 needs four; and a width one past the limit, with a matching pixel count so that
    // only the limit can refuse it.
    const PixelImage bad[] = {
        {0, 0, {}, 0},
        {2, 2, {1, 2, 3}, 0},
        {maxImageDimension + 1, 1, std::vector<uint32_t>(size_t(maxImageDimension) + 1), 0},
    };
    for (const PixelImage& image : bad)
        EXPECT_FALSE(encodeImageFile(image, ImageFileFormat::Png).has_value());
}

Bytes fromHex(const std::string& hex)
{
    Bytes out;
    // Two digits make one byte, so "343f" gives 0x34, 0x3F. A digit left over at the end is
    // dropped, and a pair that does not start as a number makes stoul throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// openssl enc -des-cbc -nopad -K <key as hex> -iv 0000000000000000 -provider legacy -provider default
TEST(ImageCodecEncryption, MatchesOpensslDesCbcOnWholeBlocks)
{
    struct Vector {
        const char* what;
        // plain is a whole number of 8-byte blocks and is what cipherHex covers; tailPlain is the
        // remainder, shorter than a block, which must come through unchanged. With 16 + 3 bytes,
        // two blocks change and "xyz" stays.
        std::string key, plain, tailPlain;
        const char* cipherHex;
    };
    const Vector vectors[] = {
        {"13 bytes: only the first 8 change", "key", "01234567", "89ABC", "343f464129b7e25c"},
        {"a key of more than 8 characters acts like its first 8", "longerthan8chars", "Vindara image file, 24 b", "",
         "9ca87a61b1ba791c3bd7ea0a8f1c7a5cbfd2be0329201cfd"},
        {"a weak key is used as it is", std::string(8, '\x01'), "weakkey!", "", "e3335173f8bede1d"},
        {"Shift-JIS key bytes", "\x83\x4c\x81\x5b", "ABCDEFGHIJKLMNOP", "xyz", "8e77d168bf6d7f42ac17558dfd90a1ac"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.what);
        Bytes data(v.plain.begin(), v.plain.end());
        data.insert(data.end(), v.tailPlain.begin(), v.tailPlain.end());
        Bytes expected = fromHex(v.cipherHex);
        expected.insert(expected.end(), v.tailPlain.begin(), v.tailPlain.end());
        encryptImagePrefix(data, v.key);
        EXPECT_EQ(data, expected);
        decryptImagePrefix(data, v.key);
        EXPECT_EQ(std::string(data.begin(), data.end()), v.plain + v.tailPlain);
    }
}

TEST(ImageCodecEncryption, EmptyKeyAndShortDataStayPlain)
{
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes original = data;
    encryptImagePrefix(data, "");
    EXPECT_EQ(data, original);
    // Seven bytes are one short of a DES block, so even a key that works on longer data has
    // nothing to encrypt.
    Bytes shortData = {1, 2, 3, 4, 5, 6, 7};
    encryptImagePrefix(shortData, "key");
    EXPECT_EQ(shortData, (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

TEST(ImageCodecEncryption, KeyedFileLoadsWithItsKeyOnly)
{
    auto file = encodeImageFile(testPicture(), ImageFileFormat::Png);
    ASSERT_TRUE(file);
    Bytes stored = *file;
    encryptImagePrefix(stored, "secret");
    // The PNG signature is exactly the first 8-byte block, so once encrypted the file no longer
    // begins like a PNG.
    EXPECT_FALSE(decodeImageFile(stored).has_value());

    Bytes wrong = stored;
    // DES ignores the lowest bit of each key byte, so a wrong key has to differ elsewhere. 't' is
    // 0x74 and 'T' is 0x54, which differ in bit 5; a key ending in 'u' (0x75) would decrypt the
    // file just as well.
    decryptImagePrefix(wrong, "secreT");
    EXPECT_FALSE(decodeImageFile(wrong).has_value());

    Bytes right = stored;
    decryptImagePrefix(right, "secret");
    EXPECT_EQ(right, *file);
    auto loaded = decodeImageFile(right);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->argb, testPicture().argb);
}

}  // namespace
