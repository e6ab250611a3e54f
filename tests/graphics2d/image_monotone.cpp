// G@CHREFMONO's work: every pixel, alpha included, towards a tinted grey,
// read texel for texel and written into the partner texture.
#include <cmath>

#include "graphics2d/image_effects.h"
#include "graphics_test_support.h"
#include "image_effect_model.h"

namespace gfxtest {
namespace {

// A picture with every channel, alpha included, varying.
uint32_t colourful(int x, int y)
{
    return uint32_t((255 - x * 9) & 255) << 24 | uint32_t((x * 13 + y * 3) & 255) << 16 |
           uint32_t((y * 17) & 255) << 8 | uint32_t((x * y * 5 + 40) & 255);
}

// One 8-bit channel of the monotone as the card computes it, in floats. A
// value that lies on a rounding tie may round either way; `tie` says so.
uint32_t monoChannel(float c, float grey, float tint, float amount, bool& tie)
{
    float v = (c * amount + grey * tint * (1.0f - amount)) * 255.0f;
    tie = tie || std::fabs(v - std::floor(v) - 0.5f) < 0.01f;
    return uint32_t(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

struct Mono {
    float amount, r, g, b;
};

// The expected picture: unchanged for amount >= 1, else the formula with the
// amount taken to 0 when negative and the tint clamped to 0..1.
uint32_t expectedMono(uint32_t argb, const Mono& m, bool& tie)
{
    if (m.amount >= 1.0f)
        return argb;
    float amount = std::max(m.amount, 0.0f);
    float tint[4] = {std::clamp(m.b, 0.0f, 1.0f), std::clamp(m.g, 0.0f, 1.0f), std::clamp(m.r, 0.0f, 1.0f), 1.0f};
    float c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = float((argb >> (8 * i)) & 255) / 255.0f;
    float grey = (c[2] + c[1] + c[0]) * 0.3333f;
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= monoChannel(c[i], grey, tint[i], amount, tie) << (8 * i);
    return out;
}

class ImageMonotone : public GraphicsFixture {
protected:
    // Compares the image with `expected` applied to the texel each pixel
    // reads. Pixel i reads texel i, except that for an odd size the quad's
    // edge (w / 2 in integers) puts the first pixel's centre on the border
    // of texels 0 and 1, where either may be read.
    template <class Fn>
    void expectMonotone(const ChrImage& image, Fn expected)
    {
        std::vector<uint32_t> got = pixels(image);
        int shown = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                uint32_t have = got[size_t(y * image.width + x)];
                bool matched = false, tie = false;
                uint32_t want = 0;
                for (int tx : pointTexels(image.width, image.width, x, true))
                    for (int ty : pointTexels(image.height, image.height, y, false)) {
                        want = expected(tx, ty, tie);
                        matched = matched || want == have;
                    }
                if (!matched && !tie && shown++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << hex(have) << ", expected " << hex(want);
            }
    }
};

TEST_F(ImageMonotone, EveryPixelFollowsTheFormula)
{
    struct MonoCase {
        const char* what;
        Mono mono;
        bool flips;
    };
    const MonoCase cases[] = {
        {"amount 0, white: grey in every channel, alpha too", {0.0f, 1.0f, 1.0f, 1.0f}, true},
        {"half the picture, half a red-tinted grey", {0.5f, 1.0f, 0.0f, 0.0f}, true},
        {"amount 1: unchanged", {1.0f, 0.0f, 1.0f, 0.0f}, false},
        {"amount above 1: unchanged", {2.5f, 0.0f, 1.0f, 0.0f}, false},
        {"negative amount counts as 0", {-3.0f, 0.2f, 0.4f, 0.9f}, true},
        {"tint clamped to 0..1", {0.25f, 2.0f, -1.0f, 0.5f}, true},
    };
    for (const MonoCase& c : cases) {
        for (auto [w, h] : {std::pair{24, 14}, std::pair{23, 15}}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(w) + " x " + std::to_string(h));
            ChrImage& image = makeImage(w, h);
            fill(image, colourful);
            ASSERT_TRUE(imageMono(*gs, image, c.mono.amount, c.mono.r, c.mono.g, c.mono.b));
            EXPECT_EQ(image.current, c.flips ? 1 : 0);
            if (c.flips)
                expectMonotone(image, [&](int x, int y, bool& tie) { return expectedMono(colourful(x, y), c.mono, tie); });
            else
                expectPixels(image, colourful, "unchanged");
        }
    }
}

TEST_F(ImageMonotone, EachCallReadsWhatThePreviousOneWrote)
{
    ChrImage& image = makeImage(16, 8);
    fill(image, colourful);
    const Mono first{0.5f, 1.0f, 0.0f, 0.0f}, second{0.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(imageMono(*gs, image, first.amount, first.r, first.g, first.b));
    ASSERT_TRUE(imageMono(*gs, image, second.amount, second.r, second.g, second.b));
    EXPECT_EQ(image.current, 0) << "back in the first texture";
    expectMonotone(image, [&](int x, int y, bool& tie) {
        return expectedMono(expectedMono(colourful(x, y), first, tie), second, tie);
    });
}

}  // namespace
}  // namespace gfxtest
