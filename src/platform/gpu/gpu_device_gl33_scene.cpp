// Meshes of the 3D scene on the OpenGL 3.3 device: indexed triangle lists in
// buffers of their own, drawn with one pass of an effect like the quads.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/gpu/gpu_device_gl33_device.h"

namespace platform::gl33 {

namespace {

// Indexed by FillMode's code (index 0 unused).
constexpr GLenum polygonModes[4] = {
    GL_FILL,   // (no code 0)
    GL_POINT,  // Point
    GL_LINE,   // Wireframe
    GL_FILL,   // Solid
};

// A mesh bigger than this is refused before the driver is asked for it.
constexpr int maxMeshVertices = 1 << 24;

}  // namespace

GpuMesh Gl33Device::createMesh(const MeshVertex* vertices, int vertexCount, const uint32_t* indices,
                               int indexCount)
{
    if (vertices == nullptr || indices == nullptr || vertexCount <= 0 || vertexCount > maxMeshVertices ||
        indexCount <= 0 || indexCount % 3 != 0 || indexCount > 3 * maxMeshVertices)
        return 0;
    if (std::any_of(indices, indices + indexCount, [&](uint32_t i) { return i >= uint32_t(vertexCount); }))
        return 0;
    flush();
    MeshObject m;
    m.indexCount = indexCount;
    glGenVertexArrays(1, &m.vertexArray);
    glBindVertexArray(m.vertexArray);
    glGenBuffers(1, &m.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(MeshVertex)) * vertexCount, vertices, GL_STATIC_DRAW);
    glGenBuffers(1, &m.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(sizeof(uint32_t)) * indexCount, indices, GL_STATIC_DRAW);
    constexpr GLsizei stride = sizeof(MeshVertex);
    auto at = [](size_t offset) { return reinterpret_cast<void*>(offset); };
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(MeshVertex, position)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(MeshVertex, texCoord)));
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(MeshVertex, normal)));
    // ARGB words are bytes B, G, R, A in memory: the shader sees them as .zyxw.
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(MeshVertex, colour)));
    glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(MeshVertex, blendWeights)));
    glVertexAttribPointer(5, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, at(offsetof(MeshVertex, blendIndices)));
    for (GLuint i = 0; i < 6; ++i)
        glEnableVertexAttribArray(i);
    glBindVertexArray(vertexArray_);
    forgetGlState();
    GpuMesh id = nextId_++;
    meshes_[id] = m;
    return id;
}

void Gl33Device::releaseMesh(GpuMesh mesh)
{
    auto it = meshes_.find(mesh);
    if (it == meshes_.end())
        return;
    flush();
    glDeleteVertexArrays(1, &it->second.vertexArray);
    GLuint buffers[] = {it->second.vertexBuffer, it->second.indexBuffer};
    glDeleteBuffers(2, buffers);
    meshes_.erase(it);
    glBindVertexArray(vertexArray_);
}

bool Gl33Device::beginEffectDraw(EffectObject& e, EffectPass& pass, const PixelRect* viewport)
{
    if (textures_.count(targetColour_) == 0)
        return false;
    const TextureObject& target = textures_[targetColour_];
    PixelRect area = viewport != nullptr ? *viewport : PixelRect{0, 0, target.width, target.height};
    if (area.right <= area.left || area.bottom <= area.top)
        return false;
    flush();
    bindTarget(targetColour_, targetDepth_);
    RenderState render = state_.render;
    render.zEnable = pass.zEnable.value_or(render.zEnable);
    render.zWriteEnable = pass.zWriteEnable.value_or(render.zWriteEnable);
    render.alphaBlendEnable = pass.alphaBlendEnable.value_or(render.alphaBlendEnable);
    render.cullMode = pass.cullMode.value_or(render.cullMode);
    applyRenderState(render);

    glUseProgram(pass.program);
    // A program keeps its uniforms: send only the parameters set anew since
    // this pass last drew.
    pass.sentVersions.resize(pass.uniforms.size(), 0);
    for (size_t i = 0; i < pass.uniforms.size(); ++i) {
        auto [index, location] = pass.uniforms[i];
        const EffectParameter& p = e.parameters[size_t(index)];
        if (pass.sentVersions[i] == p.version)
            continue;
        pass.sentVersions[i] = p.version;
        const float* v = p.values.data();
        switch (p.type) {
        case GL_FLOAT: glUniform1fv(location, p.elements, v); break;
        case GL_FLOAT_VEC2: glUniform2fv(location, p.elements, v); break;
        case GL_FLOAT_VEC3: glUniform3fv(location, p.elements, v); break;
        case GL_FLOAT_VEC4: glUniform4fv(location, p.elements, v); break;
        case GL_FLOAT_MAT4: glUniformMatrix4fv(location, p.elements, GL_TRUE, v); break;
        default: break;
        }
    }
    int w = area.right - area.left, h = area.bottom - area.top;
    glUniform2f(pass.pixelOffsetAt, 1.0f / float(w), 1.0f / float(h));
    glUniform1i(pass.alphaFuncAt, render.alphaTestEnable ? std::clamp(int(render.alphaFunc), 1, 8) : 8);
    glUniform1f(pass.alphaRefAt, float(render.alphaRef));
    for (int unit : pass.samplers) {
        const EffectSampler& s = e.samplers[size_t(unit)];
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D,
                      sourceTextureFor(e.parameters[size_t(s.textureParameter)].texture, targetColour_));
        glBindSampler(GLuint(unit), samplerFor(s.state));
    }
    glActiveTexture(GL_TEXTURE0);
    glViewport(area.left, area.top, w, h);
    return true;
}

bool Gl33Device::drawEffectMesh(GpuEffect effect, int technique, int passIndex, GpuMesh mesh, FillMode fill,
                                const PixelRect* viewport, const MeshRange* range)
{
    auto it = effects_.find(effect);
    auto m = meshes_.find(mesh);
    if (it == effects_.end() || m == meshes_.end() || passIndex < 0 || passIndex >= passCount(effect, technique))
        return false;
    int64_t first = 0, count = m->second.indexCount;
    if (range != nullptr) {
        first = int64_t(range->firstTriangle) * 3;
        count = int64_t(range->triangleCount) * 3;
        if (first < 0 || count < 0 || first + count > m->second.indexCount)
            return false;
        if (count == 0)
            return true;
    }
    EffectObject& e = it->second;
    EffectPass& pass = e.techniques[size_t(technique)].passes[size_t(passIndex)];
    if (!beginEffectDraw(e, pass, viewport))
        return false;
    GLenum mode = polygonModes[std::min(int(fill), 3)];
    if (mode != GL_FILL)
        glPolygonMode(GL_FRONT_AND_BACK, mode);
    // Flat shading takes a triangle's first vertex, as Direct3D does; no
    // other draw of the device reads flat inputs, so the setting stays.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glBindVertexArray(m->second.vertexArray);
    glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(size_t(first) * sizeof(uint32_t)));
    glBindVertexArray(vertexArray_);
    if (mode != GL_FILL)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The render states, target and framebuffer sent are what the cache
    // says (a scene sends a few hundred draws with mostly equal states);
    // the program, textures, samplers and viewport are not.
    gl_.programKey = ~0u;
    gl_.texture = ~0u;
    gl_.sampler = 0;
    gl_.targetWidth = gl_.targetHeight = 0;
    return true;
}

}  // namespace platform::gl33
