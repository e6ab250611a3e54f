// Turns a mesh as written into one vertex per (position, normal) pair and a
// triangle list, carrying texture coordinates, colours, materials and skin
// weights along.
#include "formats/x_file_mesh.h"

#include <unordered_map>

namespace formats::xmesh {
namespace {

constexpr uint32_t unassigned = 0xFFFFFFFFu;

// The vertex of each corner. A position keeps its own index for the first
// normal it meets; another normal at the same position makes a copy, appended.
std::vector<uint32_t> splitVertices(const RawMesh& raw, XMesh& mesh)
{
    const uint32_t positionCount = uint32_t(raw.positions.size());
    mesh.positions = raw.positions;
    mesh.sourceVertex.resize(positionCount);
    for (uint32_t i = 0; i < positionCount; ++i)
        mesh.sourceVertex[i] = i;
    if (!raw.hasNormals)
        return raw.faces.corners;

    std::vector<uint32_t> vertexOfCorner(raw.faces.corners.size());
    std::vector<uint32_t> normalOfPosition(positionCount, unassigned);
    std::unordered_map<uint64_t, uint32_t> copies;
    std::vector<uint32_t> normalOfCopy;
    for (size_t c = 0; c < raw.faces.corners.size(); ++c) {
        uint32_t p = raw.faces.corners[c];
        uint32_t n = raw.normalFaces.corners[c];
        if (normalOfPosition[p] == unassigned)
            normalOfPosition[p] = n;
        if (normalOfPosition[p] == n) {
            vertexOfCorner[c] = p;
            continue;
        }
        auto [it, added] = copies.try_emplace((uint64_t(p) << 32) | n, uint32_t(mesh.positions.size()));
        if (added) {
            mesh.positions.push_back(raw.positions[p]);
            mesh.sourceVertex.push_back(p);
            normalOfCopy.push_back(n);
        }
        vertexOfCorner[c] = it->second;
    }
    // A position no face uses keeps a zero normal.
    mesh.normals.resize(mesh.positions.size());
    for (uint32_t p = 0; p < positionCount; ++p)
        mesh.normals[p] = normalOfPosition[p] == unassigned ? std::array<float, 3>{} : raw.normals[normalOfPosition[p]];
    for (size_t i = 0; i < normalOfCopy.size(); ++i)
        mesh.normals[positionCount + i] = raw.normals[normalOfCopy[i]];
    return vertexOfCorner;
}

void buildTriangles(const RawMesh& raw, const std::vector<uint32_t>& vertexOfCorner, XMesh& mesh)
{
    const FaceList& faces = raw.faces;
    uint32_t material = 0;
    for (size_t f = 0; f < faces.faceCount(); ++f) {
        if (f < raw.faceMaterials.size())
            material = raw.faceMaterials[f];  // past the list's end, its last entry goes on
        uint32_t first = faces.starts[f], end = faces.starts[f + 1];
        for (uint32_t c = first + 1; c + 1 < end; ++c) {
            mesh.indices.insert(mesh.indices.end(), {vertexOfCorner[first], vertexOfCorner[c], vertexOfCorner[c + 1]});
            mesh.triangleMaterials.push_back(material);
        }
    }
    if (mesh.materials.empty())
        std::fill(mesh.triangleMaterials.begin(), mesh.triangleMaterials.end(), 0u);
}

// Skin weights name positions of the file; each goes to every vertex made
// from that position.
void mapSkinWeights(RawMesh& raw, XMesh& mesh)
{
    const size_t positionCount = raw.positions.size();
    if (mesh.positions.size() == positionCount) {
        mesh.skinWeights = std::move(raw.skinWeights);
        return;
    }
    // Copies of each position, grouped by position.
    std::vector<uint32_t> copyStart(positionCount + 1, 0);
    for (size_t v = positionCount; v < mesh.positions.size(); ++v)
        ++copyStart[mesh.sourceVertex[v] + 1];
    for (size_t p = 0; p < positionCount; ++p)
        copyStart[p + 1] += copyStart[p];
    std::vector<uint32_t> copies(mesh.positions.size() - positionCount);
    std::vector<uint32_t> fill(copyStart.begin(), copyStart.end() - 1);
    for (size_t v = positionCount; v < mesh.positions.size(); ++v)
        copies[fill[mesh.sourceVertex[v]]++] = uint32_t(v);
    for (XSkinWeights& skin : raw.skinWeights) {
        XSkinWeights mapped;
        mapped.boneName = std::move(skin.boneName);
        mapped.offset = skin.offset;
        for (size_t i = 0; i < skin.vertices.size(); ++i) {
            uint32_t p = skin.vertices[i];
            mapped.vertices.push_back(p);
            mapped.weights.push_back(skin.weights[i]);
            for (uint32_t k = copyStart[p]; k < copyStart[p + 1]; ++k) {
                mapped.vertices.push_back(copies[k]);
                mapped.weights.push_back(skin.weights[i]);
            }
        }
        mesh.skinWeights.push_back(std::move(mapped));
    }
}

}  // namespace

void buildMesh(RawMesh& raw, XMesh& mesh)
{
    std::vector<uint32_t> vertexOfCorner = splitVertices(raw, mesh);
    mesh.fileFaceCount = uint32_t(raw.faces.faceCount());
    mesh.materials = std::move(raw.materials);
    buildTriangles(raw, vertexOfCorner, mesh);
    const size_t vertexCount = mesh.positions.size();
    if (raw.hasTexCoords) {
        // Writers that give fewer coordinates than positions leave the rest at zero.
        mesh.texCoords.resize(vertexCount);
        for (size_t v = 0; v < vertexCount; ++v) {
            uint32_t p = mesh.sourceVertex[v];
            mesh.texCoords[v] = p < raw.texCoords.size() ? raw.texCoords[p] : std::array<float, 2>{};
        }
    }
    if (raw.hasColours) {
        mesh.colours.resize(vertexCount);
        for (size_t v = 0; v < vertexCount; ++v)
            mesh.colours[v] = raw.colours[mesh.sourceVertex[v]];
    }
    mesh.hasSkinHeader = raw.hasSkinHeader;
    mesh.maxWeightsPerVertex = raw.maxWeightsPerVertex;
    mesh.maxWeightsPerFace = raw.maxWeightsPerFace;
    mesh.boneCount = raw.boneCount;
    mapSkinWeights(raw, mesh);
}

}  // namespace formats::xmesh
