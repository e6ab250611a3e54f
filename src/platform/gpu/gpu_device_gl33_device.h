// The OpenGL 3.3 device's private parts, shared by its source files:
// resource records, the GL state cache and the device class. Only
// gpu_device_gl33*.cpp include this.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/presentation.h"

namespace platform::gl33 {

// Quads gathered into one draw at most; indices stay 16-bit.
constexpr int maxBatchQuads = 4096;
// Textures are refused beyond this side, as the cards programs were written
// for refused them, before a software rasteriser tries to find gigabytes.
constexpr int maxTextureSide = 8192;

struct TextureObject {
    GLuint name = 0;
    int width = 0, height = 0;
    TextureFormat format = TextureFormat::A8R8G8B8;
    bool renderTarget = false;
    GLuint multisample = 0;  // the back buffer's multisampled colour, resolved into `name` on present
};

struct DepthObject {
    GLuint renderbuffer = 0;
    int width = 0, height = 0;
};

// The GL state last sent, so that unchanged state costs nothing.
struct GlCache {
    bool valid = false;
    RenderState render;
    GLuint sampler = 0;
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int targetWidth = 0, targetHeight = 0;
    uint32_t programKey = ~0u;
};

// One linked program per combination of stage operations, alpha test and
// texture presence, with the uniform values it was last given.
struct ProgramVariant {
    GLuint program = 0;
    GLint targetSizeAt = -1, alphaRefAt = -1;
    int targetWidth = 0, targetHeight = 0;
    float alphaRef = -1.0f;
};

// A numeric uniform or a texture of an effect, with the value it holds
// between passes (uploaded by every pass that uses it).
struct EffectParameter {
    std::string name;
    GLenum type = 0;     // GL_FLOAT .. GL_FLOAT_VEC4, GL_FLOAT_MAT4; 0 for a texture parameter
    int components = 0;  // floats per element
    int elements = 1;
    std::vector<float> values;  // matrices row by row
    GpuTexture texture = 0;
    uint64_t version = 1;  // grows whenever the values change
};

// A sampler2D uniform, the texture parameter feeding it and how it samples;
// sampler i always sits on texture unit i.
struct EffectSampler {
    std::string name;
    int textureParameter = -1;
    SamplerState state;
};

struct EffectPass {
    std::string name;
    std::string vertexFunction, fragmentFunction;
    GLuint program = 0;
    std::vector<std::pair<int, GLint>> uniforms;  // parameter index, location
    // The version of each of `uniforms` the pass's program holds, so that
    // mesh draws send only what changed (0 = not sent yet).
    std::vector<uint64_t> sentVersions;
    std::vector<int> samplers;                    // indexes of the samplers the pass reads
    GLint pixelOffsetAt = -1, alphaFuncAt = -1, alphaRefAt = -1;
    // Render states the pass sets; the others stay as the device holds them.
    std::optional<bool> zEnable, zWriteEnable, alphaBlendEnable;
    std::optional<CullMode> cullMode;
};

// A mesh on the card: its vertex array with the buffers it reads.
struct MeshObject {
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    int indexCount = 0;
};

struct EffectTechnique {
    std::string name;
    std::vector<EffectPass> passes;
};

struct EffectObject {
    std::vector<EffectTechnique> techniques;
    std::vector<EffectParameter> parameters;
    std::vector<EffectSampler> samplers;
};

class Gl33Device final : public GpuDevice {
public:
    ~Gl33Device() override;
    bool create(SDL_Window* window, const PresentParams& params, const Presentation& presentation);

    GpuTexture createTexture(int width, int height, TextureFormat format, bool renderTarget) override;
    void releaseTexture(GpuTexture texture) override;
    bool writeTexture(GpuTexture texture, const PixelRect& rect, const void* pixels, int pitch) override;
    bool readTexture(GpuTexture texture, const PixelRect& rect, std::vector<uint32_t>& argb) override;
    GpuDepthSurface createDepthSurface(int width, int height) override;
    void releaseDepthSurface(GpuDepthSurface depth) override;

    GpuTexture backBuffer() const override { return backBuffer_; }
    GpuDepthSurface autoDepthSurface() const override { return autoDepth_; }
    bool setRenderTarget(GpuTexture colour, GpuDepthSurface depth) override;
    bool clear(uint32_t flags, const PixelRect* rect, uint32_t argb, float depth, uint32_t stencil) override;

    const DeviceState& state() const override { return state_; }
    void setState(const DeviceState& state) override { state_ = state; }
    void setTexture(GpuTexture texture) override { texture_ = texture; }
    GpuTexture texture() const override { return texture_; }

    void drawQuads(const TlVertex* vertices, int quadCount) override;

    GpuEffect createEffect(std::string_view source, std::string& log) override;
    void releaseEffect(GpuEffect effect) override;
    int findTechnique(GpuEffect effect, std::string_view name) const override;
    int findParameter(GpuEffect effect, std::string_view name) const override;
    int passCount(GpuEffect effect, int technique) const override;
    bool setEffectFloats(GpuEffect effect, int parameter, const float* values, int count) override;
    bool setEffectTexture(GpuEffect effect, int parameter, GpuTexture texture) override;
    bool drawEffectQuad(GpuEffect effect, int technique, int pass, const QuadVertex (&quad)[4],
                        const PixelRect* viewport) override;
    bool stretchRect(GpuTexture source, const PixelRect& from, GpuTexture target, const PixelRect& to) override;
    GpuMesh createMesh(const MeshVertex* vertices, int vertexCount, const uint32_t* indices,
                       int indexCount) override;
    void releaseMesh(GpuMesh mesh) override;
    bool drawEffectMesh(GpuEffect effect, int technique, int pass, GpuMesh mesh, FillMode fill,
                        const PixelRect* viewport, const MeshRange* range) override;

    bool present() override;
    void waitForFrameRateCap();
    const PresentParams& presentParams() const override { return params_; }
    bool readPresented(int& width, int& height, std::vector<uint8_t>& rgba) override;

private:
    bool makePipeline();
    ProgramVariant* programFor(uint32_t key);
    bool makeBackBuffer();
    GpuTexture addTexture(const TextureObject& object);
    GLuint framebufferFor(GpuTexture colour, GpuDepthSurface depth);
    GLuint readFramebufferFor(GLuint textureName);
    void forgetFramebuffers(GpuTexture colour, GpuDepthSurface depth);
    void bindTarget(GpuTexture colour, GpuDepthSurface depth);
    // False when no program can draw with these states.
    bool applyState(const DeviceState& state, bool hasTexture);
    void applyRenderState(const RenderState& render);
    GLuint samplerFor(const SamplerState& sampler);
    GLuint sourceTextureFor(GpuTexture texture, GpuTexture target);
    void flush();
    // After drawing with programs and bindings of its own, the next ordinary
    // draw sends all of its state again.
    void forgetGlState();
    bool linkEffectPass(EffectObject& effect, EffectPass& pass, const std::string& source,
                        std::map<std::string, GLuint>& vertexShaders, std::string& log);
    bool collectEffectUniforms(EffectObject& effect, EffectPass& pass, std::string& log);
    GLuint stretchProgram();
    // Binds the target, the pass's states, uniforms and samplers and the GL
    // viewport for an effect draw; false when nothing can be drawn.
    bool beginEffectDraw(EffectObject& effect, EffectPass& pass, const PixelRect* viewport);

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    PresentParams params_;
    Presentation presentation_;
    uint64_t lastPresentTicks_ = 0;  // the performance counter at the last present, for the frame-rate cap
    GLuint vertexShader_ = 0, vertexArray_ = 0, vertexBuffer_ = 0, indexBuffer_ = 0;
    std::unordered_map<uint32_t, ProgramVariant> programs_;
    ProgramVariant* program_ = nullptr;  // in use; null when its variant could not be linked

    std::unordered_map<GpuTexture, TextureObject> textures_;
    std::unordered_map<GpuDepthSurface, DepthObject> depths_;
    uint32_t nextId_ = 1;
    std::map<std::pair<GpuTexture, GpuDepthSurface>, GLuint> framebuffers_;
    std::map<SamplerState, GLuint, bool (*)(const SamplerState&, const SamplerState&)> samplers_{
        [](const SamplerState& a, const SamplerState& b) { return std::memcmp(&a, &b, sizeof a) < 0; }};
    GLuint scratchTexture_ = 0, scratchFramebuffer_ = 0, readFramebuffer_ = 0;
    int scratchWidth_ = 0, scratchHeight_ = 0;

    std::unordered_map<GpuEffect, EffectObject> effects_;
    std::unordered_map<GpuMesh, MeshObject> meshes_;
    GLuint quadArray_ = 0, quadBuffer_ = 0;      // the effect quads' vertex layout
    GLuint stretchProgram_ = 0, emptyArray_ = 0;  // stretchRect draws without vertex data

    GpuTexture backBuffer_ = 0;
    GpuDepthSurface autoDepth_ = 0;
    GLuint backBufferMultisampleFbo_ = 0, backBufferMultisampleDepth_ = 0;

    // What the program asked for...
    DeviceState state_;
    GpuTexture texture_ = 0;
    GpuTexture targetColour_ = 0;
    GpuDepthSurface targetDepth_ = 0;
    // ...and the quads waiting to be drawn with the state they were given with.
    std::vector<TlVertex> pending_;
    DeviceState pendingState_;
    GpuTexture pendingTexture_ = 0;
    GpuTexture pendingColour_ = 0;
    GpuDepthSurface pendingDepth_ = 0;
    GlCache gl_;
};

// Reads the directive lines of an effect text into `effect` (techniques,
// passes, samplers and their texture parameters) and gives the text with
// those lines left blank, so that the compiler's line numbers still match.
// Empty, or what is wrong with the text.
std::string parseEffectText(EffectObject& effect, std::string_view source, std::string& glsl);
// Index of a parameter by name; -1 when there is none.
int findEffectParameter(const EffectObject& effect, std::string_view name);

// Which program variant draws with these states (stage operations, alpha
// test, whether a texture is bound).
uint32_t programKey(const DeviceState& state, bool hasTexture);

// Compiles one shader stage; 0 (and the log on standard error) on failure.
GLuint compileShader(GLenum kind, const char* source);

}  // namespace platform::gl33
