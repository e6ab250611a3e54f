// Effects on the OpenGL 3.3 device: one linked program per pass, parameters
// by name, clip-space quads drawn with Direct3D's pixel centres, and the
// point-sampled rectangle copy.
#include <algorithm>

#include "platform/gpu/gpu_device_gl33_device.h"

namespace platform::gl33 {

namespace {

// Direct3D puts x = -1 of clip space on the centre of the viewport's first
// column and y = 1 on the centre of its first row; GL puts them on the edges.
// Targets keep their top row first, so y also turns over. Depth goes from
// Direct3D's 0..w to GL's -w..w. The function the pass names runs first.
constexpr const char* vertexMain = R"(
uniform vec2 vxPixelOffset;
void main()
{
    VX_ENTRY();
    vec4 p = gl_Position;
    gl_Position = vec4(p.x + p.w * vxPixelOffset.x, -p.y + p.w * vxPixelOffset.y, p.z * 2.0 - p.w, p.w);
}
)";

// The device's alpha test applies to what the pass's function returns, as
// it applies to every draw.
constexpr const char* fragmentMain = R"(
uniform int vxAlphaFunc;
uniform float vxAlphaRef;
out vec4 vxFragment;
bool vxPasses(float a)
{
    float d = a * 255.0 - vxAlphaRef;
    bool equal = abs(d) < 1.0 / 512.0;
    if (vxAlphaFunc == 1) return false;
    if (vxAlphaFunc == 2) return d < 0.0 && !equal;
    if (vxAlphaFunc == 3) return equal;
    if (vxAlphaFunc == 4) return d < 0.0 || equal;
    if (vxAlphaFunc == 5) return d > 0.0 && !equal;
    if (vxAlphaFunc == 6) return !equal;
    if (vxAlphaFunc == 7) return d > 0.0 || equal;
    return true;
}
void main()
{
    vec4 c = VX_ENTRY();
    if (!vxPasses(c.a))
        discard;
    vxFragment = c;
}
)";

// The four corners of the target rectangle as a strip, and the source texel
// each target pixel takes, in integers so that no rounding decides it.
constexpr const char* stretchVertex = R"(#version 330 core
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Works from the centre of each target pixel, doubled to stay in whole numbers. Shrinking 4 texels
// to 2 pixels gives (1 * 4) / 4 = 1 and (3 * 4) / 4 = 3; growing 2 texels to 4 pixels gives 0, 0,
// 1, 1. gl_FragCoord counts from the target's corner, so toRect.xy is taken off first. The
// division needs a toRect with no zero side, which stretchRect ensures.
constexpr const char* stretchFragment = R"(#version 330 core
uniform sampler2D source;
uniform ivec4 fromRect;  // left, top, width, height
uniform ivec4 toRect;
out vec4 fragment;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) - toRect.xy;
    ivec2 texel = fromRect.xy + ((2 * p + 1) * fromRect.zw) / (2 * toRect.zw);
    fragment = texelFetch(source, texel, 0);
}
)";

// Numeric uniform types a parameter may have, with its floats per element.
struct UniformType {
    // Compared with what glGetActiveUniform reports; a type without a row, such as an int or a 3x3
    // matrix, makes the effect fail to load.
    GLenum type;
    int components;
};
constexpr UniformType uniformTypes[] = {
    {GL_FLOAT, 1}, {GL_FLOAT_VEC2, 2}, {GL_FLOAT_VEC3, 3}, {GL_FLOAT_VEC4, 4}, {GL_FLOAT_MAT4, 16},
};

// Compiles one stage of a pass; 0 with the compiler's messages in `log`.
GLuint compileStage(GLenum kind, const std::string& source, const std::string& entry, std::string& log)
{
    bool vertex = kind == GL_VERTEX_SHADER;
    std::string text = std::string("#version 330 core\n#define ") + (vertex ? "VERTEX_STAGE" : "FRAGMENT_STAGE") +
                       " 1\n#line 1\n" + source + "\n#define VX_ENTRY " + entry + "\n" +
                       (vertex ? vertexMain : fragmentMain);
    const char* pointer = text.c_str();
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &pointer, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Longer messages are cut to fit and still end in a null. They are appended to `log` with
        // the stage and function name, since one text is compiled for several functions.
        char message[2048] = {};
        glGetShaderInfoLog(shader, sizeof message, nullptr, message);
        log += std::string(vertex ? "vertex " : "fragment ") + entry + ": " + message;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Gathers the uniforms of a linked pass: numeric ones become parameters
// (shared by name across passes, first values from the text), sampler2D ones
// must be declared samplers and get their texture unit.
bool Gl33Device::collectEffectUniforms(EffectObject& effect, EffectPass& pass, std::string& log)
{
    GLint count = 0;
    glGetProgramiv(pass.program, GL_ACTIVE_UNIFORMS, &count);
    // glUniform1i below writes to the program in use, so this one has to be current. That replaces
    // the program of ordinary drawing, which is why createEffect calls forgetGlState afterwards.
    glUseProgram(pass.program);
    for (GLint i = 0; i < count; ++i) {
        char nameBuffer[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(pass.program, GLuint(i), sizeof nameBuffer, nullptr, &size, &type, nameBuffer);
        std::string name = nameBuffer;
        // GL reports an array as "name[0]" with its length in `size`. The suffix is cut so that
        // callers find the parameter by its plain name.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0)
            name.resize(name.size() - 3);
        // The "vx" prefix belongs to the uniforms that the appended main() functions use. An
        // effect uniform starting with it is skipped without a message and cannot be set by name.
        if (name.rfind("vx", 0) == 0 || name.rfind("gl_", 0) == 0)
            continue;
        GLint location = glGetUniformLocation(pass.program, name.c_str());
        if (type == GL_SAMPLER_2D) {
            auto s = std::find_if(effect.samplers.begin(), effect.samplers.end(),
                                  [&](const EffectSampler& es) { return es.name == name; });
            if (s == effect.samplers.end()) {
                log += "sampler " + name + " is not declared\n";
                return false;
            }
            // The position in effect.samplers is the texture unit, the same in every pass. The
            // assignment is part of the program's own state, so it is made once here and not for
            // each draw.
            int unit = int(s - effect.samplers.begin());
            glUniform1i(location, unit);
            pass.samplers.push_back(unit);
            continue;
        }
        int components = 0;
        for (const UniformType& t : uniformTypes)
            if (t.type == type)
                components = t.components;
        // A name already met in an earlier pass reuses its parameter, so one setEffectFloats call
        // serves all passes. The type must agree; since texture parameters have type 0, a numeric
        // uniform named like a texture is refused too.
        int index = findEffectParameter(effect, name);
        if (components == 0 || (index >= 0 && effect.parameters[size_t(index)].type != type)) {
            log += "parameter " + name + " has a type effects do not take\n";
            return false;
        }
        if (index < 0) {
            EffectParameter p;
            p.name = name;
            p.type = type;
            p.components = components;
            p.elements = size;
            p.values.assign(size_t(components) * size_t(size), 0.0f);
            // Reads the initial values written in the GLSL, one element at a time because
            // glGetUniformfv returns a single element per location. For a vec4 array, element 2 is
            // asked for as "name[2]" and lands at values[8].
            for (int e = 0; e < size; ++e) {
                std::string element = size > 1 ? name + "[" + std::to_string(e) + "]" : name;
                float* at = &p.values[size_t(e) * size_t(components)];
                glGetUniformfv(pass.program, glGetUniformLocation(pass.program, element.c_str()), at);
                // GL hands matrices back column by column, while parameters hold them row by row.
                // Swapping each pair above and below the diagonal, such as at[1] with at[4],
                // transposes the matrix in place.
                if (type == GL_FLOAT_MAT4)
                    for (int r = 0; r < 4; ++r)
                        for (int c = r + 1; c < 4; ++c)
                            std::swap(at[r * 4 + c], at[c * 4 + r]);
            }
            effect.parameters.push_back(p);
            index = int(effect.parameters.size()) - 1;
        }
        pass.uniforms.emplace_back(index, location);
    }
    // A uniform that linking removed as unused gives location -1, which the glUniform calls
    // ignore.
    pass.pixelOffsetAt = glGetUniformLocation(pass.program, "vxPixelOffset");
    pass.alphaFuncAt = glGetUniformLocation(pass.program, "vxAlphaFunc");
    pass.alphaRefAt = glGetUniformLocation(pass.program, "vxAlphaRef");
    return true;
}

bool Gl33Device::linkEffectPass(EffectObject& effect, EffectPass& pass, const std::string& source,
                                std::map<std::string, GLuint>& vertexShaders, std::string& log)
{
    // Passes naming the same vertex function share one compiled shader. The reference puts a new
    // shader straight into the caller's map, which owns it, so this method deletes only the
    // fragment shader.
    GLuint& vs = vertexShaders[pass.vertexFunction];
    if (vs == 0)
        vs = compileStage(GL_VERTEX_SHADER, source, pass.vertexFunction, log);
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, source, pass.fragmentFunction, log);
    if (vs == 0 || fs == 0) {
        // Deleting shader 0 does nothing, so this is right whichever of the two stages failed.
        glDeleteShader(fs);
        return false;
    }
    pass.program = glCreateProgram();
    glAttachShader(pass.program, vs);
    glAttachShader(pass.program, fs);
    // Attribute locations take effect at linking, so they must be bound before glLinkProgram. They
    // let one vertex array layout serve every pass, and names a pass does not use are ignored.
    glBindAttribLocation(pass.program, 0, "position");
    glBindAttribLocation(pass.program, 1, "texCoord");
    // The inputs of mesh passes (MeshVertex); quads leave them unread.
    glBindAttribLocation(pass.program, 2, "normal");
    glBindAttribLocation(pass.program, 3, "colour");
    glBindAttribLocation(pass.program, 4, "blendWeights");
    glBindAttribLocation(pass.program, 5, "blendIndices");
    glLinkProgram(pass.program);
    // Once linked, the program no longer needs its shaders. Detaching lets the fragment shader be
    // freed at once and the shared vertex shader be freed when createEffect deletes it.
    glDetachShader(pass.program, vs);
    glDetachShader(pass.program, fs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(pass.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char message[2048] = {};
        glGetProgramInfoLog(pass.program, sizeof message, nullptr, message);
        log += "pass " + pass.name + ": " + message;
        // The failed program stays in pass.program; createEffect deletes it with those of the
        // other passes.
        return false;
    }
    return collectEffectUniforms(effect, pass, log);
}

GpuEffect Gl33Device::createEffect(std::string_view source, std::string& log)
{
    log.clear();
    // Quads still waiting are drawn before linking changes the program in use.
    flush();
    EffectObject effect;
    std::string glsl;
    log = parseEffectText(effect, source, glsl);
    if (!log.empty())
        return 0;
    std::map<std::string, GLuint> vertexShaders;
    bool ok = true;
    // After the first failure the remaining passes are skipped and keep program 0, so the log
    // describes one failure only.
    for (EffectTechnique& technique : effect.techniques)
        for (EffectPass& pass : technique.passes)
            ok = ok && linkEffectPass(effect, pass, glsl, vertexShaders, log);
    for (auto& [name, shader] : vertexShaders)
        glDeleteShader(shader);
    forgetGlState();
    if (!ok) {
        // Covers passes linked before the failure as well as those never reached, because
        // glDeleteProgram ignores 0.
        for (EffectTechnique& technique : effect.techniques)
            for (EffectPass& pass : technique.passes)
                glDeleteProgram(pass.program);
        return 0;
    }
    // Built once, with the first effect that links, and shared by all effects. Each attribute
    // pointer remembers the buffer bound when it is set, so the buffer is bound first. Locations 0
    // and 1 are those linkEffectPass gives to "position" and "texCoord": three floats at byte 0,
    // then two floats at byte 12.
    if (quadArray_ == 0) {
        glGenVertexArrays(1, &quadArray_);
        glBindVertexArray(quadArray_);
        glGenBuffers(1, &quadBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        // The GL cache does not track the vertex array, so code that binds another one puts the
        // ordinary one back itself.
        glBindVertexArray(vertexArray_);
    }
    // Ids start at 1, which leaves 0 free to mean failure.
    GpuEffect id = nextId_++;
    effects_[id] = std::move(effect);
    return id;
}

void Gl33Device::releaseEffect(GpuEffect effect)
{
    // An unknown or already released id is ignored. Textures set on the effect are not released
    // with it, as a parameter holds only their ids.
    auto it = effects_.find(effect);
    if (it == effects_.end())
        return;
    flush();
    for (EffectTechnique& technique : it->second.techniques)
        for (EffectPass& pass : technique.passes)
            glDeleteProgram(pass.program);
    effects_.erase(it);
    forgetGlState();
}

// Returns the position in the order of the text. When two techniques share a name the first is
// found, and an unknown effect gives the same -1 as an unknown name.
int Gl33Device::findTechnique(GpuEffect effect, std::string_view name) const
{
    auto it = effects_.find(effect);
    if (it == effects_.end())
        return -1;
    const std::vector<EffectTechnique>& techniques = it->second.techniques;
    for (size_t i = 0; i < techniques.size(); ++i)
        if (techniques[i].name == name)
            return int(i);
    return -1;
}

int Gl33Device::findParameter(GpuEffect effect, std::string_view name) const
{
    auto it = effects_.find(effect);
    return it == effects_.end() ? -1 : findEffectParameter(it->second, name);
}

int Gl33Device::passCount(GpuEffect effect, int technique) const
{
    // An unknown effect or a technique out of range counts as having no passes. drawEffectQuad
    // relies on this: its range check on the pass then also covers the technique before it is used
    // as an index.
    auto it = effects_.find(effect);
    if (it == effects_.end() || technique < 0 || size_t(technique) >= it->second.techniques.size())
        return 0;
    return int(it->second.techniques[size_t(technique)].passes.size());
}

bool Gl33Device::setEffectFloats(GpuEffect effect, int parameter, const float* values, int count)
{
    auto it = effects_.find(effect);
    if (it == effects_.end() || parameter < 0 || size_t(parameter) >= it->second.parameters.size())
        return false;
    EffectParameter& p = it->second.parameters[size_t(parameter)];
    // `count` is in floats, not elements: a 4x4 matrix takes 16. Fewer than the parameter holds is
    // allowed and leaves the rest as it was; more is refused. A null pointer passes only with a
    // count of 0.
    if (p.type == 0 || count < 0 || size_t(count) > p.values.size() || (count > 0 && values == nullptr))
        return false;
    // Raising the version is what tells mesh draws to send the uniform again, so setting equal
    // values costs no upload. Versions start at 1 because a pass uses 0 for a value not sent yet.
    if (!std::equal(values, values + count, p.values.begin())) {
        std::copy(values, values + count, p.values.begin());
        ++p.version;
    }
    return true;
}

bool Gl33Device::setEffectTexture(GpuEffect effect, int parameter, GpuTexture texture)
{
    auto it = effects_.find(effect);
    if (it == effects_.end() || parameter < 0 || size_t(parameter) >= it->second.parameters.size())
        return false;
    EffectParameter& p = it->second.parameters[size_t(parameter)];
    // Type 0 marks a texture parameter; numeric ones are refused. The texture id is stored as
    // given, without looking it up here.
    if (p.type != 0)
        return false;
    p.texture = texture;
    return true;
}

bool Gl33Device::drawEffectQuad(GpuEffect effect, int technique, int passIndex, const QuadVertex (&quad)[4],
                                const PixelRect* viewport)
{
    auto it = effects_.find(effect);
    if (it == effects_.end() || passIndex < 0 || passIndex >= passCount(effect, technique))
        return false;
    EffectObject& e = it->second;
    EffectPass& pass = e.techniques[size_t(technique)].passes[size_t(passIndex)];
    // Binds the target and the pass's program and states first. When it reports that nothing can
    // be drawn, the vertex buffer is left alone.
    if (!beginEffectDraw(e, pass, viewport))
        return false;
    glBindVertexArray(quadArray_);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    // `quad` is a reference to an array, so sizeof covers all four vertices and not a pointer.
    // Giving the buffer new storage for each quad avoids waiting for an earlier draw that still
    // reads the old contents.
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    // A strip makes triangles of vertices 0, 1, 2 and 1, 2, 3, so the caller's corners must run in
    // a zigzag and not around the edge.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(vertexArray_);
    forgetGlState();
    return true;
}

// Builds the copy program on first use and keeps it. A failure leaves stretchProgram_ at 0, so the
// next call tries again.
GLuint Gl33Device::stretchProgram()
{
    if (stretchProgram_ != 0)
        return stretchProgram_;
    GLuint vs = compileShader(GL_VERTEX_SHADER, stretchVertex);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, stretchFragment);
    if (vs != 0 && fs != 0) {
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok) {
            stretchProgram_ = program;
            // The corners come from gl_VertexID alone, but the core profile still requires some
            // vertex array to be bound for a draw.
            glGenVertexArrays(1, &emptyArray_);
        } else {
            glDeleteProgram(program);
        }
    }
    // Shaders attached to the kept program are only marked here and go when it does; a stage that
    // failed to compile is 0 and is ignored.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return stretchProgram_;
}

bool Gl33Device::stretchRect(GpuTexture source, const PixelRect& from, GpuTexture target, const PixelRect& to)
{
    auto s = textures_.find(source), t = textures_.find(target);
    // Source and target must differ because GL leaves reading a texture while drawing into it
    // undefined.
    if (s == textures_.end() || t == textures_.end() || source == target || source == backBuffer_ ||
        target == backBuffer_ || !t->second.renderTarget)
        return false;
    // Right and bottom are exclusive, so a 64 wide texture accepts right = 64. Empty and reversed
    // rectangles are refused, which keeps the shader from dividing by zero.
    auto inside = [](const PixelRect& r, const TextureObject& o) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= o.width &&
               r.bottom <= o.height;
    };
    if (!inside(from, s->second) || !inside(to, t->second))
        return false;
    // Waiting quads may draw into the source or the target, so they must land before the copy. A
    // refused call returns earlier and leaves them waiting.
    flush();
    GLuint program = stretchProgram();
    if (program == 0)
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferFor(target, 0));
    // The viewport confines the strip to the target rectangle. No vertical flip is needed, since
    // targets keep their top row first.
    glViewport(to.left, to.top, to.right - to.left, to.bottom - to.top);
    // Any of these three left on from an earlier draw could mix, reject or drop the copied pixels.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "source"), 0);
    glUniform4i(glGetUniformLocation(program, "fromRect"), from.left, from.top, from.right - from.left,
                from.bottom - from.top);
    glUniform4i(glGetUniformLocation(program, "toRect"), to.left, to.top, to.right - to.left, to.bottom - to.top);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s->second.name);
    glBindVertexArray(emptyArray_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(vertexArray_);
    // The copy changed the framebuffer, viewport, program, texture and render states behind the
    // cache's back. Without this, the next ordinary draw could take them for its own and skip
    // sending them.
    forgetGlState();
    return true;
}

void Gl33Device::forgetGlState()
{
    // Makes no GL call; it only spoils the record so that later comparisons fail. Texture and
    // framebuffer become ~0u and not 0, because 0 is a real binding that a later request could
    // match.
    gl_.valid = false;
    gl_.programKey = ~0u;
    gl_.texture = ~0u;
    gl_.sampler = 0;
    gl_.framebuffer = ~0u;
    gl_.targetWidth = gl_.targetHeight = 0;
}

}  // namespace platform::gl33
