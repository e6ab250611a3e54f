// The graphics device: the Direct3D 9 model the graphics code is written
// against, on whatever the host has. Render-target textures (whose level-0
// surface is what gets drawn into), depth surfaces, one bound target, clears,
// the fixed-function states the player uses, and pre-transformed quads.
//
// Conventions are Direct3D 9's: every render target has its origin at the top
// left, pixel centres lie on integer coordinates (pixel (0, 0) covers -0.5 ..
// 0.5), the top-left fill rule applies, and texture coordinate (0, 0) is the
// top-left corner of the texture. A 1:1 copy with point sampling is exact.
// Values of the enums are the Direct3D 9 codes, so codes programs pass map
// straight onto them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Resources are named by small ids; 0 names nothing. Calls with an id that
// names nothing (never made, or released) do nothing.
using GpuTexture = uint32_t;
using GpuDepthSurface = uint32_t;
using GpuEffect = uint32_t;
using GpuMesh = uint32_t;

enum class TextureFormat : uint8_t {
    A8R8G8B8,  // 32-bit colour with alpha; bytes B, G, R, A in memory
    A8,        // alpha only (glyph coverage); samples as (0, 0, 0, a)
};

enum class BlendFactor : uint8_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BothSrcAlpha = 12,     // as the source factor: source alpha, and the destination takes its inverse
    BothInvSrcAlpha = 13,  // as the source factor: inverse source alpha, and the destination takes source alpha
    BlendFactor = 14,      // the constant RenderState::blendFactor
    InvBlendFactor = 15,
};

enum class CompareFunc : uint8_t {
    Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7, Always = 8,
};

// Which winding is culled, as seen on the target (y pointing down).
enum class CullMode : uint8_t { None = 1, Clockwise = 2, CounterClockwise = 3 };

enum class TextureFilter : uint8_t { None = 0, Point = 1, Linear = 2 };
enum class TextureAddress : uint8_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

// Texture stage 0 operations; argument 1 is the texture, argument 2 the
// vertex's diffuse colour (the stage's default arguments).
enum class StageOp : uint8_t { Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4 };

// Device states, with Direct3D 9's start values.
struct RenderState {
    bool alphaBlendEnable = false;
    BlendFactor srcBlend = BlendFactor::One;
    BlendFactor destBlend = BlendFactor::Zero;
    uint32_t blendFactor = 0xFFFFFFFF;  // ARGB
    bool alphaTestEnable = false;
    CompareFunc alphaFunc = CompareFunc::Always;
    uint8_t alphaRef = 0;
    bool zEnable = true;
    bool zWriteEnable = true;
    CompareFunc zFunc = CompareFunc::LessEqual;
    CullMode cullMode = CullMode::CounterClockwise;
    bool ditherEnable = false;  // kept for programs' sake; 8-bit targets are not dithered
    bool operator==(const RenderState&) const = default;
};

struct StageState {
    StageOp colorOp = StageOp::Modulate;
    StageOp alphaOp = StageOp::SelectArg1;
    bool operator==(const StageState&) const = default;
};

struct SamplerState {
    TextureFilter minFilter = TextureFilter::Point;
    TextureFilter magFilter = TextureFilter::Point;
    TextureFilter mipFilter = TextureFilter::None;
    TextureAddress addressU = TextureAddress::Wrap;
    TextureAddress addressV = TextureAddress::Wrap;
    bool operator==(const SamplerState&) const = default;
};

struct DeviceState {
    RenderState render;
    StageState stage0;
    SamplerState sampler0;
    bool operator==(const DeviceState&) const = default;
};

// A pre-transformed vertex (XYZRHW | DIFFUSE | TEX1, 28 bytes): x, y in
// target pixels, z the depth value 0..1, rhw 1 / w.
struct TlVertex {
    float x, y, z, rhw;
    uint32_t diffuse;  // ARGB
    float u, v;
};
static_assert(sizeof(TlVertex) == 28);

// A rectangle of a target in pixels, right and bottom exclusive.
struct PixelRect {
    int32_t left, top, right, bottom;
};

// A vertex of the clip-space quads effect passes draw (20 bytes): x, y, z in
// Direct3D clip space (x right and y up from -1 to 1 across the target, z 0..1)
// and the texture coordinate.
struct QuadVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 20);

// A vertex of the scene's meshes (52 bytes) as effect passes read it:
// `position`, `normal`, `colour` (vec4 from the ARGB word), `texCoord`,
// `blendWeights` (vec3) and `blendIndices` (vec4 of the four bytes, lowest first).
struct MeshVertex {
    float position[3];
    float normal[3];
    uint32_t colour;  // ARGB
    float texCoord[2];
    float blendWeights[3];
    uint32_t blendIndices;
};
static_assert(sizeof(MeshVertex) == 52);

// Part of a mesh's triangle list, drawn on its own (a subset of the mesh).
struct MeshRange {
    int firstTriangle = 0;
    int triangleCount = 0;
};

// How triangles are filled; Direct3D 9's codes.
enum class FillMode : uint8_t { Point = 1, Wireframe = 2, Solid = 3 };

enum ClearFlags : uint32_t { clearTarget = 1, clearZBuffer = 2, clearStencil = 4 };

struct PresentParams {
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    // Samples per back-buffer pixel wanted: the largest of 4, 2 and 0 (none)
    // that the host supports and is not above this is used.
    int multisampleCount = 0;
};

class GpuDevice {
public:
    virtual ~GpuDevice() = default;

    // --- Resources ---
    // A texture with one level; renderTarget makes level 0 drawable. Sizes are
    // kept as asked (no rounding). 0 when it cannot be made.
    virtual GpuTexture createTexture(int width, int height, TextureFormat format, bool renderTarget) = 0;
    virtual void releaseTexture(GpuTexture texture) = 0;
    // Replaces a rectangle of level 0 with `pixels` (rows top first, `pitch`
    // bytes apart, in the texture's format). False for a bad rectangle.
    virtual bool writeTexture(GpuTexture texture, const PixelRect& rect, const void* pixels, int pitch) = 0;
    // Reads a rectangle of level 0 as A8R8G8B8 (0xAARRGGBB words, rows top first).
    virtual bool readTexture(GpuTexture texture, const PixelRect& rect, std::vector<uint32_t>& argb) = 0;
    // A 16-bit depth surface; 0 when it cannot be made.
    virtual GpuDepthSurface createDepthSurface(int width, int height) = 0;
    virtual void releaseDepthSurface(GpuDepthSurface depth) = 0;

    // --- Targets ---
    // The back buffer, usable as render target 0 (not as a texture).
    virtual GpuTexture backBuffer() const = 0;
    // The depth surface made with the back buffer, of its size.
    virtual GpuDepthSurface autoDepthSurface() const = 0;
    // Render target 0 and the depth surface (0 = none). A target that is not a
    // render target leaves the binding unchanged and returns false.
    virtual bool setRenderTarget(GpuTexture colour, GpuDepthSurface depth) = 0;
    // Clears the bound target, or only `rect` (clipped to it) when given.
    // Asking for depth or stencil with no depth surface bound clears nothing
    // and returns false, as Direct3D refuses such a clear.
    virtual bool clear(uint32_t flags, const PixelRect* rect, uint32_t argb, float depth, uint32_t stencil) = 0;

    // --- States ---
    virtual const DeviceState& state() const = 0;
    virtual void setState(const DeviceState& state) = 0;
    virtual void setTexture(GpuTexture texture) = 0;  // stage 0; 0 = none (the stage reads white)
    virtual GpuTexture texture() const = 0;

    // --- Drawing ---
    // Draws `quadCount` quads, four vertices each in the order top-left,
    // top-right, bottom-left, bottom-right (a two-triangle strip), with the
    // current target, states and texture. Draws may be gathered and sent
    // together; their order and results are as if each were drawn at once.
    virtual void drawQuads(const TlVertex* vertices, int quadCount) = 0;

    // --- Effects ---
    // An effect is GLSL 3.30 core text (without the #version line) holding
    // the functions of its passes, with directive lines that declare its
    // samplers, techniques and passes:
    //   #pragma sampler NAME texture=PARAM min=F mag=F mip=F addressU=A addressV=A addressW=A
    //   #pragma technique NAME
    //   #pragma pass NAME vertex=FUNCTION fragment=FUNCTION [ZEnable=B] [ZWriteEnable=B] [AlphaBlendEnable=B]
    // F is none, point or linear; A wrap, mirror, clamp, border or mirroronce;
    // B true or false. A pass belongs to the technique above it. NAME of a
    // sampler is a sampler2D uniform of the text, PARAM the texture parameter
    // that feeds it. The text is compiled once per stage with VERTEX_STAGE or
    // FRAGMENT_STAGE defined; the vertex function reads the inputs `position`
    // (vec3) and `texCoord` (vec2) of the quad's vertices and writes
    // gl_Position in clip space as above, and the fragment function returns
    // the colour. Names starting with "vx" are the device's own.
    // Parameters are the uniforms the passes use (float, vec2..vec4, mat4 and
    // arrays of them), found by name, starting with the values the text gives
    // them, plus the texture parameters. 0 and the compiler's messages in
    // `log` when the text does not compile, link or parse.
    virtual GpuEffect createEffect(std::string_view source, std::string& log) = 0;
    virtual void releaseEffect(GpuEffect effect) = 0;
    // Index of a technique or parameter by name; -1 when there is none.
    virtual int findTechnique(GpuEffect effect, std::string_view name) const = 0;
    virtual int findParameter(GpuEffect effect, std::string_view name) const = 0;
    virtual int passCount(GpuEffect effect, int technique) const = 0;
    // Sets the first `count` floats of a numeric parameter (an array's
    // elements one after the other; a matrix row by row as Direct3D keeps it,
    // so that `v * m` in the text is Direct3D's row-vector product). False
    // for a texture parameter, a bad index or too many values.
    virtual bool setEffectFloats(GpuEffect effect, int parameter, const float* values, int count) = 0;
    // The texture a texture parameter feeds its sampler with (0 = none, which
    // reads opaque black). False for a parameter that is not a texture.
    virtual bool setEffectTexture(GpuEffect effect, int parameter, GpuTexture texture) = 0;
    // Draws the quad (top-left, top-right, bottom-left, bottom-right, a
    // two-triangle strip) into the bound target with one pass of a technique,
    // now, with the parameters as they are. Clip space covers `viewport` of
    // the target (null: all of it) with Direct3D's pixel centres: x = -1 is
    // the centre of the viewport's first column, y = 1 of its first row. The
    // device's states apply as they are, except those the pass sets; the
    // device's states are unchanged afterwards. False for a bad effect,
    // technique or pass.
    virtual bool drawEffectQuad(GpuEffect effect, int technique, int pass, const QuadVertex (&quad)[4],
                                const PixelRect* viewport) = 0;
    // An indexed triangle list (three indices per triangle) kept on the card;
    // 0 when it cannot be made or an index lies outside the vertices.
    virtual GpuMesh createMesh(const MeshVertex* vertices, int vertexCount, const uint32_t* indices,
                               int indexCount) = 0;
    virtual void releaseMesh(GpuMesh mesh) = 0;
    // Draws a mesh into the bound target with one pass of a technique, as
    // drawEffectQuad does (the same clip space over `viewport`, the device's
    // states except those the pass sets), its triangles filled as `fill`
    // says, all of them or only those of `range` (null: all). The vertex
    // function reads the MeshVertex inputs. False for a bad effect,
    // technique, pass or mesh, or a range outside the mesh.
    virtual bool drawEffectMesh(GpuEffect effect, int technique, int pass, GpuMesh mesh, FillMode fill,
                                const PixelRect* viewport, const MeshRange* range) = 0;
    // Copies a rectangle of one texture onto a rectangle of a render-target
    // texture with point sampling, stretching it: target pixel i takes source
    // texel left + floor((i + 0.5) * source width / target width), rows alike.
    // States and the bound target are untouched. False for rectangles that are
    // empty or outside their textures, the same texture on both sides, the
    // back buffer on either side, or a target that is not a render target.
    virtual bool stretchRect(GpuTexture source, const PixelRect& from, GpuTexture target, const PixelRect& to) = 0;

    // --- Presentation ---
    // Shows the back buffer in the window, scaled to the window's drawing
    // area. False when the frame could not be shown.
    virtual bool present() = 0;
    virtual const PresentParams& presentParams() const = 0;
    // The back buffer as it was last presented: 8-bit RGBA, rows top first,
    // alpha 255 (the window shows no transparency).
    virtual bool readPresented(int& width, int& height, std::vector<uint8_t>& rgba) = 0;
};

// Devices are made by the window they draw into: Window::createGpuDevice.

}  // namespace platform
