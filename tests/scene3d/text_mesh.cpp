// 3D text meshes from installed fonts: closed, outward-facing, as wide as
// the pen's advance and as deep as the extrusion, finer for a smaller
// deviation, and refused (never made unbounded) for bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "fonts/font_library.h"
#include "scene3d/text_mesh.h"

using namespace scene3d;

namespace {

const char* const gothicSjis = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // "ＭＳ ゴシック"

TextFont fontFor(const char* faceSjis, int charset, bool italic = false)
{
    fonts::FontLibrary library;
    fonts::FontRequest request;
    request.faceSjis = faceSjis;
    request.charset = charset;
    request.italic = italic;
    std::optional<TextFont> font = openTextFont(library, request);
    EXPECT_TRUE(font.has_value()) << faceSjis;
    return font.value_or(TextFont{});
}

struct Bounds {
    glm::vec3 low{std::numeric_limits<float>::max()}, high{-std::numeric_limits<float>::max()};
};

Bounds boundsOf(const Mesh& mesh)
{
    Bounds b;
    for (const MeshVertex& v : mesh.vertices) {
        b.low = glm::min(b.low, v.position);
        b.high = glm::max(b.high, v.position);
    }
    return b;
}

// Checks indices, unit normals and that every triangle's edges' cross
// product points along its vertices' normals; returns the enclosed volume
// and the area of the face at z = 0.
void checkSurface(const Mesh& mesh, double& volume, double& frontArea)
{
    volume = frontArea = 0.0;
    ASSERT_FALSE(mesh.indices.empty());
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    for (const MeshVertex& v : mesh.vertices)
        ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-5f);
    for (size_t i = 0; i < mesh.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k)
            ASSERT_LT(mesh.indices[i + k], mesh.vertices.size());
        const MeshVertex &a = mesh.vertices[mesh.indices[i]], &b = mesh.vertices[mesh.indices[i + 1]],
                         &c = mesh.vertices[mesh.indices[i + 2]];
        glm::dvec3 pa(a.position), pb(b.position), pc(c.position);
        glm::dvec3 n = glm::cross(pb - pa, pc - pa);
        ASSERT_GT(glm::dot(n, glm::dvec3(a.normal)), 0.0) << "triangle " << i / 3;
        ASSERT_GT(glm::dot(n, glm::dvec3(c.normal)), 0.0) << "triangle " << i / 3;
        volume += glm::dot(pa, n) / 6.0;
        if (a.normal.z > 0.5f)
            frontArea += glm::length(n) / 2.0;
    }
}

}  // namespace

TEST(TextMesh, ClosedOutwardAndSizedByAdvanceAndExtrusion)
{
    TextFont latin = fontFor("tahoma", 0);
    TextFont gothic = fontFor(gothicSjis, 128);
    struct Case {
        const char* what;
        const TextFont& font;
        std::u32string text;
        float extrusion;
    };
    const Case cases[] = {
        {"H", latin, U"H", 0.5f},
        {"word with a space", latin, U"Hello, world", 0.2f},
        {"holes", latin, U"B8@", 1.0f},
        {"Japanese in the gothic", gothic, U"日本語のテキスト", 0.3f},
        {"Japanese through the fallback", latin, U"Aあ", 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextMesh made = makeTextMesh(c.font, c.text, 0.01f, c.extrusion);
        ASSERT_NE(made.mesh, nullptr);
        double volume, frontArea;
        checkSurface(*made.mesh, volume, frontArea);
        // A closed surface wound outward encloses its face times its depth.
        EXPECT_GT(frontArea, 0.01);
        EXPECT_NEAR(volume, frontArea * c.extrusion, 0.02 * frontArea * c.extrusion);

        Bounds b = boundsOf(*made.mesh);
        EXPECT_FLOAT_EQ(b.high.z, 0.0f);
        EXPECT_FLOAT_EQ(b.low.z, -c.extrusion);
        EXPECT_GT(b.low.x, -0.1f);
        EXPECT_LT(b.high.x, made.advance + 0.1f);
        EXPECT_GT(b.high.x, made.advance - 0.6f);  // the last letter ends near the pen
        EXPECT_GT(b.high.y, 0.5f);                 // capitals and kana stand at least half an em
        EXPECT_LT(b.high.y, 1.2f);
        EXPECT_GT(b.low.y, -0.4f);
        EXPECT_GT(made.advance, 0.4f * float(c.text.size()));
    }
}

TEST(TextMesh, PenAdvancesByEachLetter)
{
    TextFont latin = fontFor("tahoma", 0);
    TextMesh one = makeTextMesh(latin, U"H", 0.01f, 0.1f);
    TextMesh two = makeTextMesh(latin, U"HH", 0.01f, 0.1f);
    TextMesh spaced = makeTextMesh(latin, U" H", 0.01f, 0.1f);
    ASSERT_TRUE(one.mesh && two.mesh && spaced.mesh);
    EXPECT_NEAR(two.advance, 2.0f * one.advance, 1e-5f);
    EXPECT_NEAR(boundsOf(*two.mesh).high.x - boundsOf(*one.mesh).high.x, one.advance, 1e-4f);
    EXPECT_GT(boundsOf(*spaced.mesh).low.x, boundsOf(*one.mesh).low.x + 0.1f);
    EXPECT_EQ(two.mesh->vertices.size(), 2 * one.mesh->vertices.size());
}

TEST(TextMesh, SmallerDeviationGivesMoreCurvePoints)
{
    TextFont latin = fontFor("tahoma", 0);
    size_t coarse = makeTextMesh(latin, U"O", 0.005f, 0.1f).mesh->vertices.size();
    size_t fine = makeTextMesh(latin, U"O", 0.0002f, 0.1f).mesh->vertices.size();
    size_t straight = makeTextMesh(latin, U"O", 1e30f, 0.1f).mesh->vertices.size();
    size_t finest = makeTextMesh(latin, U"O", 0.0f, 0.1f).mesh->vertices.size();
    EXPECT_LT(straight, coarse);
    EXPECT_LT(coarse, fine);
    EXPECT_LE(fine, finest);
    // Straight-edged letters do not change.
    EXPECT_EQ(makeTextMesh(latin, U"H", 0.05f, 0.1f).mesh->vertices.size(),
              makeTextMesh(latin, U"H", 0.0f, 0.1f).mesh->vertices.size());
}

TEST(TextMesh, SyntheticItalicLeansRight)
{
    TextFont upright = fontFor("tahoma", 0);
    TextFont italic = upright;
    italic.faces[0].syntheticItalic = true;
    TextMesh a = makeTextMesh(upright, U"I", 0.01f, 0.1f), b = makeTextMesh(italic, U"I", 0.01f, 0.1f);
    ASSERT_TRUE(a.mesh && b.mesh);
    EXPECT_GT(boundsOf(*b.mesh).high.x, boundsOf(*a.mesh).high.x + 0.1f);
}

TEST(TextMesh, RefusesBadInputWithoutMeshes)
{
    TextFont latin = fontFor("tahoma", 0);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    TextFont missing;
    fonts::FontMatch nowhere;
    nowhere.file = "/nonexistent/font.ttf";
    missing.faces.push_back(nowhere);
    struct Case {
        const char* what;
        const TextFont& font;
        std::u32string text;
        float deviation, extrusion;
    } cases[] = {
        {"empty text", latin, U"", 0.01f, 0.1f},
        {"spaces only", latin, U"   ", 0.01f, 0.1f},
        {"control characters only", latin, U"\r\n\t", 0.01f, 0.1f},
        {"negative deviation", latin, U"H", -0.01f, 0.1f},
        {"NaN deviation", latin, U"H", nan, 0.1f},
        {"infinite deviation", latin, U"H", inf, 0.1f},
        {"negative extrusion", latin, U"H", 0.01f, -1.0f},
        {"NaN extrusion", latin, U"H", 0.01f, nan},
        {"infinite extrusion", latin, U"H", 0.01f, inf},
        {"unreadable font file", missing, U"H", 0.01f, 0.1f},
        {"no font", TextFont{}, U"H", 0.01f, 0.1f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeTextMesh(c.font, c.text, c.deviation, c.extrusion).mesh, nullptr) << c.what;

    // No extrusion: the two faces only.
    TextMesh flat = makeTextMesh(latin, U"H", 0.01f, 0.0f);
    ASSERT_NE(flat.mesh, nullptr);
    EXPECT_FLOAT_EQ(boundsOf(*flat.mesh).low.z, 0.0f);
    // The longest text of intricate letters at the finest deviation stays bounded.
    TextFont gothic = fontFor(gothicSjis, 128);
    TextMesh big = makeTextMesh(gothic, std::u32string(maxTextCharacters, U'鬱'), 0.0f, 0.1f);
    if (big.mesh) {
        EXPECT_LE(big.mesh->vertices.size(), maxTextVertices);
    }
}

TEST(TextMesh, ProgramTextDecodesAsTwoDimensionalTextDoes)
{
    EXPECT_EQ(decodeProgramText("A\x93\xfa\x96\x7b\xb1"), U"A日本ｱ");  // ASCII, kanji, half-width kana
    EXPECT_EQ(decodeProgramText(std::string_view("AB\0CD", 5)), U"AB");
    EXPECT_EQ(decodeProgramText("\x81"), U"\u30FB");  // a lead byte alone
    EXPECT_EQ(decodeProgramText(std::string(1000, 'x')).size(), maxTextCharacters);
}

TEST(TextMesh, CurvedSidesShadeSmoothlyWhileCornersStaySharp)
{
    TextFont latin = fontFor("tahoma", 0);
    // Side normals found at each point of the face at z = 0.
    auto sideNormalsAt = [](const Mesh& mesh) {
        std::map<std::pair<float, float>, std::vector<glm::vec3>> at;
        for (const MeshVertex& v : mesh.vertices)
            if (v.normal.z == 0.0f && v.position.z == 0.0f)
                at[{v.position.x, v.position.y}].push_back(v.normal);
        return at;
    };
    TextMesh round = makeTextMesh(latin, U"O", 0.001f, 0.1f);
    TextMesh square = makeTextMesh(latin, U"H", 0.001f, 0.1f);
    ASSERT_TRUE(round.mesh && square.mesh);
    for (const auto& [point, normals] : sideNormalsAt(*round.mesh))
        for (const glm::vec3& n : normals)
            EXPECT_NEAR(glm::distance(n, normals[0]), 0.0f, 1e-5f) << point.first << ", " << point.second;
    for (const auto& [point, normals] : sideNormalsAt(*square.mesh)) {
        ASSERT_EQ(normals.size(), 2u);
        EXPECT_NEAR(glm::dot(normals[0], normals[1]), 0.0f, 1e-5f) << "a right-angled corner";
    }
}
