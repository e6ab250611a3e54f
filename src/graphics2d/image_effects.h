// Image effects: the blur and the tinted monotone of an image, drawn on the
// card with the image effect. A pass never writes the texture it reads: it
// renders from the image's current texture into its partner and makes the
// partner current. The full-target quad and the blur also serve the
// depth-of-field post-processing.
#pragma once

#include <string_view>

namespace graphics2d {

struct GraphicsSystem;
struct ChrImage;

// The image effect's source text (the device's effect language).
std::string_view imageEffectSource();

// Makes the image effect into gs.imageEffect unless it exists. False when
// there is no device or the effect does not compile.
bool makeImageEffect(GraphicsSystem& gs);

// The full-target quad for a w x h target into gs.screenQuad: its left edge
// lies one pixel (of a target w wide, counted as 2 / (w / 2) in clip space
// with integer division) beyond -1, its top edge likewise above 1; right and
// bottom edges on 1 and -1. Sizes below 2 count as 2.
void fillScreenQuad(GraphicsSystem& gs, int width, int height);
// The quad from -1 to 1 with texture coordinates 0 to 1 into gs.screenQuad.
void fillPlainQuad(GraphicsSystem& gs);

// Makes what the image lacks of its partner texture (w x h), its full-size
// depth-of-field texture and its two quarter-size blur textures (w / 4 x
// h / 4). A texture that cannot be made stays none.
void ensureEffectTextures(GraphicsSystem& gs, ChrImage& image, int width, int height);

// G@CHREFBLUR's work, and the depth-of-field blur with blurOnly: reduces the
// picture to a quarter with point sampling into blurTextureA, runs the two
// blur passes (A -> B -> A), and unless blurOnly mixes the picture (weight
// `amount`) with the enlarged blur into the partner, which becomes current.
// amount >= 1 changes nothing; below 0 (or not a number) it counts as 0.
// An image under 4 pixels wide or high has no blur textures and stays as it
// is. False only when the image effect cannot be made.
bool imageBlur(GraphicsSystem& gs, ChrImage& image, float amount, bool blurOnly);

// G@CHREFMONO's work: c * amount + grey(c) * (r, g, b, 1) * (1 - amount) for
// every pixel c, grey = (red + green + blue) * 0.3333, alpha included, into
// the partner, which becomes current. amount >= 1 changes nothing; below 0
// (or not a number) it counts as 0; r, g, b are clamped to 0..1. False only
// when the image effect cannot be made.
bool imageMono(GraphicsSystem& gs, ChrImage& image, float amount, float red, float green, float blue);

}  // namespace graphics2d
