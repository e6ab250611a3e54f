// Images from files and made empty, their textures, keys, saving and release.
#include <fstream>

#include "formats/image_codec.h"
#include "graphics2d/image_copy.h"
#include "graphics_test_support.h"
#include "platform/os/program_paths.h"
#include "support/test_support.h"

namespace gfxtest {
namespace {

using namespace formats;

// A picture with black pixels scattered over a pattern.
uint32_t spotted(int x, int y) { return (x + y) % 7 == 0 ? black : patternAt(x % 32, y % 32); }

// Fills the picture through fn, encodes it, runs the encoded bytes through encryptImagePrefix and
// writes them out. It returns void because ASSERT_TRUE needs that; a failed assertion leaves only
// this helper, so the calling test goes on without the file.
void writePicture(const std::filesystem::path& path, int w, int h, uint32_t (*fn)(int, int),
                  ImageFileFormat format = ImageFileFormat::Png, std::string_view key = {})
{
    PixelImage picture;
    picture.width = w;
    picture.height = h;
    // Since argb grows by push_back, y has to be the outer loop: pixel (x, y) lands at index y * w
    // + x. For a width of 100, pixel (3, 2) is entry 203.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.argb.push_back(fn(x, y));
    std::optional<std::vector<uint8_t>> file = encodeImageFile(picture, format);
    ASSERT_TRUE(file);
    // Encryption works on the finished file bytes, so it must come after encoding and before
    // writing.
    encryptImagePrefix(*file, key);
    testsupport::writeFile(path, std::string(file->begin(), file->end()));
}

class ChrImageRecords : public GraphicsFixture {
protected:
    // Passes no ProgramPaths, so the full path inside the temporary directory is what names the
    // file. The image pointer is taken by reference and set by the load.
    ImageStatus load(const std::filesystem::path& path, ChrImage*& image, std::string_view key = {})
    {
        return loadChrImage(*gs, nullptr, path.string(), key, image);
    }
    testsupport::TempDir dir;
};

TEST_F(ChrImageRecords, LoadedPictureSitsInAPowerOfTwoTextureAndCopiesShowOnlyThePicture)
{
    writePicture(dir / "spotted.png", 100, 60, spotted);
    ChrImage* image = nullptr;
    ASSERT_EQ(load(dir / "spotted.png", image), ImageStatus::Done);
    EXPECT_EQ(image->width, 100);
    EXPECT_EQ(image->height, 60);
    const TextureRecord& texture = *image->currentTexture();
    // Neither side of the picture is a power of two: 100 goes up to 128 and 60 to 64, while the
    // image's own width and height stay those of the picture.
    EXPECT_EQ(texture.textureWidth, 128);
    EXPECT_EQ(texture.textureHeight, 64);
    EXPECT_EQ(texture.bitsPerPixel, 32);
    EXPECT_EQ(texture.sourcePath, (dir / "spotted.png").string());
    EXPECT_TRUE(image->alphaTest);  // the start-up key is opaque black
    // A keyed pixel becomes 0 in all four channels, not merely in alpha. Pixel (3, 4) is one of
    // them, as 3 + 4 is divisible by 7.
    expectPixels(*image, [](int x, int y) { return spotted(x, y) == black ? 0u : spotted(x, y); }, "keyed");

    // At 128 x 80 the destination is larger than the picture, so texture columns 100 to 127 or
    // rows 60 to 63 drawn by mistake would overwrite the clear colour and show up.
    ChrImage& destination = makeImage(128, 80);
    clearImage(*gs, destination, 0, 0, 255, 0, false);
    copyImage(*gs, CopyVariant::CopyF, *image, destination, {0, 1.0f});
    expectPixels(
        destination,
        [](int x, int y) { return x < 100 && y < 60 && spotted(x, y) != black ? spotted(x, y) : 0x000000FFu; },
        "copied with the alpha test");
}

TEST_F(ChrImageRecords, ColourKeyChoosesWhatBecomesTransparent)
{
    writePicture(dir / "spotted.bmp", 20, 10, spotted, ImageFileFormat::Bmp);
    struct KeyCase {
        const char* what;
        uint32_t key;
        bool alphaTest;
        uint32_t blackBecomes;
    };
    // A key of 0 turns keying off. Any other key turns the alpha test on even when no pixel
    // matches it, as the middle case shows: black stays black there, yet alphaTest is true.
    const KeyCase cases[] = {
        {"no key", 0, false, black},
        {"another colour", 0xFFFF00FF, true, black},
        {"black", 0xFF000000, true, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The key must be set before the load, because the pixels checked below are those of the
        // loaded image itself, with no copy in between.
        gs->colourKey = c.key;
        ChrImage* image = nullptr;
        ASSERT_EQ(load(dir / "spotted.bmp", image), ImageStatus::Done);
        EXPECT_EQ(image->alphaTest, c.alphaTest);
        expectPixels(*image, [&](int x, int y) { return spotted(x, y) == black ? c.blackBecomes : spotted(x, y); },
                     c.what);
        // The pointer lives for one turn of the loop, so the image is released here before its
        // handle is lost.
        releaseChrImage(*gs, image);
    }
}

TEST_F(ChrImageRecords, SavedWithAKeyLoadsOnlyWithThatKey)
{
    ChrImage& image = makeImage(24, 16);
    fill(image, patternAt);
    // The last argument numbers the file format. It is checked on its own, whatever the file name
    // says: 9 and -1 are refused further down.
    ASSERT_EQ(saveChrImage(*gs, nullptr, image, (dir / "secret.png").string(), "longpassword", 3), ImageStatus::Done);
    ASSERT_EQ(saveChrImage(*gs, nullptr, image, (dir / "plain.bmp").string(), {}, 0), ImageStatus::Done);
    // With the start-up key of opaque black still in force, a black pixel of the pattern would
    // load as 0 and no longer equal what was saved.
    gs->colourKey = 0;
    ChrImage* loaded = nullptr;
    // A key longer than 8 characters acts as its first 8.
    ASSERT_EQ(load(dir / "secret.png", loaded, "longpass"), ImageStatus::Done);
    expectPixels(*loaded, patternAt, "decrypted");
    ASSERT_EQ(load(dir / "plain.bmp", loaded), ImageStatus::Done);
    expectPixels(*loaded, patternAt, "plain BMP");
    // A wrong key, a missing key, a missing file and a file that is no picture all give NotFound,
    // so a caller can't tell them apart by the status.
    EXPECT_EQ(load(dir / "secret.png", loaded, "wrongkey"), ImageStatus::NotFound);
    EXPECT_EQ(load(dir / "secret.png", loaded), ImageStatus::NotFound);
    EXPECT_EQ(load(dir / "missing.png", loaded), ImageStatus::NotFound);
    testsupport::writeFile(dir / "text.png", "not a picture");
    EXPECT_EQ(load(dir / "text.png", loaded), ImageStatus::NotFound);
    EXPECT_EQ(saveChrImage(*gs, nullptr, image, (dir / "x.bin").string(), {}, 9), ImageStatus::BadArguments);
    EXPECT_EQ(saveChrImage(*gs, nullptr, image, (dir / "x.bin").string(), {}, -1), ImageStatus::BadArguments);
    // A file that cannot be made is not an error.
    EXPECT_EQ(saveChrImage(*gs, nullptr, image, (dir / "no" / "such" / "x.png").string(), {}, 3), ImageStatus::Done);
}

TEST_F(ChrImageRecords, ProgramNamesResolveIgnoringCaseAndBackslashes)
{
    std::filesystem::create_directory(dir / "Data");
    writePicture(dir / "Data" / "Sprite.png", 8, 8, patternAt);
    platform::ProgramPaths paths(dir.path().string(), dir.path().string());
    ChrImage* image = nullptr;
    // The name differs from the one on disk in the case of both parts and in its separator, so
    // both rules are needed to find the file.
    EXPECT_EQ(loadChrImage(*gs, &paths, "data\\SPRITE.PNG", {}, image), ImageStatus::Done);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 8);
}

TEST_F(ChrImageRecords, MadeImagesStartTransparentOrOpaqueBlack)
{
    ChrImage& clear = makeImage(5, 3, true);
    ChrImage& opaque = makeImage(5, 3, false);
    EXPECT_TRUE(clear.alphaTest);
    EXPECT_FALSE(opaque.alphaTest);
    EXPECT_EQ(clear.depthBits, 32u);
    expectPixels(clear, [](int, int) { return 0u; }, "transparent");
    expectPixels(opaque, [](int, int) { return black; }, "opaque");
    // The right and bottom of srcRect are inclusive: a width of 5 gives 4 and a height of 3 gives
    // 2.
    EXPECT_EQ(clear.srcRect.right, 4);
    EXPECT_EQ(clear.srcRect.bottom, 2);
    EXPECT_EQ(clear.modulate, 0xFFFFFFFFu);
    EXPECT_EQ(clear.srcBlend, blendSrcAlpha);
    EXPECT_EQ(clear.dstBlend, blendInvSrcAlpha);
    ChrImage* none = nullptr;
    // Sizes the device can't provide, whether negative or 1048576 wide, come back as a status and
    // not as an image.
    EXPECT_EQ(makeChrImage(*gs, -4, 4, false, none), ImageStatus::DeviceFailed);
    EXPECT_EQ(makeChrImage(*gs, 1 << 20, 4, false, none), ImageStatus::DeviceFailed);
}

TEST_F(ChrImageRecords, ReleasedHandlesAreRefusedAndTexturesGo)
{
    // The screen image already owns a texture at this point, so the count is compared with this
    // starting value and not with zero.
    size_t textures = handles.liveCount(vm::HandleKind::Texture);
    ChrImage& image = makeImage(4, 4);
    // The handles are copied out first because image must not be read once releaseChrImage has
    // run; the lookups afterwards use the numbers alone.
    uint32_t handle = image.handle;
    EXPECT_GE(handle, 1000u);
    EXPECT_EQ(findChrImage(*gs, handle), &image);
    EXPECT_EQ(handles.liveCount(vm::HandleKind::Texture), textures + 1);
    uint32_t textureHandle = image.currentTexture()->handle;
    EXPECT_EQ(findChrImage(*gs, textureHandle), nullptr) << "a texture is not an image";
    releaseChrImage(*gs, &image);
    EXPECT_EQ(findChrImage(*gs, handle), nullptr);
    EXPECT_EQ(handles.liveCount(vm::HandleKind::Texture), textures);
    EXPECT_EQ(findChrImage(*gs, 0), nullptr);
    EXPECT_EQ(findChrImage(*gs, 0xFFFFFFFF), nullptr);
}

TEST_F(ChrImageRecords, LaterSetupRenewsTheScreenTexturesButKeepsTheImageSize)
{
    ChrImage* screen = gs->screenImage;
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width, 64);
    EXPECT_EQ(screen->height, 48);
    // The second setup asks for 32 x 24 at 16 bits. The image record stays the same object with
    // its width of 64, and so does the back buffer's width; the texture and the depth bits follow
    // the new request.
    ASSERT_EQ(setupDisplay(*gs, {32, 24, 16, 1, 0}), SetupStatus::Ready);
    EXPECT_EQ(gs->screenImage, screen);
    EXPECT_EQ(screen->width, 64);
    EXPECT_EQ(screen->depthBits, 16u);
    EXPECT_EQ(screen->currentTexture()->textureWidth, 32);
    EXPECT_EQ(gs->device->presentParams().backBufferWidth, 64);
    EXPECT_EQ(gs->shaderMode, 0u) << "the effects switch is read by the first G@SETUP only";
}

}  // namespace
}  // namespace gfxtest
