#include "graphics2d/text_draw.h"

#include "graphics2d/chr_image.h"
#include "graphics2d/graphics_system.h"

namespace graphics2d {

using platform::TlVertex;

namespace {

// "ＭＳ ゴシック" in Shift-JIS: the face of the default font.
constexpr char defaultFaceSjis[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr int shiftJisCharset = 128;

uint32_t colourChannel(int32_t value)
{
    float f = float(value) / 255.0f;
    if (f >= 1.0f)
        return 255;
    if (f <= 0.0f)
        return 0;
    return uint32_t(f * 255.0f + 0.5f);
}

// Brings the device's copy of the glyph atlas up to date: the whole atlas
// after it grew (or at first), else the part written since the last upload.
bool uploadAtlas(GraphicsSystem& gs)
{
    TextState& text = gs.text;
    fonts::GlyphAtlas& atlas = text.library->atlas();
    if (text.atlasTexture != 0 && atlas.version() == text.atlasVersion)
        return true;
    fonts::AtlasRect dirty = atlas.takeDirtyRect();
    if (text.atlasTexture == 0 || text.atlasTextureHeight != atlas.height()) {
        gs.device->releaseTexture(text.atlasTexture);
        text.atlasTexture = gs.device->createTexture(atlas.width(), atlas.height(), platform::TextureFormat::A8, false);
        if (text.atlasTexture == 0)
            return false;
        text.atlasTextureHeight = atlas.height();
        dirty = {0, 0, atlas.width(), atlas.height()};
    }
    if (!dirty.empty()) {
        const uint8_t* first = atlas.pixels() + size_t(dirty.y) * size_t(atlas.width()) + size_t(dirty.x);
        platform::PixelRect rect{dirty.x, dirty.y, dirty.x + dirty.width, dirty.y + dirty.height};
        gs.device->writeTexture(text.atlasTexture, rect, first, atlas.width());
    }
    text.atlasVersion = atlas.version();
    return true;
}

// Glyphs are drawn as a sprite of the font's atlas: coverage times the text
// colour's alpha blends over the image, and fully uncovered pixels are not
// written at all (depth included). Depth states stay as the device has them.
platform::DeviceState glyphState(const platform::DeviceState& current)
{
    platform::DeviceState s = current;
    s.render.alphaBlendEnable = true;
    s.render.srcBlend = platform::BlendFactor::SrcAlpha;
    s.render.destBlend = platform::BlendFactor::InvSrcAlpha;
    s.render.alphaTestEnable = true;
    s.render.alphaFunc = platform::CompareFunc::Greater;
    s.render.alphaRef = 0;
    s.render.cullMode = platform::CullMode::None;
    s.stage0.colorOp = platform::StageOp::SelectArg2;
    s.stage0.alphaOp = platform::StageOp::Modulate;
    s.sampler0.minFilter = s.sampler0.magFilter = platform::TextureFilter::Point;
    s.sampler0.mipFilter = platform::TextureFilter::None;
    s.sampler0.addressU = s.sampler0.addressV = platform::TextureAddress::Clamp;
    return s;
}

void buildGlyphVertices(TextState& text, int x, int y, float atlasWidth, float atlasHeight)
{
    text.vertices.clear();
    for (const fonts::GlyphQuad& q : text.quads) {
        // Pixel (px, py) is covered by px - 0.5 .. px + 0.5: a w-wide glyph at
        // x fills pixels x .. x + w - 1, one texel each.
        float l = float(x + q.x) - 0.5f, t = float(y + q.y) - 0.5f;
        float r = l + float(q.width), b = t + float(q.height);
        float u0 = float(q.atlasX) / atlasWidth, v0 = float(q.atlasY) / atlasHeight;
        float u1 = float(q.atlasX + q.width) / atlasWidth, v1 = float(q.atlasY + q.height) / atlasHeight;
        uint32_t c = text.textColour;
        text.vertices.push_back({l, t, 0.0f, 1.0f, c, u0, v0});
        text.vertices.push_back({r, t, 0.0f, 1.0f, c, u1, v0});
        text.vertices.push_back({l, b, 0.0f, 1.0f, c, u0, v1});
        text.vertices.push_back({r, b, 0.0f, 1.0f, c, u1, v1});
    }
}

}  // namespace

uint32_t textColourFrom(int32_t r, int32_t g, int32_t b, int32_t a)
{
    return colourChannel(a) << 24 | colourChannel(r) << 16 | colourChannel(g) << 8 | colourChannel(b);
}

int fontCharset(int argument)
{
    switch (argument) {
    case 0: return 0;    // ANSI
    case 1: return 1;    // default
    case 2: return 2;    // symbol
    case 3: return 128;  // Shift-JIS
    default: return 255; // OEM
    }
}

bool selectFont(GraphicsSystem& gs, int height, int weight, int italic, int charsetArgument,
                std::string_view faceSjis)
{
    gs.text.font.reset();
    if (!gs.device)
        return false;
    if (!gs.text.library)
        gs.text.library = std::make_unique<fonts::FontLibrary>();
    fonts::FontRequest request;
    request.height = height;
    request.weight = weight;
    request.italic = italic == 1;
    if (faceSjis.empty()) {
        request.charset = shiftJisCharset;
        request.faceSjis = defaultFaceSjis;
    } else {
        request.charset = fontCharset(charsetArgument);
        request.faceSjis = std::string(faceSjis);
    }
    gs.text.font = gs.text.library->open(request);
    return gs.text.font != nullptr;
}

bool printText(GraphicsSystem& gs, ChrImage& image, int x, int y, std::string_view sjis)
{
    if (sjis.empty())
        return true;
    TextState& text = gs.text;
    if (!text.font && !selectFont(gs, 24, 400, 0, 3, {}))
        return false;
    // Measured as lines, drawn as one line cut at the widest line's width.
    fonts::TextExtent extent = text.font->measure(sjis);
    text.font->layoutSingleLine(sjis, extent.width, extent.height, text.quads);
    if (text.quads.empty())
        return true;
    if (!uploadAtlas(gs))
        return true;  // nothing can be drawn, which is not the program's fault
    const fonts::GlyphAtlas& atlas = text.library->atlas();
    buildGlyphVertices(text, x, y, float(atlas.width()), float(atlas.height()));

    platform::GpuDevice& device = *gs.device;
    bindTarget(gs, &image);
    platform::DeviceState saved = device.state();
    device.setState(glyphState(saved));
    platform::GpuTexture previousTexture = device.texture();
    device.setTexture(text.atlasTexture);
    device.drawQuads(text.vertices.data(), int(text.vertices.size() / 4));
    device.setTexture(previousTexture);
    device.setState(saved);
    bindTarget(gs, nullptr);
    return true;
}

void releaseText(GraphicsSystem& gs)
{
    gs.text.font.reset();
    if (gs.device)
        gs.device->releaseTexture(gs.text.atlasTexture);
    gs.text.atlasTexture = 0;
    gs.text.atlasTextureHeight = 0;
    gs.text.atlasVersion = 0;
}

}  // namespace graphics2d
