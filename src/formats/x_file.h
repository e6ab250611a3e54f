// Model files in the .x format: text, binary (32- or 64-bit floats) and the
// two compressed variants, read into plain data the model loader builds its
// frames, meshes, skins and animation sets from. Pure functions over bytes;
// nothing here touches a device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace formats {

// 4 x 4 matrix as stored in the file: row-major for row vectors, the
// translation in the last row.
using XMatrix = std::array<float, 16>;
constexpr XMatrix xIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct XMaterial {
    std::string name;                    // empty for an unnamed inline material
    std::array<float, 4> diffuse{};      // RGBA
    float power = 0;
    std::array<float, 3> specular{};
    std::array<float, 3> emissive{};
    std::string textureName;             // bytes as written in the file; empty when none
};

// One bone's influences, on the mesh's output vertices.
struct XSkinWeights {
    std::string boneName;
    std::vector<uint32_t> vertices;
    std::vector<float> weights;          // one per entry of vertices
    XMatrix offset = xIdentityMatrix;
};

// A mesh with one position and (when the file has normals) one normal per
// vertex: where a position is used with different normals it is split, the
// copies appended after the file's positions. Texture coordinates, colours
// and skin weights follow the split.
struct XMesh {
    std::string name;
    int frame = -1;                                   // index in XFile::frames; -1 for a mesh outside any frame
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;        // empty when the file has none
    std::vector<std::array<float, 2>> texCoords;      // empty when the file has none
    std::vector<std::array<float, 4>> colours;        // RGBA; empty when the mesh has no vertex colours
    std::vector<uint32_t> sourceVertex;               // the file's position index of each vertex
    std::vector<uint32_t> indices;                    // triangle list; faces of more than three corners as fans
    std::vector<uint32_t> triangleMaterials;          // material index of each triangle (0 without a list)
    std::vector<XMaterial> materials;                 // empty when the file gives no material list
    uint32_t fileFaceCount = 0;                       // faces as written, before the fans
    bool hasSkinHeader = false;
    uint32_t maxWeightsPerVertex = 0, maxWeightsPerFace = 0, boneCount = 0;  // from the skin header
    std::vector<XSkinWeights> skinWeights;
};

struct XFrame {
    std::string name;
    XMatrix transform = xIdentityMatrix;
    int parent = -1;                 // -1 at the top level of the file
    std::vector<int> children;       // frame indexes, in file order
    std::vector<int> meshes;         // mesh indexes, in file order
};

struct XVectorKey {
    uint32_t time = 0;
    std::array<float, 3> value{};
};
struct XRotationKey {
    uint32_t time = 0;
    std::array<float, 4> wxyz{};     // quaternion in the file's order: w, x, y, z
};
struct XMatrixKey {
    uint32_t time = 0;
    XMatrix value = xIdentityMatrix;
};

struct XAnimation {
    std::string name;
    std::string frameName;           // the frame it moves: its reference, or else its own name
    std::vector<XRotationKey> rotations;
    std::vector<XVectorKey> scales;
    std::vector<XVectorKey> positions;
    std::vector<XMatrixKey> matrices;
    bool open = false;               // options: 1 = the animation does not wrap around
    uint32_t positionQuality = 0;    // options: 0 spline, 1 linear (as written)
};

struct XAnimationSet {
    std::string name;
    uint32_t ticksPerSecond = 4800;  // the rate in force where the set was written
    std::vector<XAnimation> animations;
};

struct XFile {
    std::vector<std::string> declaredTemplates;   // names of the templates the file declares
    std::vector<XFrame> frames;                   // pre-order: a parent comes before its children
    std::vector<XMesh> meshes;
    std::vector<XAnimationSet> animationSets;
    uint32_t ticksPerSecond = 4800;               // the last rate the file gives, 4800 when none
    bool hasTicksPerSecond = false;
};

enum class XReadStatus {
    Ok,
    NotXFile,      // no "xof " header, or a format or float size the reader does not know
    Truncated,     // the input ends inside an object, a token or a list
    Malformed,     // a token or value where the layout wants another, a count that disagrees
    OutOfRange,    // an index past the vertex, normal or material count
    Compression,   // a compressed block that does not inflate to its declared size
    TooDeep,       // objects nested beyond the reader's limit
};

struct XReadResult {
    XReadStatus status = XReadStatus::Malformed;
    std::string message;   // one line for an error report; empty on success
    size_t offset = 0;     // where the fault was found (in the inflated body for compressed files)
    XFile file;            // complete only when status is Ok
    bool ok() const { return status == XReadStatus::Ok; }
};

// Frames nested deeper than this are refused rather than followed.
constexpr int maxXNestingDepth = 128;

// Reads a whole file. Every fault in the input gives a status and a message,
// never a crash; allocations follow what the input really holds.
XReadResult readXFile(std::span<const uint8_t> bytes);

}  // namespace formats
