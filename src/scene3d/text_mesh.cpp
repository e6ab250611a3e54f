#include "scene3d/text_mesh.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "fonts/font_matching.h"
#include "platform/gpu/polygon_tessellator.h"
#include "platform/os/text_codec.h"
#include "platform/os/text_codec_utf8.h"

namespace scene3d {

namespace {

// Same as 2D text: the Japanese gothic with the Japanese character set.
const char* const gothicFaceSjis = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // "ＭＳ ゴシック"
constexpr int shiftJisCharset = 128;
constexpr char32_t undecodableCharacter = 0x30FB;
// Slant of a synthetic italic (x += y * shear) and growth of a synthetic bold, in ems.
constexpr double italicShear = 0.2;
constexpr double boldStrength = 1.0 / 24.0;
// Side edges meeting at less than this angle (45 degrees) share a normal.
constexpr float smoothCornerCosine = 0.7071f;

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() { FT_Init_FreeType(&lib); }
    FtLibrary(const FtLibrary&) = delete;
    FtLibrary& operator=(const FtLibrary&) = delete;
    ~FtLibrary() { if (lib) FT_Done_FreeType(lib); }
};

struct FtFace {
    FT_Face face = nullptr;
    FtFace() = default;
    FtFace(const FtFace&) = delete;
    FtFace& operator=(const FtFace&) = delete;
    ~FtFace() { if (face) FT_Done_Face(face); }
};

using Contour = std::vector<glm::dvec2>;

// Collects the contours of one glyph outline in ems, curves cut into chords
// no further than `deviation` from the curve.
struct OutlineWalk {
    double scale;       // ems per font unit
    glm::dvec2 origin;  // pen position, ems
    double deviation;
    std::vector<Contour> contours;

    glm::dvec2 toEm(const FT_Vector* v) const { return origin + glm::dvec2(double(v->x), double(v->y)) * scale; }
    glm::dvec2 last() const { return contours.back().back(); }

    // Chords for a curve whose second difference is at most `bend` (ems):
    // chords of 1/n of the parameter stray at most bend / (8 n^2).
    int chordsFor(double bend) const
    {
        double n = std::ceil(std::sqrt(bend / (8.0 * deviation)));
        if (!(n >= 1.0))
            return 1;
        return int(std::min(n, double(maxChordsPerCurve)));
    }

    static int moveTo(const FT_Vector* to, void* user)
    {
        auto* w = static_cast<OutlineWalk*>(user);
        w->contours.push_back({w->toEm(to)});
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        auto* w = static_cast<OutlineWalk*>(user);
        if (w->contours.empty())
            return 1;
        w->contours.back().push_back(w->toEm(to));
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* w = static_cast<OutlineWalk*>(user);
        if (w->contours.empty())
            return 1;
        glm::dvec2 p0 = w->last(), p1 = w->toEm(control), p2 = w->toEm(to);
        int n = w->chordsFor(2.0 * glm::length(p0 - 2.0 * p1 + p2));
        for (int i = 1; i <= n; ++i) {
            double t = double(i) / n, u = 1.0 - t;
            w->contours.back().push_back(u * u * p0 + 2.0 * u * t * p1 + t * t * p2);
        }
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto* w = static_cast<OutlineWalk*>(user);
        if (w->contours.empty())
            return 1;
        glm::dvec2 p0 = w->last(), p1 = w->toEm(c1), p2 = w->toEm(c2), p3 = w->toEm(to);
        double bend = 6.0 * std::max(glm::length(p0 - 2.0 * p1 + p2), glm::length(p1 - 2.0 * p2 + p3));
        int n = w->chordsFor(bend);
        for (int i = 1; i <= n; ++i) {
            double t = double(i) / n, u = 1.0 - t;
            w->contours.back().push_back(u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 +
                                         t * t * t * p3);
        }
        return 0;
    }
};

// Drops repeated points and the closing point that repeats the first.
void tidy(Contour& c)
{
    c.erase(std::unique(c.begin(), c.end()), c.end());
    while (c.size() > 1 && c.back() == c.front())
        c.pop_back();
}

class MeshBuilder {
public:
    explicit MeshBuilder(Mesh& mesh) : mesh_(mesh) {}

    uint32_t vertex(glm::dvec2 p, double z, glm::vec3 normal)
    {
        mesh_.vertices.push_back({glm::vec3(float(p.x), float(p.y), float(z)), normal});
        return uint32_t(mesh_.vertices.size() - 1);
    }

    // A triangle wound so that its edges' cross product points along `outward`.
    void triangle(uint32_t a, uint32_t b, uint32_t c, glm::vec3 outward)
    {
        const glm::vec3 pa = mesh_.vertices[a].position, pb = mesh_.vertices[b].position,
                        pc = mesh_.vertices[c].position;
        glm::vec3 n = glm::cross(pb - pa, pc - pa);
        float along = glm::dot(n, outward);
        if (along == 0.0f)
            return;  // no area
        if (along < 0.0f)
            std::swap(b, c);
        mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
    }

private:
    Mesh& mesh_;
};

// Caps and sides of one glyph. `fillRight`: the filled side of each contour
// lies to the right of its direction (TrueType's convention; the other is
// PostScript's).
bool extrudeGlyph(Mesh& mesh, const std::vector<Contour>& contours, bool fillRight, double depth)
{
    std::optional<platform::Triangulation> faces = platform::triangulateContours(contours);
    if (!faces)
        return false;
    size_t sideVertices = 0;
    for (const Contour& c : contours)
        sideVertices += c.size() >= 3 ? 4 * c.size() : 0;
    if (mesh.vertices.size() + 2 * faces->points.size() + sideVertices > maxTextVertices)
        return false;

    MeshBuilder out(mesh);
    const glm::vec3 up(0.0f, 0.0f, 1.0f), down(0.0f, 0.0f, -1.0f);
    uint32_t front = uint32_t(mesh.vertices.size());
    for (const glm::dvec2& p : faces->points)
        out.vertex(p, 0.0, up);
    uint32_t back = uint32_t(mesh.vertices.size());
    for (const glm::dvec2& p : faces->points)
        out.vertex(p, -depth, down);
    const std::vector<uint32_t>& tri = faces->triangles;
    for (size_t i = 0; i + 2 < tri.size(); i += 3) {
        out.triangle(front + tri[i], front + tri[i + 1], front + tri[i + 2], up);
        out.triangle(back + tri[i], back + tri[i + 1], back + tri[i + 2], down);
    }
    if (depth == 0.0)
        return true;

    // Sides: one quad per edge, facing away from the filled side. Where two
    // edges meet at a shallow angle (along a flattened curve) both take the
    // mean of their normals, so curves shade smoothly; corners stay sharp.
    for (const Contour& c : contours) {
        if (c.size() < 3)
            continue;
        const size_t m = c.size();
        std::vector<glm::vec3> edgeNormal(m);
        for (size_t i = 0; i < m; ++i) {
            glm::dvec2 d = c[(i + 1) % m] - c[i];
            glm::dvec2 away = fillRight ? glm::dvec2(-d.y, d.x) : glm::dvec2(d.y, -d.x);
            double length = glm::length(away);
            edgeNormal[i] = length > 0.0 ? glm::vec3(float(away.x / length), float(away.y / length), 0.0f)
                                         : glm::vec3(0.0f);
        }
        // The normal of edge i at the point it shares with edge `other`.
        auto pointNormal = [&](size_t i, size_t other) {
            glm::vec3 mean = edgeNormal[i] + edgeNormal[other];
            if (glm::dot(edgeNormal[i], edgeNormal[other]) < smoothCornerCosine || glm::length(mean) < 1e-6f)
                return edgeNormal[i];
            return glm::normalize(mean);
        };
        for (size_t i = 0; i < m; ++i) {
            if (edgeNormal[i] == glm::vec3(0.0f))
                continue;
            glm::dvec2 a = c[i], b = c[(i + 1) % m];
            glm::vec3 na = pointNormal(i, (i + m - 1) % m), nb = pointNormal(i, (i + 1) % m);
            uint32_t a0 = out.vertex(a, 0.0, na), b0 = out.vertex(b, 0.0, nb);
            uint32_t a1 = out.vertex(a, -depth, na), b1 = out.vertex(b, -depth, nb);
            out.triangle(a0, b0, b1, edgeNormal[i]);
            out.triangle(a0, b1, a1, edgeNormal[i]);
        }
    }
    return true;
}

}  // namespace

std::optional<TextFont> openTextFont(fonts::FontLibrary& library, const fonts::FontRequest& request)
{
    std::optional<fonts::FontMatch> chosen = library.resolve(request);
    if (!chosen)
        return std::nullopt;
    TextFont font;
    font.faces.push_back(*chosen);
    fonts::FontRequest gothic = request;
    gothic.faceSjis = gothicFaceSjis;
    gothic.charset = shiftJisCharset;
    std::optional<fonts::FontMatch> fallback = library.resolve(gothic);
    if (fallback && (fallback->file != chosen->file || fallback->faceIndex != chosen->faceIndex))
        font.faces.push_back(*fallback);
    return font;
}

std::u32string decodeProgramText(std::string_view sjis)
{
    sjis = sjis.substr(0, sjis.find('\0'));
    std::u32string text = platform::decodeUtf8(platform::sjisToUtf8(sjis));
    std::replace(text.begin(), text.end(), U'\uFFFD', undecodableCharacter);
    if (text.size() > maxTextCharacters)
        text.resize(maxTextCharacters);
    return text;
}

TextMesh makeTextMesh(const TextFont& font, std::u32string_view text, float deviation, float extrusion)
{
    TextMesh result;
    if (!std::isfinite(deviation) || deviation < 0.0f || !std::isfinite(extrusion) || extrusion < 0.0f)
        return result;
    if (font.faces.empty() || text.size() > maxTextCharacters)
        return result;
    FtLibrary ft;
    if (ft.lib == nullptr)
        return result;
    std::vector<FtFace> faces(font.faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        const fonts::FontMatch& m = font.faces[i];
        if (FT_New_Face(ft.lib, m.file.c_str(), m.faceIndex, &faces[i].face) != 0 ||
            !FT_IS_SCALABLE(faces[i].face) || faces[i].face->units_per_EM == 0)
            faces[i].face = nullptr;
    }
    if (faces[0].face == nullptr)
        return result;

    // The finest deviation a chord count can still meet; asking for less
    // gives the most chords a curve may have.
    const double dev = std::max(double(deviation), 1e-6);
    auto mesh = std::make_shared<Mesh>();
    double penX = 0.0;
    for (char32_t ch : text) {
        if (ch < 0x20 || ch == 0x7F)
            continue;
        size_t which = 0;
        FT_UInt glyph = 0;
        for (size_t i = 0; i < faces.size() && glyph == 0; ++i)
            if (faces[i].face != nullptr && (glyph = FT_Get_Char_Index(faces[i].face, FT_ULong(ch))) != 0)
                which = i;
        FT_Face face = faces[which].face;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
            continue;
        const double scale = 1.0 / face->units_per_EM;
        const fonts::FontMatch& match = font.faces[which];
        FT_GlyphSlot slot = face->glyph;
        double advance = double(slot->metrics.horiAdvance) * scale;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
            FT_Outline& outline = slot->outline;
            if (match.syntheticBold)
                FT_Outline_Embolden(&outline, FT_Pos(boldStrength * face->units_per_EM));
            if (match.syntheticItalic) {
                FT_Matrix shear{0x10000, FT_Fixed(italicShear * 0x10000), 0, 0x10000};
                FT_Outline_Transform(&outline, &shear);
            }
            FT_Orientation orientation = FT_Outline_Get_Orientation(&outline);
            OutlineWalk walk{scale, {penX, 0.0}, dev, {}};
            FT_Outline_Funcs funcs{&OutlineWalk::moveTo, &OutlineWalk::lineTo, &OutlineWalk::conicTo,
                                   &OutlineWalk::cubicTo, 0, 0};
            if (orientation != FT_ORIENTATION_NONE && FT_Outline_Decompose(&outline, &funcs, &walk) == 0) {
                for (Contour& c : walk.contours)
                    tidy(c);
                if (!extrudeGlyph(*mesh, walk.contours, orientation == FT_ORIENTATION_TRUETYPE, extrusion))
                    return result;
            }
        }
        penX += advance;
    }
    if (mesh->indices.empty())
        return result;
    result.mesh = std::move(mesh);
    result.advance = float(penX);
    return result;
}

}  // namespace scene3d
