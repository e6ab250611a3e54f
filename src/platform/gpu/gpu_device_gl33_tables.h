// How the device's Direct3D 9 states map onto OpenGL 3.3 core: one row per
// value, and the shaders that stand in for the fixed-function pipeline.
// Private to gpu_device_gl33.cpp.
#pragma once

#include <epoxy/gl.h>

#include "platform/gpu/gpu_device.h"

namespace platform::gl33 {

// Indexed by BlendFactor's code (index 0 unused).
constexpr GLenum blendFactors[16] = {
    GL_ONE,                       // (no code 0)
    GL_ZERO,                      // Zero
    GL_ONE,                       // One
    GL_SRC_COLOR,                 // SrcColor
    GL_ONE_MINUS_SRC_COLOR,       // InvSrcColor
    GL_SRC_ALPHA,                 // SrcAlpha
    GL_ONE_MINUS_SRC_ALPHA,       // InvSrcAlpha
    GL_DST_ALPHA,                 // DestAlpha
    GL_ONE_MINUS_DST_ALPHA,       // InvDestAlpha
    GL_DST_COLOR,                 // DestColor
    GL_ONE_MINUS_DST_COLOR,       // InvDestColor
    GL_SRC_ALPHA_SATURATE,        // SrcAlphaSat: min(As, 1 - Ad) for colour, 1 for alpha
    GL_SRC_ALPHA,                 // BothSrcAlpha (its destination half is resolved in blendPair)
    GL_ONE_MINUS_SRC_ALPHA,       // BothInvSrcAlpha (likewise)
    GL_CONSTANT_COLOR,            // BlendFactor: RenderState::blendFactor
    GL_ONE_MINUS_CONSTANT_COLOR,  // InvBlendFactor
};

struct BlendPair {
    GLenum src, dst;
};

// The two "both" factors set the source and the destination together: as the
// source factor they override whatever the destination factor says. Given as
// the destination factor they stand for their second half.
constexpr BlendPair blendPair(BlendFactor src, BlendFactor dst)
{
    if (src == BlendFactor::BothSrcAlpha)
        return {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    if (src == BlendFactor::BothInvSrcAlpha)
        return {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA};
    GLenum d = blendFactors[uint8_t(dst) & 15];
    if (dst == BlendFactor::BothSrcAlpha)
        d = GL_ONE_MINUS_SRC_ALPHA;
    else if (dst == BlendFactor::BothInvSrcAlpha)
        d = GL_SRC_ALPHA;
    return {blendFactors[uint8_t(src) & 15], d};
}

// Indexed by CompareFunc's code (index 0 unused).
constexpr GLenum compareFuncs[9] = {
    GL_ALWAYS,    // (no code 0)
    GL_NEVER,     // Never
    GL_LESS,      // Less
    GL_EQUAL,     // Equal
    GL_LEQUAL,    // LessEqual
    GL_GREATER,   // Greater
    GL_NOTEQUAL,  // NotEqual
    GL_GEQUAL,    // GreaterEqual
    GL_ALWAYS,    // Always
};

// Targets are stored with their top row first and drawn without a flip, so a
// triangle that turns clockwise on the target has a positive area in GL's
// window coordinates: GL calls it counter-clockwise, and front-facing.
// Indexed by CullMode's code (index 0 unused); GL_NONE = no culling.
constexpr GLenum cullFaces[4] = {
    GL_NONE,   // (no code 0)
    GL_NONE,   // None
    GL_FRONT,  // Clockwise on the target = GL's counter-clockwise front faces
    GL_BACK,   // CounterClockwise on the target = GL's back faces
};

// Filters without mipmaps; indexed by TextureFilter's code. None acts as Point.
constexpr GLenum plainFilters[3] = {
    GL_NEAREST,  // None
    GL_NEAREST,  // Point
    GL_LINEAR,   // Linear
};

// Minification filters by [min filter][mip filter].
constexpr GLenum minFilters[3][3] = {
    {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},  // min None (as Point)
    {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},  // min Point
    {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR},     // min Linear
};

// Indexed by TextureAddress's code (index 0 unused).
constexpr GLenum addressModes[6] = {
    GL_REPEAT,                  // (no code 0)
    GL_REPEAT,                  // Wrap
    GL_MIRRORED_REPEAT,         // Mirror
    GL_CLAMP_TO_EDGE,           // Clamp
    GL_CLAMP_TO_BORDER,         // Border (border colour transparent black)
    GL_MIRROR_CLAMP_TO_EDGE,    // MirrorOnce
};

// The fixed-function stand-in for pre-transformed vertices. Direct3D puts
// pixel centres on integer coordinates, GL half a pixel further on: the
// position moves by +0.5 before it is mapped onto the target. Targets keep
// their top row first, so y is not flipped. w = 1 / rhw keeps colours and
// texture coordinates perspective-correct as the original pipeline has them,
// while z stays the depth value as given.
constexpr const char* vertexShader = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec2 texCoord;
uniform vec2 targetSize;
out vec4 colour;
out vec2 uv;
void main()
{
    float w = position.w > 0.0 ? 1.0 / position.w : 1.0;
    vec2 ndc = (position.xy + 0.5) * 2.0 / targetSize - 1.0;
    gl_Position = vec4(ndc * w, (position.z * 2.0 - 1.0) * w, w);
    colour = diffuse;
    uv = texCoord;
}
)";

// Stage 0 of the texture stages (argument 1 the texture, argument 2 the
// diffuse colour) and the alpha test against a reference of 0..255. Each
// combination of operations, compare function and texture presence is its
// own program: the defines put in front of this text make the choices
// constants, so a program does only its own work per pixel.
constexpr const char* fragmentShaderBody = R"(
in vec4 colour;
in vec2 uv;
uniform sampler2D image;
uniform float alphaRef;
out vec4 fragment;

vec4 stage(int op, vec4 arg1, vec4 arg2)
{
    if (op == 2) return arg1;         // SelectArg1
    if (op == 4) return arg1 * arg2;  // Modulate
    return arg2;                      // SelectArg2, and Disable passes the diffuse colour on
}

// Alpha on the 0..255 scale of the reference, unrounded: alpha made smaller
// by the image's colour compares as the smaller value it is, while alpha read
// from an 8-bit texel equals its 8-bit value.
bool passes(float a)
{
    float d = a * 255.0 - alphaRef;
    bool equal = abs(d) < 1.0 / 512.0;
    if (ALPHA_FUNC == 1) return false;
    if (ALPHA_FUNC == 2) return d < 0.0 && !equal;
    if (ALPHA_FUNC == 3) return equal;
    if (ALPHA_FUNC == 4) return d < 0.0 || equal;
    if (ALPHA_FUNC == 5) return d > 0.0 && !equal;
    if (ALPHA_FUNC == 6) return !equal;
    if (ALPHA_FUNC == 7) return d > 0.0 || equal;
    return true;
}

void main()
{
    vec4 t = HAS_TEXTURE != 0 ? texture(image, uv) : vec4(1.0);
    vec4 result = vec4(stage(COLOR_OP, t, colour).rgb, stage(ALPHA_OP, t, colour).a);
    if (ALPHA_FUNC != 8 && !passes(result.a))
        discard;
    fragment = result;
}
)";

}  // namespace platform::gl33
