// Images (ChrImage) and the shared textures (TextureRecord) behind them: the
// records, their handles, making, loading, saving and releasing them, and the
// binding of an image as the target of drawing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/gpu_device.h"

namespace platform {
class ProgramPaths;
}

namespace graphics2d {

struct GraphicsSystem;

// A texture shared by images (and later by model materials), counted by its
// owners; it goes when the last one lets go.
struct TextureRecord {
    uint32_t handle = 0;  // its value in the handle table (kind Texture)
    platform::GpuTexture texture = 0;
    std::string sourcePath;  // full path of the file it came from (UTF-8); empty for made textures
    int imageWidth = 0, imageHeight = 0;      // the picture it holds
    int textureWidth = 0, textureHeight = 0;  // its level-0 size, which may be larger
    int bitsPerPixel = 32;
    int refCount = 1;
};

// Left, top, right, bottom; how right and bottom count depends on the user.
struct ImageRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Direct3D blend factor codes (1 = zero .. 15 = inverse blend factor).
constexpr uint32_t blendZero = 1;
constexpr uint32_t blendOne = 2;
constexpr uint32_t blendSrcAlpha = 5;
constexpr uint32_t blendInvSrcAlpha = 6;

struct ChrImage {
    uint32_t handle = 0;
    int width = 0, height = 0;
    uint32_t depthBits = 0;  // informational
    ImageRect srcRect;       // right and bottom inclusive
    uint32_t modulate = 0xFFFFFFFF;  // ARGB the picture is multiplied with when drawn
    bool alphaTest = false;          // pixels with alpha 0 are not written when drawn
    TextureRecord* textures[2] = {}; // the picture and, once an effect ran, its partner
    platform::GpuDepthSurface depthSurface = 0;
    int current = 0;                 // which of `textures` holds the picture
    platform::GpuTexture dofTexture = 0, blurTextureA = 0, blurTextureB = 0;
    uint32_t srcBlend = blendSrcAlpha, dstBlend = blendInvSrcAlpha;

    TextureRecord* currentTexture() const { return textures[current & 1]; }
};

// The image a handle names, or null when it names no live image.
ChrImage* findChrImage(const GraphicsSystem& gs, uint32_t handle);

// A new 32-bit render-target texture of w x h with one reference; null when
// the device cannot make it.
TextureRecord* makeRenderTexture(GraphicsSystem& gs, int width, int height);
// Drops one reference; the last one releases the texture and the record.
void releaseTextureRef(GraphicsSystem& gs, TextureRecord* record);
// A 16-bit depth surface; 0 when it cannot be made.
platform::GpuDepthSurface makeDepthSurface(GraphicsSystem& gs, int width, int height);

// Reads an image file (name as the program gives it, Shift-JIS, resolved by
// `paths`; without them taken as it is), decrypts it with `key` (empty =
// plain), turns the colour key transparent and uploads it into a texture whose
// size is rounded up to powers of two. Null when the file is missing or
// unreadable, not an image, wrongly decrypted or too large.
TextureRecord* loadTextureFile(GraphicsSystem& gs, platform::ProgramPaths* paths, std::string_view nameSjis,
                               std::string_view key);

// A new image record of w x h with the start values and a handle, at the head
// of the image list; it holds no texture yet. Null when no handle is left.
ChrImage* newChrImage(GraphicsSystem& gs, int width, int height);

// Makes the image the target of drawing: its current texture with its depth
// surface; null binds the screen image with the device's own depth surface.
void bindTarget(GraphicsSystem& gs, const ChrImage* image);

enum class ImageStatus { Done, NotFound, DeviceFailed, BadArguments, NoRecord };

// G@CHRLOAD's work: NotFound (the file), DeviceFailed (no texture or depth
// surface), NoRecord (no handle left).
ImageStatus loadChrImage(GraphicsSystem& gs, platform::ProgramPaths* paths, std::string_view nameSjis,
                         std::string_view key, ChrImage*& out);
// G@CHRMAKE's work: a w x h image, cleared transparent or opaque black.
ImageStatus makeChrImage(GraphicsSystem& gs, int width, int height, bool transparent, ChrImage*& out);
// G@CHRSAVE's work: BadArguments for a format outside 0..8 or one that cannot
// be written; a file that cannot be created is not an error.
ImageStatus saveChrImage(GraphicsSystem& gs, platform::ProgramPaths* paths, const ChrImage& image,
                         std::string_view nameSjis, std::string_view key, int format);
// Removes the image and everything it owns; its handle is refused from then on.
void releaseChrImage(GraphicsSystem& gs, ChrImage* image);

// G@CHRSETBLEND: program factor values -1..14; false for a value out of range
// (the source factor may already have changed then).
bool setImageBlend(ChrImage& image, int32_t source, int32_t destination);
// An 8-bit channel from a program value, clamped to 0..255.
uint32_t clampChannel(int32_t value);

// The image's own area (width x height) of its current texture, as 0xAARRGGBB
// words, rows top first. False when the image has no texture.
bool readImagePixels(GraphicsSystem& gs, const ChrImage& image, std::vector<uint32_t>& argb);

// Releases every image, then every texture left, whatever their counts.
void releaseAllImages(GraphicsSystem& gs);

}  // namespace graphics2d
