/*
 * Draws batches of textured, pre-transformed quads through OpenGL 3.3 into an offscreen back
 * buffer, then copies that buffer into the SDL window. Creation builds the context, the shared
 * vertex pipeline and the back buffer, in that order. Draw calls only collect vertices along with
 * the state, texture and target they were issued under; flush binds the target, picks the source
 * texture, applies the state and draws. Clearing, presenting and reading back flush first, so
 * queued quads keep their place in the order. What GL was last told is remembered in gl_, and code
 * that changes a binding without recording it must mark that record stale.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/gpu/gpu_device_gl33_device.h"
#include "platform/gpu/gpu_device_gl33_tables.h"
#include "platform/gpu/gpu_device_sdl2.h"

namespace platform {

namespace gl33 {

// --- Creation ---

bool Gl33Device::create(SDL_Window* window, const PresentParams& params, const Presentation& presentation)
{
    // The window is borrowed: the destructor makes it current again, so it has to outlive the
    // device.
    window_ = window;
    presentation_ = presentation;
    // SDL reads these attributes while creating a context, so they have to be set before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    context_ = SDL_GL_CreateContext(window);
    if (context_ == nullptr) {
        std::fprintf(stderr, "vindara: no OpenGL 3.3 context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(window, context_);
    // Frames are shown as soon as they are ready unless the user asked to
    // wait for the display.
    SDL_GL_SetSwapInterval(presentation.vsync ? 1 : 0);
    // Has to come before makeBackBuffer, which takes the size from params_ and writes the sample
    // count really used back into it.
    params_ = params;
    // The order matters: programFor links against the vertex shader that makePipeline compiles.
    // Building the default textured program here makes a driver that cannot compile the shaders
    // fail at creation and not at the first draw.
    if (!makePipeline() || !makeBackBuffer() || programFor(programKey(DeviceState{}, true)) == nullptr)
        return false;
    targetColour_ = backBuffer_;
    targetDepth_ = autoDepth_;
    return glGetError() == GL_NO_ERROR;
}

// Returns 0 after printing the driver's log when compilation fails; otherwise the caller owns the
// shader and has to delete it. Logs longer than the buffer are cut short.
GLuint compileShader(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "vindara: shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The vertex side shared by every program: the vertex shader, the vertex
// layout and the index buffer of the quads.
bool Gl33Device::makePipeline()
{
    vertexShader_ = compileShader(GL_VERTEX_SHADER, vertexShader);
    if (vertexShader_ == 0)
        return false;
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glGenBuffers(1, &vertexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // The offsets follow TlVertex: four position floats fill bytes 0-15, the packed colour bytes
    // 16-19 and the texture coordinates start at 20. GL_BGRA lets a little-endian 0xAARRGGBB value
    // arrive in the shader as r, g, b, a, and it requires normalised unsigned bytes. A change to
    // TlVertex has to be matched here.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TlVertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TlVertex), reinterpret_cast<void*>(16));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TlVertex), reinterpret_cast<void*>(20));
    for (GLuint i = 0; i < 3; ++i)
        glEnableVertexAttribArray(i);
    // Each quad is the strip 0-1-2, 1-3-2: the same two triangles as two
    // separate ones, so quads of one batch need no joining.
    std::vector<uint16_t> indices;
    indices.reserve(maxBatchQuads * 6);
    // Quad 1, for example, gets 4, 5, 6, 6, 5, 7. The indices are 16 bits wide, so maxBatchQuads
    // may not exceed 16384 (4 vertices each, highest index 65535).
    for (int q = 0; q < maxBatchQuads; ++q)
        for (int i : {0, 1, 2, 2, 1, 3})
            indices.push_back(uint16_t(q * 4 + i));
    glGenBuffers(1, &indexBuffer_);
    // The element buffer binding is stored in the bound vertex array, so this has to happen while
    // vertexArray_ is bound; drawing then needs no index buffer bind of its own.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    // Rows are handed over without padding. With GL's default alignment of 4, a row of three
    // 16-bit pixels (6 bytes) would be taken as 8 and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
}

// The back buffer is a texture of our own, shown by copying it into the
// window: it keeps its size whatever the window does, as the original back
// buffer did, and it can be read back after it was shown.
bool Gl33Device::makeBackBuffer()
{
    int w = params_.backBufferWidth, h = params_.backBufferHeight;
    backBuffer_ = createTexture(w, h, TextureFormat::A8R8G8B8, true);
    autoDepth_ = createDepthSurface(w, h);
    if (backBuffer_ == 0 || autoDepth_ == 0)
        return false;
    // Picks the larger of 4 and 2 samples that neither the request nor the driver's limit rules
    // out: a request for 8 gives 4, for 3 gives 2, and for 1 or 0 leaves multisampling off.
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    int samples = 0;
    for (int candidate : {4, 2})
        if (samples == 0 && candidate <= params_.multisampleCount && candidate <= maxSamples)
            samples = candidate;
    params_.multisampleCount = samples;
    if (samples == 0)
        return true;
    TextureObject& bb = textures_[backBuffer_];
    glGenRenderbuffers(1, &bb.multisample);
    glBindRenderbuffer(GL_RENDERBUFFER, bb.multisample);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    // Only the back buffer's own framebuffer uses this depth; the device's
    // depth surface stays single-sampled so it also serves ordinary targets.
    glGenRenderbuffers(1, &backBufferMultisampleDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, backBufferMultisampleDepth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT16, w, h);
    glGenFramebuffers(1, &backBufferMultisampleFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, backBufferMultisampleFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, bb.multisample);
    // New renderbuffer storage has undefined contents, so it is cleared before anything can show
    // it.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // The framebuffer was bound without recording it in gl_; dropping the whole record makes the
    // next draw or clear bind its target again.
    gl_.valid = false;
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Also runs when create fails halfway. Without a context there is nothing to free; otherwise names
// still 0 are harmless, because GL's delete calls ignore zero.
Gl33Device::~Gl33Device()
{
    if (context_ == nullptr)
        return;
    // GL deletes act on the current context, so ours has to be current before the first one and is
    // released only after the last.
    SDL_GL_MakeCurrent(window_, context_);
    for (auto& [key, fbo] : framebuffers_)
        glDeleteFramebuffers(1, &fbo);
    for (auto& [id, t] : textures_) {
        glDeleteTextures(1, &t.name);
        if (t.multisample != 0)
            glDeleteRenderbuffers(1, &t.multisample);
    }
    for (auto& [id, d] : depths_)
        glDeleteRenderbuffers(1, &d.renderbuffer);
    for (auto& [key, sampler] : samplers_)
        glDeleteSamplers(1, &sampler);
    for (auto& [id, effect] : effects_)
        for (EffectTechnique& technique : effect.techniques)
            for (EffectPass& pass : technique.passes)
                glDeleteProgram(pass.program);
    glDeleteProgram(stretchProgram_);
    for (auto& [id, m] : meshes_) {
        glDeleteVertexArrays(1, &m.vertexArray);
        GLuint buffers[] = {m.vertexBuffer, m.indexBuffer};
        glDeleteBuffers(2, buffers);
    }
    GLuint arrays[] = {quadArray_, emptyArray_};
    glDeleteVertexArrays(2, arrays);
    glDeleteBuffers(1, &quadBuffer_);
    GLuint fbos[] = {scratchFramebuffer_, readFramebuffer_, backBufferMultisampleFbo_};
    glDeleteFramebuffers(3, fbos);
    glDeleteRenderbuffers(1, &backBufferMultisampleDepth_);
    glDeleteTextures(1, &scratchTexture_);
    glDeleteBuffers(1, &vertexBuffer_);
    glDeleteBuffers(1, &indexBuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
    for (auto& [key, variant] : programs_)
        glDeleteProgram(variant.program);
    glDeleteShader(vertexShader_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
}

// --- Targets ---

GLuint Gl33Device::framebufferFor(GpuTexture colour, GpuDepthSurface depth)
{
    // Framebuffers are cached per colour and depth pair. A new one is left bound and recorded in
    // gl_, but a cached one is only returned, so callers have to bind it themselves. The colour
    // texture must exist, since the textures_ lookup below would otherwise add an empty entry.
    auto key = std::make_pair(colour, depth);
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end())
        return found->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[colour].name, 0);
    // A depth of 0 or an unknown id gives a framebuffer with colour only, which is what present
    // asks for.
    auto d = depths_.find(depth);
    if (d != depths_.end())
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d->second.renderbuffer);
    gl_.framebuffer = fbo;
    framebuffers_[key] = fbo;
    return fbo;
}

// Drops the cached framebuffers that use the given colour or depth; 0 for either means it is not
// matched.
void Gl33Device::forgetFramebuffers(GpuTexture colour, GpuDepthSurface depth)
{
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        if ((colour != 0 && it->first.first == colour) || (depth != 0 && it->first.second == depth)) {
            // GL may hand a deleted name out again, and a stale record would then make bindTarget
            // skip a bind it needs. ~0u stands for no known framebuffer.
            if (gl_.framebuffer == it->second)
                gl_.framebuffer = ~0u;
            glDeleteFramebuffers(1, &it->second);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Gl33Device::setRenderTarget(GpuTexture colour, GpuDepthSurface depth)
{
    // An unknown texture, or one not made as a render target, is refused and the previous target
    // stays. An unknown depth surface is not an error: the target is then used without depth.
    auto it = textures_.find(colour);
    if (it == textures_.end() || !it->second.renderTarget)
        return false;
    // Binding alone draws nothing: waiting quads keep the target they were
    // drawn with, so copies that bind and unbind their target still batch.
    targetColour_ = colour;
    targetDepth_ = depths_.count(depth) != 0 ? depth : 0;
    return true;
}

// Binds the framebuffer of a target (the back buffer draws into its
// multisampled storage when it has one).
void Gl33Device::bindTarget(GpuTexture colour, GpuDepthSurface depth)
{
    const TextureObject& t = textures_[colour];
    GLuint fbo = (colour == backBuffer_ && backBufferMultisampleFbo_ != 0) ? backBufferMultisampleFbo_
                                                                          : framebufferFor(colour, depth);
    // framebufferFor may already have bound and recorded a new framebuffer, in which case the bind
    // is skipped. An invalid record forces both the bind and the viewport.
    if (gl_.framebuffer != fbo || !gl_.valid) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl_.framebuffer = fbo;
    }
    if (gl_.targetWidth != t.width || gl_.targetHeight != t.height || !gl_.valid) {
        glViewport(0, 0, t.width, t.height);
        gl_.targetWidth = t.width;
        gl_.targetHeight = t.height;
    }
}

bool Gl33Device::clear(uint32_t flags, const PixelRect* rect, uint32_t argb, float depth, uint32_t stencil)
{
    // Asking for depth or stencil without a depth surface fails the whole call before anything is
    // cleared, even if colour was asked for too.
    bool wantsDepth = (flags & (clearZBuffer | clearStencil)) != 0;
    if (wantsDepth && targetDepth_ == 0)
        return false;
    flush();
    bindTarget(targetColour_, targetDepth_);
    const TextureObject& t = textures_[targetColour_];
    // The rectangle is clipped to the target: -10,-10 to 50,50 clears 0,0 to 50,50. One that lies
    // wholly outside counts as success. No vertical flip is needed because the target keeps its
    // top row first.
    if (rect != nullptr) {
        int l = std::max(rect->left, 0), tp = std::max(rect->top, 0);
        int r = std::min(rect->right, t.width), b = std::min(rect->bottom, t.height);
        if (l >= r || tp >= b)
            return true;
        glEnable(GL_SCISSOR_TEST);
        glScissor(l, tp, r - l, b - tp);
    }
    GLbitfield mask = 0;
    if (flags & clearTarget) {
        // glClear obeys the write masks, so all channels are opened first. The colour is unpacked
        // from ARGB: 0x80FF0000 becomes red 1.0 and alpha 128/255, about 0.5.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f,
                     float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & clearZBuffer) {
        // A clear writes depth whatever the depth-write state says.
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(depth, 0.0f, 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask != 0)
        glClear(mask);
    // Puts the mask back to what gl_.render records; applyRenderState compares against that record
    // and would otherwise not notice the difference.
    if (flags & clearZBuffer)
        glDepthMask(gl_.render.zWriteEnable ? GL_TRUE : GL_FALSE);
    if (rect != nullptr)
        glDisable(GL_SCISSOR_TEST);
    (void)stencil;  // depth surfaces are 16-bit depth without stencil
    return true;
}

// --- States and drawing ---

GLuint Gl33Device::samplerFor(const SamplerState& s)
{
    // Samplers are made once for each distinct state and kept until the device goes. The std::min
    // calls cap the state values so they cannot index past the tables' expected last entries.
    auto found = samplers_.find(s);
    if (found != samplers_.end())
        return found->second;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    int mip = std::min(int(s.mipFilter), 2);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilters[std::min(int(s.minFilter), 2)][mip]);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, plainFilters[std::min(int(s.magFilter), 2)]);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, addressModes[std::min(int(s.addressU), 5)]);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, addressModes[std::min(int(s.addressV), 5)]);
    samplers_[s] = sampler;
    return sampler;
}

void Gl33Device::applyRenderState(const RenderState& r)
{
    RenderState& c = gl_.render;
    // Sends only what differs from the state GL was last given, or everything when the record is
    // invalid. The alpha test is not set here, as core GL has none: it goes into the program
    // through programKey and the alphaRef uniform.
    bool all = !gl_.valid;
    if (all || r.alphaBlendEnable != c.alphaBlendEnable)
        (r.alphaBlendEnable ? glEnable : glDisable)(GL_BLEND);
    if (all || r.srcBlend != c.srcBlend || r.destBlend != c.destBlend) {
        BlendPair p = blendPair(r.srcBlend, r.destBlend);
        glBlendFunc(p.src, p.dst);
    }
    if (all || r.blendFactor != c.blendFactor) {
        uint32_t f = r.blendFactor;
        glBlendColor(float((f >> 16) & 255) / 255.0f, float((f >> 8) & 255) / 255.0f, float(f & 255) / 255.0f,
                     float(f >> 24) / 255.0f);
    }
    if (all || r.zEnable != c.zEnable)
        (r.zEnable ? glEnable : glDisable)(GL_DEPTH_TEST);
    if (all || r.zWriteEnable != c.zWriteEnable)
        glDepthMask(r.zWriteEnable ? GL_TRUE : GL_FALSE);
    if (all || r.zFunc != c.zFunc)
        glDepthFunc(compareFuncs[std::min(int(r.zFunc), 8)]);
    if (all || r.cullMode != c.cullMode) {
        GLenum face = cullFaces[std::min(int(r.cullMode), 3)];
        (face == GL_NONE ? glDisable : glEnable)(GL_CULL_FACE);
        if (face != GL_NONE)
            glCullFace(face);
    }
    c = r;
    gl_.valid = true;
}

bool Gl33Device::applyState(const DeviceState& s, bool hasTexture)
{
    const RenderState& r = s.render;
    // Has to be read before applyRenderState, which marks the record valid; the sampler check
    // below still needs to know that it was not.
    bool all = !gl_.valid;
    applyRenderState(r);
    GLuint sampler = samplerFor(s.sampler0);
    if (all || sampler != gl_.sampler)
        glBindSampler(0, sampler);
    gl_.sampler = sampler;

    uint32_t key = programKey(s, hasTexture);
    // The key is recorded even when no program could be built, so program_ stays null and draws
    // with the same states fail quickly until the key changes.
    if (key != gl_.programKey) {
        program_ = programFor(key);
        gl_.programKey = key;
        if (program_ != nullptr)
            glUseProgram(program_->program);
    }
    if (program_ == nullptr)
        return false;
    // Uniform values belong to each program object, so the last values sent are kept per variant
    // and not in gl_. The target size comes from bindTarget, which must have run before this.
    if (program_->targetWidth != gl_.targetWidth || program_->targetHeight != gl_.targetHeight) {
        glUniform2f(program_->targetSizeAt, float(gl_.targetWidth), float(gl_.targetHeight));
        program_->targetWidth = gl_.targetWidth;
        program_->targetHeight = gl_.targetHeight;
    }
    if (program_->alphaRef != float(r.alphaRef)) {
        glUniform1f(program_->alphaRefAt, float(r.alphaRef));
        program_->alphaRef = float(r.alphaRef);
    }
    return true;
}

// Which program variant draws with these states.
uint32_t programKey(const DeviceState& s, bool hasTexture)
{
    // With the test off, alphaFunc is ignored, so states that differ only in that leftover value
    // share one program. The key holds the colour op in bits 0-3, the alpha op in 4-7, the alpha
    // function in 8-11 and the texture flag in bit 12: ops 4 and 2, function 8 and a texture give
    // 0x1824.
    CompareFunc alphaFunc = s.render.alphaTestEnable ? s.render.alphaFunc : CompareFunc::Always;
    return uint32_t(std::clamp(int(s.stage0.colorOp), 1, 4)) | uint32_t(std::clamp(int(s.stage0.alphaOp), 1, 4)) << 4 |
           uint32_t(std::clamp(int(alphaFunc), 1, 8)) << 8 | (hasTexture ? 1u : 0u) << 12;
}

// The program for a combination of programKey, linked on first use.
ProgramVariant* Gl33Device::programFor(uint32_t key)
{
    auto found = programs_.find(key);
    if (found != programs_.end())
        return found->second.program != 0 ? &found->second : nullptr;
    // The entry is added before compiling, so a failure leaves it with program 0 and later calls
    // return null without trying again. program_ keeps pointing at entries of this map, so they
    // must not move or be erased while in use.
    ProgramVariant& variant = programs_[key];
    char defines[160];
    std::snprintf(defines, sizeof defines,
                  "#version 330 core\n#define COLOR_OP %u\n#define ALPHA_OP %u\n#define ALPHA_FUNC %u\n"
                  "#define HAS_TEXTURE %u\n",
                  key & 15, (key >> 4) & 15, (key >> 8) & 15, (key >> 12) & 1);
    // GLSL wants #version ahead of other code, so the generated header comes before the shared
    // body.
    std::string source = std::string(defines) + fragmentShaderBody;
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, source.c_str());
    if (fs == 0)
        return nullptr;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader_);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDetachShader(program, fs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        return nullptr;
    }
    variant.program = program;
    variant.targetSizeAt = glGetUniformLocation(program, "targetSize");
    variant.alphaRefAt = glGetUniformLocation(program, "alphaRef");
    // glUniform works on the program in use, so the new one is bound to point its sampler at
    // texture unit 0. The former program is then put back, because applyState skips the bind when
    // its key has not changed.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    if (program_ != nullptr)
        glUseProgram(program_->program);
    return &variant;
}

// The GL texture to sample for `texture`. A texture that is also the target
// being drawn is copied first and the copy sampled, so drawing an image onto
// itself reads the picture as it was before the draw.
GLuint Gl33Device::sourceTextureFor(GpuTexture texture, GpuTexture target)
{
    auto it = textures_.find(texture);
    if (it == textures_.end())
        return 0;
    const TextureObject& t = it->second;
    // Sampling a texture while drawing into it is undefined in GL, hence the copy for that case
    // alone.
    if (texture != target)
        return t.name;
    if (scratchTexture_ == 0) {
        glGenTextures(1, &scratchTexture_);
        glGenFramebuffers(1, &scratchFramebuffer_);
    }
    // Storage is remade only when the size changes. The maximum level of 0 keeps the texture
    // complete under a mipmapping sampler, as it has a single level.
    if (scratchWidth_ != t.width || scratchHeight_ != t.height) {
        scratchWidth_ = t.width;
        scratchHeight_ = t.height;
        glBindTexture(GL_TEXTURE_2D, scratchTexture_);
        gl_.texture = scratchTexture_;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratchFramebuffer_);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratchTexture_, 0);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratchFramebuffer_);
    // Reads from the framebuffer bindTarget has just recorded, so bindTarget must come first. For
    // a multisampled back buffer this blit also resolves the samples, which needs source and
    // destination rectangles of equal size.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_.framebuffer);
    glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, gl_.framebuffer);
    return scratchTexture_;
}

void Gl33Device::drawQuads(const TlVertex* vertices, int quadCount)
{
    if (quadCount <= 0 || vertices == nullptr)
        return;
    // A batch has one state, texture and target. A change in one of them draws the waiting quads
    // first, with the values they were queued under.
    if (!pending_.empty() && (pendingState_ != state_ || pendingTexture_ != texture_ ||
                              pendingColour_ != targetColour_ || pendingDepth_ != targetDepth_))
        flush();
    if (pending_.empty()) {
        pendingState_ = state_;
        pendingTexture_ = texture_;
        pendingColour_ = targetColour_;
        pendingDepth_ = targetDepth_;
    }
    pending_.insert(pending_.end(), vertices, vertices + size_t(quadCount) * 4);
    if (texture_ != 0 && texture_ == targetColour_)
        flush();  // each self-draw reads what the previous one wrote
}

void Gl33Device::flush()
{
    if (pending_.empty())
        return;
    // The target may have been destroyed since the quads were queued; they are then dropped.
    if (textures_.count(pendingColour_) == 0) {
        pending_.clear();
        return;
    }
    // bindTarget goes first: sourceTextureFor copies from the framebuffer it records, applyState
    // needs its target size, and applyState marks the record valid, which would hide a bind still
    // owed.
    bindTarget(pendingColour_, pendingDepth_);
    GLuint source = 0;
    if (pendingTexture_ != 0 && textures_.count(pendingTexture_) != 0)
        source = sourceTextureFor(pendingTexture_, pendingColour_);
    if (!applyState(pendingState_, pendingTexture_ != 0)) {
        pending_.clear();  // no program for these states: nothing can be drawn
        return;
    }
    if (gl_.texture != source) {
        glBindTexture(GL_TEXTURE_2D, source);
        gl_.texture = source;
    }
    // Needed only for the upload: the vertex array already remembers which buffer its attributes
    // read.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    size_t quads = pending_.size() / 4;
    for (size_t first = 0; first < quads; first += maxBatchQuads) {
        size_t count = std::min(quads - first, size_t(maxBatchQuads));
        // Each chunk replaces the buffer's contents from offset 0, so the same indices serve every
        // chunk, and GL keeps the old data for draws that have not finished.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * 4 * sizeof(TlVertex)), &pending_[first * 4],
                     GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, GLsizei(count * 6), GL_UNSIGNED_SHORT, nullptr);
    }
    pending_.clear();
}

// --- Presentation ---

bool Gl33Device::present()
{
    flush();
    const TextureObject& bb = textures_[backBuffer_];
    GLuint resolved = framebufferFor(backBuffer_, 0);
    // Samples are resolved at full size into the back buffer's texture first, because a
    // multisampled blit cannot scale; the second blit does the scaling.
    if (backBufferMultisampleFbo_ != 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backBufferMultisampleFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
        glBlitFramebuffer(0, 0, bb.width, bb.height, 0, 0, bb.width, bb.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // In drawable pixels, not window points: a HiDPI screen gets every pixel.
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    ViewRect view = presentRect(bb.width, bb.height, w, h, presentation_.scaling);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (view.width != w || view.height != h) {
        // The bars around the frame are black, whatever the frame last left there.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gl_.valid = false;
    }
    // The window shows rows bottom first; the back buffer keeps them top first.
    bool sameSize = view.width == bb.width && view.height == bb.height;
    GLenum filter = sameSize || presentation_.filter == ScaleFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    // Swapping the two destination rows flips the image. With h 1080, view.y 60 and a view height
    // of 960, the top row lands at 1020 and the bottom one at 60, counted from the window's lower
    // edge.
    glBlitFramebuffer(0, 0, bb.width, bb.height, view.x, h - view.y, view.x + view.width, h - view.y - view.height,
                      GL_COLOR_BUFFER_BIT, filter);
    SDL_GL_SwapWindow(window_);
    waitForFrameRateCap();
    // The binds above bypassed the record, so the next bindTarget has to bind again.
    gl_.framebuffer = ~0u;
    return glGetError() == GL_NO_ERROR;
}

void Gl33Device::waitForFrameRateCap()
{
    if (presentation_.frameRateCap <= 0)
        return;
    uint64_t frequency = SDL_GetPerformanceFrequency();
    // Times are in counter ticks: at 10,000,000 ticks a second, a cap of 60 gives an interval of
    // 166,666.
    uint64_t interval = frequency / uint64_t(presentation_.frameRateCap);
    uint64_t now = SDL_GetPerformanceCounter();
    // A frame less than one interval late keeps the schedule. With the last at 1000 and an
    // interval of 100, arriving at 1150 records 1100, so the next is due at 1200; arriving at 1250
    // records 1250.
    uint64_t due = lastPresentTicks_ + interval;
    if (lastPresentTicks_ != 0 && now < due) {
        // The delay is rounded down to whole milliseconds, and the loop after it spins through the
        // remainder. The first frame has no earlier time to wait for.
        SDL_Delay(Uint32((due - now) * 1000 / frequency));
        while (SDL_GetPerformanceCounter() < due) {
        }
        now = SDL_GetPerformanceCounter();
    }
    // A late frame starts the next interval from now: no burst to catch up.
    lastPresentTicks_ = lastPresentTicks_ != 0 && now < due + interval ? due : now;
}

bool Gl33Device::readPresented(int& width, int& height, std::vector<uint8_t>& rgba)
{
    const TextureObject& bb = textures_[backBuffer_];
    flush();
    width = bb.width;
    height = bb.height;
    rgba.assign(size_t(width) * size_t(height) * 4, 0);
    // Reads the back buffer's texture, not the window, so the result has the back buffer's size
    // and its top row first. With multisampling, that texture is filled by the resolve in present.
    readFramebufferFor(bb.name);
    gl_.framebuffer = ~0u;
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The window shows no alpha: what was seen is opaque.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return glGetError() == GL_NO_ERROR;
}

}  // namespace gl33

// Returns null for a missing window, an empty back buffer size or a failed setup; in the last case
// the device's destructor frees what had been made. The caller keeps ownership of the window.
std::unique_ptr<GpuDevice> createGl33Device(SDL_Window* sdlWindow, const PresentParams& params,
                                            const Presentation& presentation)
{
    if (sdlWindow == nullptr || params.backBufferWidth <= 0 || params.backBufferHeight <= 0)
        return nullptr;
    auto device = std::make_unique<gl33::Gl33Device>();
    if (!device->create(sdlWindow, params, presentation))
        return nullptr;
    return device;
}

}  // namespace platform
