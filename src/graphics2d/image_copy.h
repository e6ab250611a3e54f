// Drawing images into images: the one copy routine behind the six copy
// commands (mirror, scale, rotation, depth), and clearing an image.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

namespace graphics2d {

struct GraphicsSystem;
struct ChrImage;

enum class CopyVariant {
    Copy,     // G@CHRCOPY: stretched to the destination's rectangle
    CopyF,    // G@CHRCOPYF: at the destination rectangle's top-left, source size
    CopyC,    // G@CHRCOPYC: centred on a point, growing about it
    Copy2,    // G@CHRCOPY2: as Copy, with a depth
    CopyF2,   // G@CHRCOPYF2: as CopyF, with a depth
    CopyC2,   // G@CHRCOPYC2: centred on a point, growing right and down, with a depth
};

struct CopyParams {
    int32_t mirror = 0;  // 0 none, 1 upside down, 2 left-right, 3 both
    float scale = 1.0f;
    float angleDegrees = 0.0f;  // clockwise on the screen
    float z = 0.0f;
    int32_t centreX = 0, centreY = 0;
};

enum class CopyStatus {
    Drawn,
    Skipped,    // the source rectangle lies outside the source image: nothing drawn, no error
    BadMirror,  // mirror outside 0..3: nothing drawn
};

// The four vertices of a copy, in the order top-left, top-right,
// bottom-left, bottom-right. Skipped or BadMirror leave `quad` unspecified.
CopyStatus buildSpriteQuad(CopyVariant variant, const ChrImage& source, const ChrImage& destination,
                           const CopyParams& params, platform::TlVertex (&quad)[4]);

// Draws the source image's rectangle into the destination image with the
// source's colour, blend factors and alpha test; device states are restored
// afterwards, except that texture stage 0 keeps the source's texture.
CopyStatus copyImage(GraphicsSystem& gs, CopyVariant variant, const ChrImage& source, const ChrImage& destination,
                     const CopyParams& params);

// Clears the whole image, or its rectangle (right and bottom exclusive here),
// to ARGB (0, r, g, b) and depth 1.0; mode 0 colour and depth, 1 depth only.
// False for another mode.
bool clearImage(GraphicsSystem& gs, const ChrImage& image, int32_t r, int32_t g, int32_t b, int32_t mode,
                bool rectOnly);

// Clears the soft shadows' targets, when they exist, as every image clear
// does: the shadow map and receiver mask to white with depth 1, the blurred
// mask to its empty value.
void clearShadowTargets(GraphicsSystem& gs);

}  // namespace graphics2d
