// The text of an effect: the directive lines that declare its samplers,
// techniques and passes, read before the GLSL around them is compiled.
#include <sstream>

#include "platform/gpu/gpu_device_gl33_device.h"

namespace platform::gl33 {

namespace {

// Texture units are those every GL 3.3 fragment stage has.
constexpr int maxEffectSamplers = 16;

// A row pairing the word an effect text uses with its enum value. Supporting another word takes
// one more row in the table, since lookUp walks whatever rows are there.
struct NamedFilter {
    const char* name;
    TextureFilter filter;
};
constexpr NamedFilter filterNames[] = {
    {"none", TextureFilter::None},
    {"point", TextureFilter::Point},
    {"linear", TextureFilter::Linear},
};

struct NamedAddress {
    const char* name;
    TextureAddress address;
};
constexpr NamedAddress addressNames[] = {
    {"wrap", TextureAddress::Wrap},     {"mirror", TextureAddress::Mirror},
    {"clamp", TextureAddress::Clamp},   {"border", TextureAddress::Border},
    {"mirroronce", TextureAddress::MirrorOnce},
};

// Stream extraction treats a run of blanks, tabs or a trailing carriage return as one break, so
// indentation does not matter. A setting must therefore be written without spaces: "min = point"
// comes out as three words, and splitSetting refuses the first.
std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// "key=value" into its halves; false without '='.
bool splitSetting(const std::string& word, std::string& key, std::string& value)
{
    // Only the first '=' divides the word: "min=linear" gives "min" and "linear", and a second '='
    // would stay in the value. An empty key or an empty value is refused, so callers never store a
    // blank name.
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
        return false;
    key = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

// Takes exactly "true" or "false". On other words `out` stays empty, and an empty optional means
// the pass leaves that render state as the device holds it, which is different from false.
bool parseBool(const std::string& text, std::optional<bool>& out)
{
    if (text == "true" || text == "false") {
        out = text == "true";
        return true;
    }
    return false;
}

bool parseCull(const std::string& text, std::optional<CullMode>& out)
{
    // "none" stores a value that turns culling off, whereas a pass without the setting keeps `out`
    // empty and inherits the device's cull mode.
    if (text == "none")
        out = CullMode::None;
    else if (text == "cw")
        out = CullMode::Clockwise;
    else if (text == "ccw")
        out = CullMode::CounterClockwise;
    else
        return false;
    return true;
}

// Searches one of the name tables above and copies the member that `field` points at, so filters
// and addresses share a single search. The match is case-sensitive, and `out` keeps its old value
// when the name is missing.
template <class Row, size_t N, class T>
bool lookUp(const Row (&rows)[N], const std::string& name, T Row::*field, T& out)
{
    for (const Row& row : rows)
        if (name == row.name) {
            out = row.*field;
            return true;
        }
    return false;
}

}  // namespace

int findEffectParameter(const EffectObject& effect, std::string_view name)
{
    // The index returned is what samplers, passes and callers keep in place of the name. It stays
    // right because parameters are only appended while an effect is built, never removed or
    // reordered.
    for (size_t i = 0; i < effect.parameters.size(); ++i)
        if (effect.parameters[i].name == name)
            return int(i);
    return -1;
}

namespace {

// Empty, or what is wrong with the directive.
std::string parseSampler(EffectObject& effect, const std::vector<std::string>& words)
{
    if (words.size() < 3)
        return "a sampler needs a name and settings";
    EffectSampler sampler;
    sampler.name = words[2];
    for (size_t i = 3; i < words.size(); ++i) {
        std::string key, value;
        bool ok = splitSetting(words[i], key, value);
        if (ok && key == "texture") {
            // Samplers naming the same texture share one parameter, so setting it once feeds them
            // all. A new one keeps type 0, the mark of a texture parameter; numeric parameters
            // join later, when collectEffectUniforms reads the linked passes.
            int found = findEffectParameter(effect, value);
            if (found < 0) {
                EffectParameter texture;
                texture.name = value;
                effect.parameters.push_back(texture);
                found = int(effect.parameters.size()) - 1;
            }
            ok = effect.parameters[size_t(found)].type == 0;
            sampler.textureParameter = found;
        } else if (ok && (key == "min" || key == "mag" || key == "mip")) {
            // The reference picks the field to fill, so one lookUp serves all three keys. Filters
            // that are not mentioned keep the defaults of SamplerState.
            TextureFilter& f = key == "min" ? sampler.state.minFilter
                               : key == "mag" ? sampler.state.magFilter
                                              : sampler.state.mipFilter;
            ok = lookUp(filterNames, value, &NamedFilter::filter, f);
        } else if (ok && (key == "addressU" || key == "addressV" || key == "addressW")) {
            // Textures here are two-dimensional: W is checked and has no use.
            TextureAddress unused;
            TextureAddress& a = key == "addressU" ? sampler.state.addressU
                                : key == "addressV" ? sampler.state.addressV
                                                    : unused;
            ok = lookUp(addressNames, value, &NamedAddress::address, a);
        } else {
            ok = false;
        }
        if (!ok)
            return "sampler " + sampler.name + ": bad setting " + words[i];
    }
    if (sampler.textureParameter < 0)
        return "sampler " + sampler.name + " names no texture";
    // A sampler's index is also its texture unit, so the seventeenth declaration would have no
    // unit to sit on.
    if (effect.samplers.size() >= size_t(maxEffectSamplers))
        return "too many samplers";
    effect.samplers.push_back(sampler);
    return {};
}

// Empty, or what is wrong with the directive.
std::string parsePass(EffectObject& effect, const std::vector<std::string>& words)
{
    // A pass belongs to the technique declared most recently above it, so the order of lines in
    // the text decides the grouping. This test also makes the later techniques.back() valid.
    if (effect.techniques.empty() || words.size() < 3)
        return "a pass needs a name and a technique above it";
    EffectPass pass;
    pass.name = words[2];
    for (size_t i = 3; i < words.size(); ++i) {
        std::string key, value;
        // A word that is no key=value pair leaves `ok` false, falls through every branch to the
        // last one and is reported like an unknown key.
        bool ok = splitSetting(words[i], key, value);
        if (ok && key == "vertex")
            pass.vertexFunction = value;
        else if (ok && key == "fragment")
            pass.fragmentFunction = value;
        else if (ok && key == "ZEnable")
            ok = parseBool(value, pass.zEnable);
        else if (ok && key == "ZWriteEnable")
            ok = parseBool(value, pass.zWriteEnable);
        else if (ok && key == "AlphaBlendEnable")
            ok = parseBool(value, pass.alphaBlendEnable);
        else if (ok && key == "CullMode")
            ok = parseCull(value, pass.cullMode);
        else
            ok = false;
        if (!ok)
            return "pass " + pass.name + ": bad setting " + words[i];
    }
    // Function names are only checked for presence here. Whether the GLSL defines them shows when
    // linkEffectPass compiles the stages.
    if (pass.vertexFunction.empty() || pass.fragmentFunction.empty())
        return "pass " + pass.name + " needs a vertex and a fragment function";
    effect.techniques.back().passes.push_back(pass);
    return {};
}

}  // namespace

std::string parseEffectText(EffectObject& effect, std::string_view source, std::string& glsl)
{
    // Stops at the first error, with `effect` and `glsl` filled up to that point. createEffect
    // works on a local object, so a half-read effect is simply dropped.
    glsl.clear();
    std::istringstream in{std::string(source)};
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        std::vector<std::string> words = splitWords(line);
        bool ours = words.size() >= 2 && words[0] == "#pragma" &&
                    (words[1] == "sampler" || words[1] == "technique" || words[1] == "pass");
        glsl += ours ? std::string() : line;
        glsl += '\n';
        if (!ours)
            continue;
        std::string error;
        if (words[1] == "sampler")
            error = parseSampler(effect, words);
        else if (words[1] == "pass")
            error = parsePass(effect, words);
        else if (words.size() == 3)
            effect.techniques.push_back({words[2], {}});
        else
            error = "a technique needs one name";
        if (!error.empty())
            return "line " + std::to_string(lineNumber) + ": " + error;
    }
    // These checks wait for the end of the text because passes follow their technique. After
    // success, technique 0 and its pass 0 exist.
    if (effect.techniques.empty())
        return "no technique";
    for (const EffectTechnique& t : effect.techniques)
        if (t.passes.empty())
            return "technique " + t.name + " has no pass";
    return {};
}

}  // namespace platform::gl33
