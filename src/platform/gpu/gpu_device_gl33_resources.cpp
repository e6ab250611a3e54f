// Textures, depth surfaces and the framebuffers that pair them.
#include <algorithm>

#include "platform/gpu/gpu_device_gl33_device.h"

namespace platform::gl33 {

// --- Resources ---

GpuTexture Gl33Device::addTexture(const TextureObject& object)
{
    // Ids come from the counter createDepthSurface also draws on; it starts at 1, which leaves 0
    // free to mean failure.
    GpuTexture id = nextId_++;
    textures_[id] = object;
    return id;
}

// GL allocates first and the id is given last, so a size GL refuses never gets one. At best a side
// of 8192 passes; 8193 gives 0.
GpuTexture Gl33Device::createTexture(int width, int height, TextureFormat format, bool renderTarget)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxSize = std::min(maxSize, maxTextureSide);
    if (width <= 0 || height <= 0 || width > maxSize || height > maxSize)
        return 0;
    // Waiting quads are drawn before the bindings change and before the error flags are emptied,
    // so the check after the upload sees only this texture's errors.
    flush();
    while (glGetError() != GL_NO_ERROR) {
    }
    TextureObject t{0, width, height, format, renderTarget, 0};
    glGenTextures(1, &t.name);
    glBindTexture(GL_TEXTURE_2D, t.name);
    gl_.texture = t.name;
    // Only level 0 exists. With GL's default maximum level, a mipmapping filter would find the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (format == TextureFormat::A8) {
        // Coverage lives in the red channel and is read as alpha over black.
        std::vector<uint8_t> zero(size_t(width) * size_t(height), 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t.name);
        return 0;
    }
    GpuTexture id = addTexture(t);
    if (format == TextureFormat::A8R8G8B8) {
        // New textures start transparent black rather than with whatever the
        // memory held.
        glBindFramebuffer(GL_FRAMEBUFFER, framebufferFor(id, 0));
        // Scissor and colour mask also limit glClear, so settings left by earlier drawing could
        // leave part of the texture unfilled.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // No framebuffer has this name, so the cache cannot mistake the binding made here for the
        // target of the next draw.
        gl_.framebuffer = ~0u;
        if (!renderTarget)
            forgetFramebuffers(id, 0);
    }
    return id;
}

// Unknown ids and the back buffer are ignored. Waiting quads may still use the texture, so they
// are drawn before its framebuffers and then the texture itself go.
void Gl33Device::releaseTexture(GpuTexture texture)
{
    auto it = textures_.find(texture);
    if (it == textures_.end() || texture == backBuffer_)
        return;
    flush();
    forgetFramebuffers(texture, 0);
    glDeleteTextures(1, &it->second.name);
    // Deleting a bound texture makes GL fall back to binding 0. The cache has to follow, since GL
    // may hand out the same name again.
    if (gl_.texture == it->second.name)
        gl_.texture = 0;
    textures_.erase(it);
    if (texture_ == texture)
        texture_ = 0;
    if (targetColour_ == texture)
        targetColour_ = backBuffer_;
}

bool Gl33Device::writeTexture(GpuTexture texture, const PixelRect& rect, const void* pixels, int pitch)
{
    auto it = textures_.find(texture);
    if (it == textures_.end())
        return false;
    const TextureObject& t = it->second;
    int bytes = t.format == TextureFormat::A8 ? 1 : 4;
    if (rect.left < 0 || rect.top < 0 || rect.right > t.width || rect.bottom > t.height ||
        rect.left >= rect.right || rect.top >= rect.bottom || pitch % bytes != 0 || pitch / bytes < rect.right - rect.left)
        return false;
    flush();
    glBindTexture(GL_TEXTURE_2D, t.name);
    gl_.texture = t.name;
    // GL counts row length in pixels: a pitch of 64 bytes is 16 pixels of 4 bytes, so a rect 10
    // wide skips 6 per row. The reset to 0 below keeps createTexture's tightly packed A8 upload
    // correct.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / bytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    bytes == 1 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

// One framebuffer, made on first use, serves each read by taking a new attachment. Only the read
// binding changes; the draw binding stays.
GLuint Gl33Device::readFramebufferFor(GLuint textureName)
{
    if (readFramebuffer_ == 0)
        glGenFramebuffers(1, &readFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureName, 0);
    return readFramebuffer_;
}

bool Gl33Device::readTexture(GpuTexture texture, const PixelRect& rect, std::vector<uint32_t>& argb)
{
    auto it = textures_.find(texture);
    if (it == textures_.end())
        return false;
    const TextureObject& t = it->second;
    if (rect.left < 0 || rect.top < 0 || rect.right > t.width || rect.bottom > t.height ||
        rect.left >= rect.right || rect.top >= rect.bottom)
        return false;
    flush();
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    readFramebufferFor(t.name);
    gl_.framebuffer = ~0u;
    argb.assign(size_t(w) * size_t(h), 0);
    if (t.format == TextureFormat::A8) {
        std::vector<uint8_t> alpha(argb.size());
        glReadPixels(rect.left, rect.top, w, h, GL_RED, GL_UNSIGNED_BYTE, alpha.data());
        for (size_t i = 0; i < alpha.size(); ++i)
            argb[i] = uint32_t(alpha[i]) << 24;
    } else {
        // Read as packed words, a pixel comes out as 0xAARRGGBB whatever the byte order of the
        // machine.
        glReadPixels(rect.left, rect.top, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
    }
    return glGetError() == GL_NO_ERROR;
}

GpuDepthSurface Gl33Device::createDepthSurface(int width, int height)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width <= 0 || height <= 0 || width > maxSize || height > maxSize)
        return 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    DepthObject d{0, width, height};
    glGenRenderbuffers(1, &d.renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, d.renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteRenderbuffers(1, &d.renderbuffer);
        return 0;
    }
    // A new surface holds the farthest depth, so that what is drawn before
    // the first clear still shows.
    GLint boundFramebuffer = 0;
    GLboolean depthMask = GL_TRUE;
    // The framebuffer binding and depth mask are read here and put back after the clear, so the
    // cache's record of them stays true without being reset.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &boundFramebuffer);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d.renderbuffer);
    // There is no colour attachment, and GL 3.3 treats a framebuffer whose draw buffer names a
    // missing one as incomplete.
    glDrawBuffer(GL_NONE);
    // The depth mask applies to clears too: with writes off, the clear would do nothing.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthMask(depthMask);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(boundFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    GpuDepthSurface id = nextId_++;
    depths_[id] = d;
    return id;
}

// Unknown ids and the automatic depth surface are ignored; the rest follows releaseTexture's
// order.
void Gl33Device::releaseDepthSurface(GpuDepthSurface depth)
{
    auto it = depths_.find(depth);
    if (it == depths_.end() || depth == autoDepth_)
        return;
    flush();
    forgetFramebuffers(0, depth);
    glDeleteRenderbuffers(1, &it->second.renderbuffer);
    depths_.erase(it);
    if (targetDepth_ == depth)
        targetDepth_ = 0;
}

}  // namespace platform::gl33
