#include "graphics2d/image_copy.h"

#include <cmath>
#include <utility>

#include "graphics2d/chr_image.h"
#include "graphics2d/graphics_system.h"

namespace graphics2d {

using platform::TlVertex;

namespace {

constexpr float radiansPerDegree = 0.017453292f;

bool isCentred(CopyVariant v) { return v == CopyVariant::CopyC || v == CopyVariant::CopyC2; }
bool isStretched(CopyVariant v) { return v == CopyVariant::Copy || v == CopyVariant::Copy2; }
bool hasDepth(CopyVariant v)
{
    return v == CopyVariant::Copy2 || v == CopyVariant::CopyF2 || v == CopyVariant::CopyC2;
}

// Rectangles in 64 bits: programs may set any 32-bit values, and the
// arithmetic below must not wrap.
struct WideRect {
    int64_t left, top, right, bottom;
};

// A reversed rectangle is put the right way round and mirrors the picture
// instead; mirror values outside 0..3 are left for the caller to refuse.
void unreverse(WideRect& r, int32_t& mirror)
{
    bool known = mirror >= 0 && mirror <= 3;
    if (r.left > r.right) {
        std::swap(r.left, r.right);
        if (known)
            mirror ^= 2;
    }
    if (r.top > r.bottom) {
        std::swap(r.top, r.bottom);
        if (known)
            mirror ^= 1;
    }
}

// The picture's state for drawing: an opaque copy only turns blending off;
// anything else blends with the image's factors, modulates alpha by its
// colour and, when asked, skips fully transparent pixels.
platform::DeviceState copyState(const platform::DeviceState& current, const ChrImage& source)
{
    platform::DeviceState s = current;
    bool opaque = !source.alphaTest && source.modulate == 0xFFFFFFFF && source.srcBlend == blendOne &&
                  source.dstBlend == blendZero;
    if (opaque) {
        s.render.alphaBlendEnable = false;
    } else {
        s.stage0.alphaOp = platform::StageOp::Modulate;
        s.render.alphaBlendEnable = true;
        s.render.srcBlend = platform::BlendFactor(source.srcBlend);
        s.render.destBlend = platform::BlendFactor(source.dstBlend);
        if (source.alphaTest) {
            s.render.alphaRef = 1;
            s.render.alphaTestEnable = true;
            s.render.alphaFunc = platform::CompareFunc::GreaterEqual;
        }
        s.sampler0.addressU = s.sampler0.addressV = platform::TextureAddress::Clamp;
    }
    s.render.cullMode = platform::CullMode::None;
    return s;
}

}  // namespace

CopyStatus buildSpriteQuad(CopyVariant variant, const ChrImage& source, const ChrImage& destination,
                           const CopyParams& params, TlVertex (&quad)[4])
{
    float scale = params.scale <= 0.0f ? 1.0f : params.scale;
    WideRect s{source.srcRect.left, source.srcRect.top, source.srcRect.right, source.srcRect.bottom};
    if (s.left < 0 || s.top < 0 || s.right < 0 || s.bottom < 0 || s.left >= source.width ||
        s.right >= source.width || s.top >= source.height || s.bottom >= source.height)
        return CopyStatus::Skipped;
    const TextureRecord* texture = source.currentTexture();
    if (texture == nullptr)
        return CopyStatus::Skipped;

    WideRect d{destination.srcRect.left, destination.srcRect.top, destination.srcRect.right,
               destination.srcRect.bottom};
    if (isCentred(variant)) {
        d.left = params.centreX - (s.right - s.left) / 2;
        d.top = params.centreY - (s.bottom - s.top) / 2;
    }
    // The derived destination follows the source's direction, so a reversed
    // source reverses it too and the two mirrors cancel.
    if (!isStretched(variant)) {
        d.right = d.left + (s.right - s.left);
        d.bottom = d.top + (s.bottom - s.top);
    }
    int32_t mirror = params.mirror;
    unreverse(s, mirror);
    unreverse(d, mirror);
    s.right += 1, s.bottom += 1, d.right += 1, d.bottom += 1;
    float w = float(d.right - d.left), h = float(d.bottom - d.top);

    // No half-texel offset: the half-pixel offsets of the corners below make
    // 1:1 copies exact.
    float fx = float(texture->imageWidth) / float(texture->textureWidth);
    float fy = float(texture->imageHeight) / float(texture->textureHeight);
    float uL = float(s.left) / float(source.width) * fx, uR = float(s.right) / float(source.width) * fx;
    float vT = float(s.top) / float(source.height) * fy, vB = float(s.bottom) / float(source.height) * fy;

    float theta = params.angleDegrees * radiansPerDegree;
    float c = std::cos(theta), sn = std::sin(theta);
    // CopyC grows about its centre; every other variant keeps the unrotated
    // picture's top-left corner and grows right and down.
    float shiftX = variant == CopyVariant::CopyC ? w / 2 : scale * w / 2;
    float shiftY = variant == CopyVariant::CopyC ? h / 2 : scale * h / 2;
    // The left and top edges lie half a pixel outside the rectangle, the
    // right and bottom edges on it.
    float dl = float(d.left), dt = float(d.top);
    const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    const float offsets[4][2] = {{dl - 0.5f, dt - 0.5f}, {dl, dt - 0.5f}, {dl - 0.5f, dt}, {dl, dt}};
    const float uvs[4][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
    float z = hasDepth(variant) ? params.z : 0.0f;
    for (int i = 0; i < 4; ++i) {
        float x = (corners[i][0] - w / 2) * scale, y = (corners[i][1] - h / 2) * scale;
        quad[i] = TlVertex{x * c - y * sn + shiftX + offsets[i][0], x * sn + y * c + shiftY + offsets[i][1], z, 1.0f,
                           source.modulate, uvs[i][0], uvs[i][1]};
    }
    if (mirror < 0 || mirror > 3)
        return CopyStatus::BadMirror;
    if (mirror & 1) {
        std::swap(quad[0].v, quad[2].v);
        std::swap(quad[1].v, quad[3].v);
    }
    if (mirror & 2) {
        std::swap(quad[0].u, quad[1].u);
        std::swap(quad[2].u, quad[3].u);
    }
    return CopyStatus::Drawn;
}

CopyStatus copyImage(GraphicsSystem& gs, CopyVariant variant, const ChrImage& source, const ChrImage& destination,
                     const CopyParams& params)
{
    TlVertex quad[4];
    CopyStatus status = buildSpriteQuad(variant, source, destination, params, quad);
    if (status != CopyStatus::Drawn || !gs.device)
        return status;
    platform::GpuDevice& device = *gs.device;
    platform::DeviceState saved = device.state();
    device.setState(copyState(saved, source));
    device.setTexture(source.currentTexture()->texture);
    bindTarget(gs, &destination);
    device.drawQuads(quad, 1);
    bindTarget(gs, nullptr);
    device.setState(saved);
    return CopyStatus::Drawn;
}

bool clearImage(GraphicsSystem& gs, const ChrImage& image, int32_t r, int32_t g, int32_t b, int32_t mode,
                bool rectOnly)
{
    if (mode != 0 && mode != 1)
        return false;
    if (!gs.device)
        return true;
    platform::GpuDevice& device = *gs.device;
    bindTarget(gs, &image);
    // The rectangle's right column and bottom row are not cleared.
    platform::PixelRect rect{image.srcRect.left, image.srcRect.top, image.srcRect.right, image.srcRect.bottom};
    const platform::PixelRect* area = rectOnly ? &rect : nullptr;
    uint32_t colour = uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
    uint32_t flags = mode == 0 ? (platform::clearTarget | platform::clearZBuffer) : platform::clearZBuffer;
    device.clear(flags, area, colour, 1.0f, 0);
    if (image.dofTexture != 0 && device.setRenderTarget(image.dofTexture, image.depthSurface))
        device.clear(platform::clearTarget, area, 0x00FFFFFF, 1.0f, 0);
    clearShadowTargets(gs);
    bindTarget(gs, nullptr);
    return true;
}

void clearShadowTargets(GraphicsSystem& gs)
{
    const ShadowTargets& s = gs.shadowTargets;
    if (!gs.device || !s.made())
        return;
    platform::GpuDevice& device = *gs.device;
    // Depth codes of "farthest" and a receiver mask of "lit everywhere".
    constexpr uint32_t white = 0x00FFFFFF, blurClear = 0x0000FF00;
    if (device.setRenderTarget(s.map, s.mapDepth))
        device.clear(platform::clearTarget | platform::clearZBuffer, nullptr, white, 1.0f, 0);
    if (device.setRenderTarget(s.receiver, s.receiverDepth))
        device.clear(platform::clearTarget | platform::clearZBuffer, nullptr, white, 1.0f, 0);
    if (device.setRenderTarget(s.blur, s.receiverDepth))
        device.clear(platform::clearTarget, nullptr, blurClear, 1.0f, 0);
}

}  // namespace graphics2d
