// G@CHREFBLUR's work against a model of its four steps on the CPU: the
// point-sampled reduction to a quarter, the two 13-tap passes (whose zero
// offsets make every tap read the same place, so each pass gives its input
// times the weights' sum), and the filtered mix with the picture. Every pass
// draws the quad fillScreenQuad makes for the image's size, so where each
// pixel's centre lands decides which texels it reads; the model works that
// out with Direct3D's pixel centres.
#include "formats/image_codec.h"
#include "graphics2d/image_copy.h"
#include "graphics2d/image_effects.h"
#include "graphics_test_support.h"
#include "image_effect_model.h"
#include "vm/handle_table.h"
#include "support/test_support.h"

namespace gfxtest {
namespace {

using namespace formats;

// The card filters with fewer bits than the model's doubles; over the four
// steps that stays within this much per channel.
constexpr int tolerance = 2;

// Noise in every channel, alpha included: any texel read from the wrong
// place shows.
uint32_t noise(int x, int y)
{
    uint32_t n = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    n = (n ^ (n >> 13)) * 1274126177u;
    return n ^ (n >> 16);
}

class ImageBlur : public GraphicsFixture {
protected:
    ChrImage& noisyImage(int w, int h)
    {
        ChrImage& image = makeImage(w, h);
        fill(image, noise);
        return image;
    }
    Picture noisePicture(int w, int h)
    {
        std::vector<uint32_t> argb;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                argb.push_back(noise(x, y));
        return Picture(w, h, argb);
    }
};

TEST_F(ImageBlur, MatchesTheModelOfItsFourSteps)
{
    struct BlurCase {
        int w, h;
        float amount;
    };
    const BlurCase cases[] = {{64, 48, 0.0f}, {64, 48, 0.5f}, {37, 29, 0.0f}, {37, 29, 0.3f}, {8, 4, 0.0f}};
    for (const BlurCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", amount " + std::to_string(c.amount));
        ChrImage& image = noisyImage(c.w, c.h);
        ASSERT_TRUE(imageBlur(*gs, image, c.amount, false));
        EXPECT_EQ(image.current, 1);
        std::vector<uint32_t> got = pixels(image);
        EXPECT_LE(largestDifference(got, modelBlur(noisePicture(c.w, c.h), c.amount).argb()), tolerance);
        // The tolerance is far below what reading half a pixel off would give.
        EXPECT_GT(largestDifference(got, modelBlur(noisePicture(c.w, c.h), c.amount, 0.5).argb()), 8 * tolerance);
    }
}

TEST_F(ImageBlur, SecondBlurReadsTheFirstOnesResult)
{
    ChrImage& image = noisyImage(40, 32);
    ASSERT_TRUE(imageBlur(*gs, image, 0.0f, false));
    ASSERT_TRUE(imageBlur(*gs, image, 0.25f, false));
    EXPECT_EQ(image.current, 0);
    Picture once = modelBlur(noisePicture(40, 32), 0.0);
    // The model's first result, as the card's would differ from it, is an
    // input a tolerance away: allow for it once more.
    EXPECT_LE(largestDifference(pixels(image), modelBlur(once, 0.25).argb()), 2 * tolerance);
}

TEST_F(ImageBlur, AmountsFromOneUpChangeNothingAndNegativeOnesBlurFully)
{
    for (float amount : {1.0f, 7.5f}) {
        ChrImage& image = noisyImage(16, 16);
        ASSERT_TRUE(imageBlur(*gs, image, amount, false));
        EXPECT_EQ(image.current, 0) << amount;
        expectPixels(image, noise, "amount " + std::to_string(amount));
    }
    ChrImage& negative = noisyImage(16, 16);
    ChrImage& zero = noisyImage(16, 16);
    ASSERT_TRUE(imageBlur(*gs, negative, -3.0f, false));
    ASSERT_TRUE(imageBlur(*gs, zero, 0.0f, false));
    EXPECT_EQ(pixels(negative), pixels(zero));
    EXPECT_NE(pixels(zero), pixels(noisyImage(16, 16)));
}

TEST_F(ImageBlur, BlurOnlyLeavesThePictureAndFillsTheBlurTexture)
{
    ChrImage& image = noisyImage(32, 24);
    ASSERT_TRUE(imageBlur(*gs, image, 0.0f, true));
    EXPECT_EQ(image.current, 0);
    expectPixels(image, noise, "the picture");
    std::vector<uint32_t> reduced;
    ASSERT_TRUE(gs->device->readTexture(image.blurTextureA, {0, 0, 8, 6}, reduced));
    EXPECT_LE(largestDifference(reduced, modelReducedBlur(noisePicture(32, 24), 0.0).argb()), tolerance);
}

TEST_F(ImageBlur, HandleSizeAndRectangleStayAndCopiesShowTheBlur)
{
    ChrImage& image = noisyImage(48, 40);
    uint32_t handle = image.handle;
    image.srcRect = {4, 6, 43, 37};
    ASSERT_TRUE(setImageBlend(image, -1, -1));
    ASSERT_TRUE(imageBlur(*gs, image, 0.0f, false));
    EXPECT_EQ(findChrImage(*gs, handle), &image);
    EXPECT_EQ(image.width, 48);
    EXPECT_EQ(image.height, 40);
    EXPECT_EQ(image.srcRect.left, 4);
    EXPECT_EQ(image.srcRect.top, 6);
    EXPECT_EQ(image.srcRect.right, 43);
    EXPECT_EQ(image.srcRect.bottom, 37);

    std::vector<uint32_t> blurred = pixels(image);
    ChrImage& destination = makeImage(48, 40);
    ASSERT_EQ(copyImage(*gs, CopyVariant::CopyF, image, destination, {0, 1.0f}), CopyStatus::Drawn);
    expectPixels(
        destination,
        [&](int x, int y) {
            bool inside = x >= 0 && x < 40 && y >= 0 && y < 32;
            return inside ? blurred[size_t((y + 6) * 48 + x + 4)] : black;
        },
        "copied from the blurred image");
}

TEST_F(ImageBlur, ReleasingTheImageFreesItsPartnerAndEffectTextures)
{
    ChrImage& image = noisyImage(16, 16);
    size_t records = handles.liveCount(vm::HandleKind::Texture);
    ASSERT_TRUE(imageBlur(*gs, image, 0.5f, false));
    EXPECT_EQ(handles.liveCount(vm::HandleKind::Texture), records + 1) << "the partner";
    const platform::GpuTexture made[] = {image.textures[1]->texture, image.dofTexture, image.blurTextureA,
                                         image.blurTextureB};
    releaseChrImage(*gs, &image);
    EXPECT_EQ(handles.liveCount(vm::HandleKind::Texture), records - 1);
    std::vector<uint32_t> argb;
    for (platform::GpuTexture texture : made) {
        EXPECT_NE(texture, 0u);
        EXPECT_FALSE(gs->device->readTexture(texture, {0, 0, 1, 1}, argb)) << "texture " << texture << " is gone";
    }
}

TEST_F(ImageBlur, PictureInALargerTextureKeepsItsPlace)
{
    // 100 x 60 loaded into 128 x 64: the first effect reads the corner of the
    // large texture, the second one draws back into that corner.
    testsupport::TempDir dir;
    PixelImage file;
    file.width = 100;
    file.height = 60;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            file.argb.push_back(noise(x, y) | 0xFF000000u);
    std::optional<std::vector<uint8_t>> png = encodeImageFile(file, ImageFileFormat::Png);
    ASSERT_TRUE(png);
    testsupport::writeFile(dir / "noise.png", std::string(png->begin(), png->end()));
    gs->colourKey = 0;
    ChrImage* image = nullptr;
    ASSERT_EQ(loadChrImage(*gs, nullptr, (dir / "noise.png").string(), {}, image), ImageStatus::Done);
    ASSERT_EQ(image->currentTexture()->textureWidth, 128);

    ASSERT_TRUE(imageBlur(*gs, *image, 0.5f, false));
    Picture picture(100, 60, file.argb);
    Picture blurred = modelBlur(picture, 0.5);
    EXPECT_LE(largestDifference(pixels(*image), blurred.argb()), tolerance) << "read from the corner";
    ASSERT_TRUE(imageBlur(*gs, *image, 0.5f, false));
    EXPECT_EQ(image->current, 0);
    EXPECT_LE(largestDifference(pixels(*image), modelBlur(blurred, 0.5).argb()), 2 * tolerance)
        << "drawn into the corner";

    ChrImage& destination = makeImage(128, 64);
    ASSERT_TRUE(setImageBlend(*image, -1, -1));
    image->alphaTest = false;
    copyImage(*gs, CopyVariant::CopyF, *image, destination, {0, 1.0f});
    std::vector<uint32_t> inImage = pixels(*image);
    expectPixels(
        destination, [&](int x, int y) { return x < 100 && y < 60 ? inImage[size_t(y * 100 + x)] : black; },
        "copied");
}

}  // namespace
}  // namespace gfxtest
