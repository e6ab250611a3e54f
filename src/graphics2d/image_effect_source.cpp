// The image effect the player carries: the blur and monotone passes of
// G@CHREFBLUR and G@CHREFMONO, also used for the depth-of-field blur.
#include "graphics2d/image_effects.h"

namespace graphics2d {

namespace {

// Holds the shader text from which the image effect is built: two vertex functions and four
// fragment functions, joined at the end into four techniques of one pass each. The blur techniques
// run H then V over the quarter-size textures, and the mix lays their result under the picture.
// Only the mix and the monotone read the picture itself, so they use pictureUv, while blur
// textures are filled whole and take plain uv. imageBlur and imageMono find techniques, uniforms
// and textures by these names as strings, so a rename must be made in both places. Monotone
// weights alpha too: mono_val 0.25 turns (0.6, 0.3, 0.3, 1) under a white tint into alpha 0.55.
constexpr const char* source = R"(
// Sampler 1 reads the picture and sampler 2 the reduced blur in the mix pass,
// both filtered; sampler 3 reads the picture texel by texel for the monotone;
// sampler 4 reads the blur textures.
#pragma sampler ShadeTextureSampler1 texture=ShadeTexture1 min=linear mag=linear mip=linear addressU=clamp addressV=clamp addressW=clamp
#pragma sampler ShadeTextureSampler2 texture=ShadeTexture2 min=linear mag=linear mip=linear addressU=clamp addressV=clamp addressW=clamp
#pragma sampler ShadeTextureSampler3 texture=ShadeTexture3 min=none mag=none mip=none addressU=clamp addressV=clamp addressW=clamp
#pragma sampler ShadeTextureSampler4 texture=ShadeTexture4 min=point mag=linear mip=linear addressU=clamp addressV=clamp addressW=clamp

uniform sampler2D ShadeTextureSampler1;
uniform sampler2D ShadeTextureSampler2;
uniform sampler2D ShadeTextureSampler3;
uniform sampler2D ShadeTextureSampler4;

uniform float blur_val;  // weight of the unprocessed picture in the mix
uniform float mono_val;  // weight of the unprocessed colour in the monotone
uniform vec4 ef_rgba;    // tint of the monotone picture

// Per-tap texture-coordinate offsets of the horizontal and vertical blur:
// the pixel offsets (-6, 0) .. (6, 0) and (0, -6) .. (0, 6) in texels, once
// someone converts them. The player never does, so every tap reads the
// same place and a blur pass gives its input times the weights' sum.
uniform vec2 TexelKernel[13];
uniform vec2 TexelKernel2[13];

// The part of the picture's texture the picture covers: a loaded picture
// sits in the top-left corner of a texture rounded up to powers of two.
uniform vec2 source_extent = vec2(1.0, 1.0);

// The normal density with standard deviation 2 at -6 .. 6; they add up to 0.998975.
const float BlurWeights[13] = float[13](0.002216, 0.008764, 0.026995, 0.064759, 0.120985, 0.176033, 0.199471,
                                        0.176033, 0.120985, 0.064759, 0.026995, 0.008764, 0.002216);

#ifdef VERTEX_STAGE
in vec3 position;
in vec2 texCoord;
out vec2 uv;
out vec2 pictureUv;

void VS_EffectMix()
{
    gl_Position = vec4(position, 1.0);
    uv = texCoord;
    pictureUv = texCoord * source_extent;
}

void VS_EffectMono()
{
    gl_Position = vec4(position, 1.0);
    uv = texCoord;
    pictureUv = texCoord * source_extent;
}
#endif

#ifdef FRAGMENT_STAGE
in vec2 uv;
in vec2 pictureUv;

vec4 PS_EffectMix()
{
    return texture(ShadeTextureSampler1, pictureUv) * blur_val + texture(ShadeTextureSampler2, uv) * (1.0 - blur_val);
}

vec4 PS_EffectMono()
{
    vec4 c = texture(ShadeTextureSampler3, pictureUv);
    return c * mono_val + ((c.r + c.g + c.b) * 0.3333) * ef_rgba * (1.0 - mono_val);
}

vec4 PS_EffectBlurH()
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 13; ++i)
        sum += texture(ShadeTextureSampler4, uv + TexelKernel[i]) * BlurWeights[i];
    return sum;
}

vec4 PS_EffectBlurV()
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 13; ++i)
        sum += texture(ShadeTextureSampler4, uv + TexelKernel2[i]) * BlurWeights[i];
    return sum;
}
#endif

#pragma technique t_EffectMix
#pragma pass p0 vertex=VS_EffectMix fragment=PS_EffectMix ZEnable=false
#pragma technique t_EffectMono
#pragma pass p0 vertex=VS_EffectMono fragment=PS_EffectMono ZEnable=false
#pragma technique t_EffectBlurH
#pragma pass p0 vertex=VS_EffectMono fragment=PS_EffectBlurH ZEnable=false
#pragma technique t_EffectBlurV
#pragma pass p0 vertex=VS_EffectMono fragment=PS_EffectBlurV ZEnable=false
)";

}  // namespace

// The view is built from a plain pointer, so its length is counted up to the terminating zero on
// each call, and a zero character inside the text would cut it short. The literal lives as long as
// the program, so callers may keep the view without copying. The text begins with the line break
// after the opening parenthesis, so its first line is empty, which shifts any line count by one.
// makeImageEffect asks for it again on every call until an effect has been made.
std::string_view imageEffectSource() { return source; }

}  // namespace graphics2d
