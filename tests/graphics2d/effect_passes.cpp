// Effects on the device: where clip space lands on the target, which states a
// pass takes from the device, parameters by name, refused effect texts, and
// the point-sampled rectangle copy.
#include <array>

#include "graphics2d/image_copy.h"
#include "graphics_test_support.h"

namespace gfxtest {
namespace {

using platform::GpuTexture;
using platform::PixelRect;
using platform::QuadVertex;

// Colour = the interpolated texture coordinate times `scale`, so each pixel
// tells where on the quad its centre lies.
const char* const probeEffect = R"(
uniform vec2 scale;
uniform float level = 0.25;
uniform vec4 tint;
uniform vec2 offsets[3];
uniform sampler2D picture;
#pragma sampler picture texture=Picture min=point mag=point mip=none addressU=clamp addressV=clamp addressW=clamp
#ifdef VERTEX_STAGE
in vec3 position;
in vec2 texCoord;
out vec2 uv;
void pass() { gl_Position = vec4(position, 1.0); uv = texCoord; }
#endif
#ifdef FRAGMENT_STAGE
in vec2 uv;
vec4 where() { return vec4(uv * scale, 0.0, 1.0); }
vec4 values() { return vec4(level, tint.g, offsets[2].y, 1.0); }
vec4 sampled() { return texture(picture, uv); }
vec4 halfRed() { return vec4(128.0 / 255.0, 0.0, 0.0, 128.0 / 255.0); }
#endif
#pragma technique where
#pragma pass p0 vertex=pass fragment=where
#pragma technique values
#pragma pass p0 vertex=pass fragment=values
#pragma technique sampled
#pragma pass p0 vertex=pass fragment=sampled
#pragma technique halfRed
#pragma pass p0 vertex=pass fragment=halfRed
#pragma technique halfRedNoDepth
#pragma pass p0 vertex=pass fragment=halfRed ZEnable=false
)";

// Corners in the order top left, top right, bottom left, bottom right, each as x, y, z, u, v. They
// span the whole of clip space at depth 0.5, and v is 0 at y = 1, so it grows downwards in the
// image.
constexpr QuadVertex plainQuad[4] = {
    {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};

class EffectPasses : public GraphicsFixture {
protected:
    // The base fixture has to be set up first, since the effect is made on its device. A refused
    // text gives effect 0, and the log then says why.
    void SetUp() override
    {
        GraphicsFixture::SetUp();
        std::string log;
        effect = gs->device->createEffect(probeEffect, log);
        ASSERT_NE(effect, 0u) << log;
    }

    // Gives -1 when the effect has no parameter of that name. The effect member is read at each
    // call, so this is of use only while the effect is alive.
    int parameter(const char* name) { return gs->device->findParameter(effect, name); }

    // Draws pass 0 of the named technique over the target, or over the viewport if one is given.
    // The target's depth surface is bound along with its texture, because some passes depend on
    // the depth test. The target is unbound again before a test reads its pixels.
    void draw(const char* technique, const ChrImage& target, const PixelRect* viewport = nullptr)
    {
        gs->device->setRenderTarget(target.currentTexture()->texture, target.depthSurface);
        ASSERT_TRUE(gs->device->drawEffectQuad(effect, gs->device->findTechnique(effect, technique), 0, plainQuad,
                                               viewport));
        bindTarget(*gs, nullptr);
    }

    // 0 stands for no effect, the same value createEffect returns for a refused text.
    platform::GpuEffect effect = 0;
};

TEST_F(EffectPasses, ClipSpaceEdgesLieOnTheCentresOfTheViewportsOuterPixels)
{
    // At x = -1 the coordinate is 0 and each pixel to the right adds one
    // viewport width's share: with GL's own centres every value would be odd.
    struct AreaCase {
        const char* what;
        bool whole;
        PixelRect area;
    };
    const AreaCase cases[] = {
        {"the whole target", true, {0, 0, 64, 48}},
        {"a viewport inside it", false, {8, 4, 40, 36}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new image for each case starts opaque black, which is what the pixels outside the
        // smaller viewport must still show.
        ChrImage& target = makeImage(64, 48);
        int w = c.area.right - c.area.left, h = c.area.bottom - c.area.top;
        // The coordinate grows by 1 / w for each pixel, so this scale makes the colour grow by
        // exactly 2. With w = 40, the pixel three to the right of the edge has 3 / 40 * 80 / 255 =
        // 6 / 255, a red of 6. At w = 64 the largest value is 126, well within a byte.
        const float scale[2] = {2.0f * float(w) / 255.0f, 2.0f * float(h) / 255.0f};
        ASSERT_TRUE(gs->device->setEffectFloats(effect, parameter("scale"), scale, 2));
        draw("where", target, c.whole ? nullptr : &c.area);
        expectPixels(
            target,
            [&](int x, int y) {
                bool inside = x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
                // Red counts columns and green counts rows, both from the viewport's corner and
                // not from the target's, so a shift in either direction changes the colour.
                return inside ? 0xFF000000u | uint32_t(2 * (x - c.area.left)) << 16 | uint32_t(2 * (y - c.area.top)) << 8
                              : black;
            },
            c.what);
    }
}

TEST_F(EffectPasses, PassesKeepTheDevicesStatesExceptThoseTheySet)
{
    // The target's depth is cleared to 0 and the quad lies at 0.5: the depth
    // test refuses it unless the pass turns the test off. Blending and the
    // alpha test are the device's.
    struct StateCase {
        const char* what;
        const char* technique;
        bool additive, alphaTest;
        uint32_t expected;
    };
    // The pass writes 0x80800000. Added to the cleared 0xFF102030, red becomes 0x10 + 0x80 = 0x90
    // and alpha stops at 0xFF, giving 0xFF902030. In the last case alpha 128 is not greater than
    // the reference of 200, so the pixel is dropped and the clear colour remains.
    const StateCase cases[] = {
        {"depth test on: nothing drawn", "halfRed", false, false, 0xFF102030},
        {"the pass turns the depth test off", "halfRedNoDepth", false, false, 0x80800000},
        {"the device's blending applies", "halfRedNoDepth", true, false, 0xFF902030},
        {"the device's alpha test applies", "halfRedNoDepth", false, true, 0xFF102030},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.what);
        ChrImage& target = makeImage(8, 8);
        bindTarget(*gs, &target);
        // The depth of 0 written here is what makes the test refuse a quad at 0.5; without this
        // clear the first case would not tell the two techniques apart.
        gs->device->clear(platform::clearTarget | platform::clearZBuffer, nullptr, 0xFF102030, 0.0f, 0);
        // The whole state is kept and put back at the end of the turn, so that one case's blending
        // or alpha test can't reach the clearing and reading done for the next.
        platform::DeviceState saved = gs->device->state();
        platform::DeviceState state = saved;
        state.render.zEnable = true;
        state.render.alphaBlendEnable = c.additive;
        state.render.srcBlend = platform::BlendFactor::One;
        // One and Zero would replace the target's colour, so the factors agree with blending being
        // off in the cases that aren't additive.
        state.render.destBlend = c.additive ? platform::BlendFactor::One : platform::BlendFactor::Zero;
        state.render.alphaTestEnable = c.alphaTest;
        state.render.alphaFunc = platform::CompareFunc::Greater;
        state.render.alphaRef = 200;
        gs->device->setState(state);
        draw(c.technique, target);
        // Compared before the saved state returns, so a ZEnable=false left behind by the pass
        // would be caught here.
        EXPECT_EQ(gs->device->state(), state) << "a pass leaves the device's states as they were";
        gs->device->setState(saved);
        // Entry 9 of an 8 x 8 image is pixel (1, 1), inside the quad and away from its outer edge.
        uint32_t got = pixels(target)[9];
        EXPECT_EQ(got, c.expected) << hex(got);
    }
}

TEST_F(EffectPasses, ParametersByNameKeepTheirValuesBetweenPasses)
{
    platform::GpuDevice& device = *gs->device;
    ChrImage& target = makeImage(4, 4);
    draw("values", target);
    // Nothing has been set yet: 0.25 * 255 = 63.75 rounds to 0x40, while tint and offsets, which
    // have no starting value in the text, read as 0.
    EXPECT_EQ(pixels(target)[0], 0xFF400000u) << "level starts with the value the text gives it (0.25)";

    const float tint[4] = {0.0f, 0.6f, 0.0f, 0.0f};
    // The array of three vec2 is passed flat, so offsets[2].y, the component the shader reads, is
    // the sixth number.
    const float offsets[6] = {0, 0, 0, 0, 0.0f, 0.75f};
    const float level = 1.0f;
    ASSERT_TRUE(device.setEffectFloats(effect, parameter("tint"), tint, 4));
    // The count is in floats, not in array elements: 3 * 2 = 6.
    ASSERT_TRUE(device.setEffectFloats(effect, parameter("offsets"), offsets, 6));
    ASSERT_TRUE(device.setEffectFloats(effect, parameter("level"), &level, 1));
    draw("where", target);  // another program between setting and using them
    draw("values", target);
    // Red is level, 1.0 or 0xFF; green is tint.g, 0.6 * 255 = 153 or 0x99; blue is offsets[2].y,
    // 0.75 * 255 = 191.25, which gives 0xBF.
    EXPECT_EQ(pixels(target)[0], 0xFFFF99BFu);

    struct RefusedCase {
        const char* what;
        bool accepted;
    };
    // Eight numbers are enough to back the call that passes 5, so that call is refused for its
    // count and does not read past the array.
    const float many[8] = {};
    // The calls run while this list is being built, from top to bottom, and the loop below only
    // reports their results. The last entry releases the effect, so entries that need it alive
    // must stay above it. The texture parameter goes by the name Picture from the sampler line,
    // not by that of the uniform.
    const RefusedCase cases[] = {
        {"unknown name", parameter("nothing") == -1},
        {"technique looked up as a parameter", parameter("values") == -1},
        {"texture parameter found", parameter("Picture") >= 0},
        {"floats into a texture parameter", !device.setEffectFloats(effect, parameter("Picture"), many, 1)},
        {"a texture into numbers", !device.setEffectTexture(effect, parameter("tint"), target.currentTexture()->texture)},
        {"more floats than the parameter holds", !device.setEffectFloats(effect, parameter("tint"), many, 5)},
        {"bad index", !device.setEffectFloats(effect, 99, many, 1)},
        {"unknown technique", device.findTechnique(effect, "nothing") == -1},
        {"pass out of range",
         !device.drawEffectQuad(effect, device.findTechnique(effect, "values"), 1, plainQuad, nullptr)},
        {"empty viewport", !device.drawEffectQuad(effect, 0, 0, plainQuad, std::array{PixelRect{2, 2, 2, 3}}.data())},
        {"released effect", [&] {
             device.releaseEffect(effect);
             bool refused = device.findTechnique(effect, "values") == -1 &&
                            !device.drawEffectQuad(effect, 0, 0, plainQuad, nullptr);
             // The member is cleared once the old number has been tried, so the fixture no longer
             // names a released effect.
             effect = 0;
             return refused;
         }()},
    };
    for (const RefusedCase& c : cases)
        EXPECT_TRUE(c.accepted) << c.what;
}

TEST_F(EffectPasses, TextsThatCannotMakeAnEffectAreRefusedWithAReason)
{
    // Shared by nearly all the cases. f is fit for use; g reads a sampler that has no sampler
    // line, and h reads an integer uniform. Those two do harm only when a pass names them: the
    // text at the end of the test contains both and is accepted.
    const std::string body = R"(
#ifdef VERTEX_STAGE
in vec3 position;
void v() { gl_Position = vec4(position, 1.0); }
#endif
#ifdef FRAGMENT_STAGE
uniform sampler2D s;
uniform int count;
vec4 f() { return vec4(1.0); }
vec4 g() { return texture(s, vec2(0.5)); }
vec4 h() { return vec4(float(count)); }
#endif
)";
    struct TextCase {
        const char* what;
        std::string text;
    };
    // Each text adds its own lines to the body so that one thing is wrong at a time; the syntax
    // error alone comes without the body. The cases about samplers use g, because f samples
    // nothing.
    const TextCase cases[] = {
        {"no technique", body},
        {"technique without a pass", body + "#pragma technique t\n"},
        {"pass before any technique", body + "#pragma pass p vertex=v fragment=f\n#pragma technique t\n"},
        {"pass without a fragment function", body + "#pragma technique t\n#pragma pass p vertex=v\n"},
        {"unknown pass setting", body + "#pragma technique t\n#pragma pass p vertex=v fragment=f Fog=true\n"},
        {"bad state value", body + "#pragma technique t\n#pragma pass p vertex=v fragment=f ZEnable=maybe\n"},
        {"missing function", body + "#pragma technique t\n#pragma pass p vertex=v fragment=nothing\n"},
        {"sampler used but not declared", body + "#pragma technique t\n#pragma pass p vertex=v fragment=g\n"},
        {"sampler with an unknown filter",
         body + "#pragma sampler s texture=T min=cubic\n#pragma technique t\n#pragma pass p vertex=v fragment=g\n"},
        {"sampler without a texture", body + "#pragma sampler s min=point\n#pragma technique t\n"
                                             "#pragma pass p vertex=v fragment=g\n"},
        {"integer parameter", body + "#pragma technique t\n#pragma pass p vertex=v fragment=h\n"},
        {"syntax error", "vec4 f( {\n#pragma technique t\n#pragma pass p vertex=v fragment=f\n"},
    };
    for (const TextCase& c : cases) {
        // A new log for each text, otherwise the reason left by an earlier refusal would satisfy
        // the check that it isn't empty.
        std::string log;
        EXPECT_EQ(gs->device->createEffect(c.text, log), 0u) << c.what;
        EXPECT_FALSE(log.empty()) << c.what;
    }
    std::string log;
    // The counterpart to the refusals: with f and a complete pass the body makes an effect, so the
    // body itself is not what the cases above were refused for.
    platform::GpuEffect good =
        gs->device->createEffect(body + "#pragma technique t\n#pragma pass p vertex=v fragment=f\n", log);
    EXPECT_NE(good, 0u) << "the same body with a proper technique: " << log;
    gs->device->releaseEffect(good);
}

TEST_F(EffectPasses, StretchRectTakesTheTexelUnderEachTargetPixelsCentre)
{
    ChrImage& source = makeImage(16, 12);
    fill(source, patternAt);
    ChrImage& target = makeImage(8, 8);
    // Blue with alpha 0 marks the pixels the first copy must leave alone.
    clearImage(*gs, target, 0, 0, 255, 0, false);
    GpuTexture from = source.currentTexture()->texture, to = target.currentTexture()->texture;

    // 10 x 6 texels from (1, 1) onto 2 x 3 pixels at (1, 2): pixel i takes
    // texel 1 + floor((i + 0.5) * 5), rows 1 + floor((j + 0.5) * 2).
    ASSERT_TRUE(gs->device->stretchRect(from, {1, 1, 11, 7}, to, {1, 2, 3, 5}));
    expectPixels(
        target,
        [](int x, int y) {
            if (x < 1 || x >= 3 || y < 2 || y >= 5)
                return 0x000000FFu;
            // Worked out from the rule above: columns 1 + 2 and 1 + 7, rows 1 + 1, 1 + 3 and 1 +
            // 5. The arrays are indexed from the target rectangle's corner (1, 2), hence x - 1 and
            // y - 2. Right and bottom edges are exclusive, so {1, 1, 11, 7} is 10 x 6 texels.
            const int columns[2] = {3, 8}, rows[3] = {2, 4, 6};
            return patternAt(columns[x - 1], rows[y - 2]);
        },
        "reduced");
    // 2 x 2 enlarged to 8 x 8: each texel four times across and down.
    ASSERT_TRUE(gs->device->stretchRect(from, {4, 4, 6, 6}, to, {0, 0, 8, 8}));
    // Integer division gives the texel: x from 0 to 3 reads column 4, x from 4 to 7 reads column
    // 5. This copy covers the whole target, so nothing of the reduced one remains.
    expectPixels(target, [](int x, int y) { return patternAt(4 + x / 4, 4 + y / 4); }, "enlarged");

    GpuTexture glyphs = gs->device->createTexture(8, 8, platform::TextureFormat::A8R8G8B8, false);
    struct RefusedCase {
        const char* what;
        GpuTexture source;
        PixelRect from;
        GpuTexture target;
        PixelRect to;
    };
    // Two textures are required even when the rectangles don't overlap, as in the first case. A
    // rectangle reaching 17 in a source 16 wide is refused whole, not clipped to fit.
    const RefusedCase cases[] = {
        {"same texture", from, {0, 0, 4, 4}, from, {4, 4, 8, 8}},
        {"empty source rectangle", from, {3, 3, 3, 8}, to, {0, 0, 4, 4}},
        {"source rectangle outside", from, {8, 8, 17, 12}, to, {0, 0, 4, 4}},
        {"target rectangle outside", from, {0, 0, 4, 4}, to, {-1, 0, 4, 4}},
        {"target not a render target", from, {0, 0, 4, 4}, glyphs, {0, 0, 4, 4}},
        {"back buffer", gs->device->backBuffer(), {0, 0, 4, 4}, to, {0, 0, 4, 4}},
        {"no texture", 0, {0, 0, 4, 4}, to, {0, 0, 4, 4}},
    };
    for (const RefusedCase& c : cases)
        EXPECT_FALSE(gs->device->stretchRect(c.source, c.from, c.target, c.to)) << c.what;
    // The target still holds the enlarged copy, so a refused call has written nothing, not even a
    // part of its rectangle.
    expectPixels(target, [](int x, int y) { return patternAt(4 + x / 4, 4 + y / 4); }, "after the refusals");
}

}  // namespace
}  // namespace gfxtest
