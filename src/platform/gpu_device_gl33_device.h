// The OpenGL 3.3 device's private parts, shared by its source files:
// resource records, the GL state cache and the device class. Only
// gpu_device_gl33*.cpp include this.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gpu_device.h"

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

class Gl33Device final : public GpuDevice {
public:
    ~Gl33Device() override;
    bool create(SDL_Window* window, const PresentParams& params);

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

    bool present() override;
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
    GLuint samplerFor(const SamplerState& sampler);
    GLuint sourceTextureFor(GpuTexture texture);
    void flush();

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    PresentParams params_;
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

// Which program variant draws with these states (stage operations, alpha
// test, whether a texture is bound).
uint32_t programKey(const DeviceState& state, bool hasTexture);

// Compiles one shader stage; 0 (and the log on standard error) on failure.
GLuint compileShader(GLenum kind, const char* source);

}  // namespace platform::gl33
