#include "graphics2d/image_effects.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "graphics2d/chr_image.h"
#include "graphics2d/graphics_system.h"

namespace graphics2d {

using platform::GpuDevice;
using platform::GpuTexture;
using platform::PixelRect;

namespace {

// 0..1; anything else, not-a-number included, is taken to the nearer end or 0.
float unitRange(float value) { return value >= 0.0f ? std::min(value, 1.0f) : 0.0f; }

void setFloats(GraphicsSystem& gs, const char* name, const float* values, int count)
{
    gs.device->setEffectFloats(gs.imageEffect, gs.device->findParameter(gs.imageEffect, name), values, count);
}

void setTexture(GraphicsSystem& gs, const char* name, GpuTexture texture)
{
    gs.device->setEffectTexture(gs.imageEffect, gs.device->findParameter(gs.imageEffect, name), texture);
}

// The picture's part of a texture: where a pass draws into it, and the
// texture-coordinate extent a pass reads it with. A loaded picture sits in
// the corner of a larger texture; without this the pass would squash the
// picture into its corner or stretch the corner over the picture.
PixelRect pictureArea(const TextureRecord& texture)
{
    return {0, 0, std::min(texture.imageWidth, texture.textureWidth),
            std::min(texture.imageHeight, texture.textureHeight)};
}

void setPictureExtent(GraphicsSystem& gs, const TextureRecord& texture)
{
    PixelRect area = pictureArea(texture);
    const float extent[2] = {float(area.right) / float(texture.textureWidth),
                             float(area.bottom) / float(texture.textureHeight)};
    setFloats(gs, "source_extent", extent, 2);
}

// One pass of a technique with the screen quad into a target, no depth
// surface; `area` null covers the whole target.
void runPass(GraphicsSystem& gs, const char* technique, GpuTexture target, const PixelRect* area)
{
    GpuDevice& device = *gs.device;
    if (!device.setRenderTarget(target, 0))
        return;
    device.drawEffectQuad(gs.imageEffect, device.findTechnique(gs.imageEffect, technique), 0, gs.screenQuad, area);
}

// Source and destination of an effect that renders the whole picture: the
// current texture and the partner, which becomes current. False (and nothing
// changed) when the image has no partner.
bool flipToPartner(ChrImage& image, TextureRecord*& source, TextureRecord*& destination)
{
    source = image.currentTexture();
    destination = image.textures[(image.current + 1) & 1];
    if (source == nullptr || destination == nullptr)
        return false;
    image.current = (image.current + 1) & 1;
    return true;
}

void setDepthStates(GpuDevice& device, bool on)
{
    platform::DeviceState state = device.state();
    state.render.zEnable = on;
    state.render.zWriteEnable = on;
    device.setState(state);
}

}  // namespace

bool makeImageEffect(GraphicsSystem& gs)
{
    if (gs.imageEffect != 0)
        return true;
    if (!gs.device)
        return false;
    std::string log;
    gs.imageEffect = gs.device->createEffect(imageEffectSource(), log);
    if (gs.imageEffect == 0)
        std::fprintf(stderr, "vindara: the image effect does not compile: %s\n", log.c_str());
    return gs.imageEffect != 0;
}

void fillScreenQuad(GraphicsSystem& gs, int width, int height)
{
    // Integer halves, as the quad has always been computed: for odd sizes the
    // edge lies a little more than a pixel out.
    float halfW = float(std::max(width / 2, 1)), halfH = float(std::max(height / 2, 1));
    float left = -1.0f - 1.0f / halfW, top = 1.0f + 1.0f / halfH;
    gs.screenQuad[0] = {left, top, 0.0f, 0.0f, 0.0f};
    gs.screenQuad[1] = {1.0f, top, 0.0f, 1.0f, 0.0f};
    gs.screenQuad[2] = {left, -1.0f, 0.0f, 0.0f, 1.0f};
    gs.screenQuad[3] = {1.0f, -1.0f, 0.0f, 1.0f, 1.0f};
}

void fillPlainQuad(GraphicsSystem& gs)
{
    gs.screenQuad[0] = {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    gs.screenQuad[1] = {1.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    gs.screenQuad[2] = {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f};
    gs.screenQuad[3] = {1.0f, -1.0f, 0.0f, 1.0f, 1.0f};
}

void ensureEffectTextures(GraphicsSystem& gs, ChrImage& image, int width, int height)
{
    if (!gs.device)
        return;
    GpuDevice& device = *gs.device;
    if (image.textures[1] == nullptr)
        image.textures[1] = makeRenderTexture(gs, width, height);
    // One level is enough: these are drawn into at level 0 only, and every
    // pass reads them at their size or magnified.
    auto make = [&](GpuTexture& texture, int w, int h) {
        if (texture == 0)
            texture = device.createTexture(w, h, platform::TextureFormat::A8R8G8B8, true);
    };
    make(image.dofTexture, width, height);
    make(image.blurTextureA, width / 4, height / 4);
    make(image.blurTextureB, width / 4, height / 4);
}

bool imageBlur(GraphicsSystem& gs, ChrImage& image, float amount, bool blurOnly)
{
    if (amount >= 1.0f)
        return true;
    amount = unitRange(amount);
    if (!makeImageEffect(gs))
        return false;
    GpuDevice& device = *gs.device;
    TextureRecord* picture = image.currentTexture();
    fillScreenQuad(gs, image.width, image.height);
    ensureEffectTextures(gs, image, image.width, image.height);
    setDepthStates(device, false);
    int quarterW = image.width / 4, quarterH = image.height / 4;
    if (picture != nullptr && image.blurTextureA != 0 && image.blurTextureB != 0 &&
        device.stretchRect(picture->texture, {0, 0, image.width, image.height}, image.blurTextureA,
                           {0, 0, quarterW, quarterH})) {
        setTexture(gs, "ShadeTexture4", image.blurTextureA);
        runPass(gs, "t_EffectBlurH", image.blurTextureB, nullptr);
        setTexture(gs, "ShadeTexture4", image.blurTextureB);
        runPass(gs, "t_EffectBlurV", image.blurTextureA, nullptr);
        TextureRecord *source = nullptr, *destination = nullptr;
        if (!blurOnly && flipToPartner(image, source, destination)) {
            setFloats(gs, "blur_val", &amount, 1);
            setTexture(gs, "ShadeTexture1", source->texture);
            setTexture(gs, "ShadeTexture2", image.blurTextureA);
            setPictureExtent(gs, *source);
            PixelRect area = pictureArea(*destination);
            runPass(gs, "t_EffectMix", destination->texture, &area);
        }
    }
    setDepthStates(device, true);
    bindTarget(gs, nullptr);
    return true;
}

bool imageMono(GraphicsSystem& gs, ChrImage& image, float amount, float red, float green, float blue)
{
    if (amount >= 1.0f)
        return true;
    amount = unitRange(amount);
    if (!makeImageEffect(gs))
        return false;
    fillScreenQuad(gs, image.width, image.height);
    ensureEffectTextures(gs, image, image.width, image.height);
    TextureRecord *source = nullptr, *destination = nullptr;
    if (flipToPartner(image, source, destination)) {
        const float tint[4] = {unitRange(red), unitRange(green), unitRange(blue), 1.0f};
        setFloats(gs, "ef_rgba", tint, 4);
        setFloats(gs, "mono_val", &amount, 1);
        setTexture(gs, "ShadeTexture3", source->texture);
        setPictureExtent(gs, *source);
        PixelRect area = pictureArea(*destination);
        runPass(gs, "t_EffectMono", destination->texture, &area);
    }
    bindTarget(gs, nullptr);
    return true;
}

}  // namespace graphics2d
