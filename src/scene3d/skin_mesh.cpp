/*
 * Turns a mesh with per-bone vertex weights into vertices that are skinned through a limited
 * matrix palette, and holds the palette fill and the skinning sum. Conversion gathers normalised
 * influences per vertex, packs the faces of each material into groups whose bones fit one palette,
 * then writes each group's vertices with slots looked up in its finished bone list. Each group
 * becomes one combination, from which fillPalette builds the matrices that skinVertex applies, so
 * a vertex is only meaningful with the palette of its own combination.
 */
#include "scene3d/skin_mesh.h"

#include <algorithm>
#include <cmath>

namespace scene3d {

namespace {

struct Influence {
    uint32_t bone;
    float weight;
};
using VertexInfluences = std::vector<Influence>;

// Equal weights are ordered by bone index, so the bones that survive a cut do not depend on
// std::sort, which is not stable.
bool strongerFirst(const Influence& a, const Influence& b)
{
    return a.weight != b.weight ? a.weight > b.weight : a.bone < b.bone;
}

// Cuts the list to its `count` strongest and scales them to sum to 1. With count 4, weights 4, 2,
// 1, 1, 1 lose the last, become 1, 0.5, 0.25, 0.25 against the strongest, and end as 0.5, 0.25,
// 0.125, 0.125.
void keepStrongest(VertexInfluences& list, size_t count)
{
    std::sort(list.begin(), list.end(), strongerFirst);
    if (list.size() > count)
        list.resize(count);
    if (list.empty())
        return;
    // Measured against the strongest first, so that neither huge weights
    // (summed to infinity) nor tiny ones (lost below the smallest float) upset the sum.
    float strongest = list.front().weight;
    float sum = 0.0f;
    for (Influence& i : list) {
        // Summing finite weights can overflow to infinity, and infinity divided by itself is not a
        // number. Infinite entries therefore share the whole weight equally and finite ones beside
        // them get 0.
        i.weight = std::isinf(strongest) ? (std::isinf(i.weight) ? 1.0f : 0.0f) : i.weight / strongest;
        sum += i.weight;
    }
    for (Influence& i : list)
        i.weight /= sum;
}

// Each vertex's influences: a bone naming a vertex twice counts once with
// the summed weight; the four strongest stay, renormalised.
std::vector<VertexInfluences> gatherInfluences(size_t vertexCount, std::span<const SkinBone> bones)
{
    std::vector<VertexInfluences> all(vertexCount);
    for (uint32_t b = 0; b < bones.size(); ++b) {
        const SkinBone& bone = bones[b];
        size_t n = std::min(bone.vertices.size(), bone.weights.size());
        for (size_t k = 0; k < n; ++k) {
            uint32_t v = bone.vertices[k];
            float w = bone.weights[k];
            // Written as !(w > 0.0f) so that NaN is dropped along with zero and negative weights.
            if (v >= vertexCount || !(w > 0.0f) || !std::isfinite(w))
                continue;
            VertexInfluences& list = all[v];
            // Bones are visited in index order, so an earlier entry for this bone can only be the
            // last in the list.
            if (!list.empty() && list.back().bone == b)
                list.back().weight += w;
            else
                list.push_back({b, w});
        }
    }
    for (VertexInfluences& list : all)
        keepStrongest(list, maxInfluences);
    return all;
}

// A group of faces of one material sharing one palette; bones kept sorted.
struct FaceGroup {
    uint32_t material;
    std::vector<uint32_t> bones;
    std::vector<uint32_t> faces;
    std::vector<std::vector<uint32_t>> trimmedBones;  // per face: empty, or the bones a trimmed face keeps
};

// Counts how many palette entries a face would add: {5, 7} against {2, 5, 9} gives 1. The first
// list must be sorted for the binary search.
size_t missingFrom(const std::vector<uint32_t>& sortedBones, const std::vector<uint32_t>& wanted)
{
    size_t missing = 0;
    for (uint32_t b : wanted)
        missing += std::binary_search(sortedBones.begin(), sortedBones.end(), b) ? 0 : 1;
    return missing;
}

// The bones a face's vertices use, sorted; when more than `limit`, the
// strongest by their summed weight over the face, and `trimmed` is set.
std::vector<uint32_t> faceBones(const std::vector<VertexInfluences>& influences, const uint32_t* corners,
                                uint32_t limit, bool& trimmed)
{
    VertexInfluences sums;
    for (int c = 0; c < 3; ++c)
        for (const Influence& i : influences[corners[c]]) {
            auto same = std::find_if(sums.begin(), sums.end(), [&](const Influence& s) { return s.bone == i.bone; });
            if (same != sums.end())
                same->weight += i.weight;
            else
                sums.push_back(i);
        }
    trimmed = sums.size() > limit;
    if (trimmed) {
        std::sort(sums.begin(), sums.end(), strongerFirst);
        sums.resize(limit);
    }
    std::vector<uint32_t> bones;
    for (const Influence& s : sums)
        bones.push_back(s.bone);
    // Sorted by index again, because restrictTo searches this list with binary_search.
    std::sort(bones.begin(), bones.end());
    return bones;
}

// A trimmed face's vertex keeps only the face's bones; one left with none
// follows the face's strongest bone.
VertexInfluences restrictTo(const VertexInfluences& list, const std::vector<uint32_t>& kept, uint32_t strongest)
{
    VertexInfluences out;
    for (const Influence& i : list)
        if (std::binary_search(kept.begin(), kept.end(), i.bone))
            out.push_back(i);
    if (out.empty())
        out.push_back({strongest, 1.0f});
    // The list already fits the limit, so this only rescales: 0.5 and 0.25 left after losing a
    // third bone become 2/3 and 1/3.
    keepStrongest(out, maxInfluences);
    return out;
}

// The conversion indexes these arrays without further checks, so this must pass first. Normals are
// required, while texture coordinates, colours and face materials may be empty. A mesh with no
// faces passes.
bool meshIsWellFormed(const SkinSourceMesh& mesh)
{
    size_t nv = mesh.positions.size();
    size_t nf = mesh.indices.size() / 3;
    if (mesh.indices.size() % 3 != 0 || mesh.normals.size() != nv || (!mesh.texCoords.empty() && mesh.texCoords.size() != nv) ||
        (!mesh.colours.empty() && mesh.colours.size() != nv) ||
        (!mesh.faceMaterials.empty() && mesh.faceMaterials.size() != nf))
        return false;
    return std::all_of(mesh.indices.begin(), mesh.indices.end(), [&](uint32_t i) { return i < nv; });
}

std::vector<FaceGroup> groupFaces(const SkinSourceMesh& mesh, const std::vector<VertexInfluences>& influences,
                                  uint32_t paletteSize, bool haveBones, uint32_t& trimmedFaces)
{
    uint32_t faceCount = uint32_t(mesh.indices.size() / 3);
    std::vector<uint32_t> order(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        order[f] = f;
    auto material = [&](uint32_t f) { return mesh.faceMaterials.empty() ? 0u : mesh.faceMaterials[f]; };
    // Brings each material's faces together, so its groups are contiguous; the stable sort keeps
    // source order within a material.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return material(a) < material(b); });

    std::vector<FaceGroup> groups;
    size_t firstOfMaterial = 0;
    for (uint32_t f : order) {
        uint32_t m = material(f);
        if (groups.empty() || groups.back().material != m)
            firstOfMaterial = groups.size();
        bool trimmed = false;
        std::vector<uint32_t> bones = faceBones(influences, &mesh.indices[size_t(f) * 3], paletteSize, trimmed);
        if (bones.empty() && haveBones)
            bones.push_back(0);  // unweighted corners follow the group's first bone; make sure it has one
        trimmedFaces += trimmed ? 1 : 0;
        // First fit: the oldest group of the material that still has room.
        size_t g = firstOfMaterial;
        // With a palette of 4, a group holding {1, 2, 3} takes a face using {3, 4} but not one
        // using {4, 5}. A new group has room for any face, since faceBones returns at most
        // paletteSize bones.
        while (g < groups.size() && groups[g].bones.size() + missingFrom(groups[g].bones, bones) > paletteSize)
            ++g;
        if (g == groups.size())
            groups.push_back({m, {}, {}, {}});
        FaceGroup& group = groups[g];
        // Inserting shifts the bones behind it: adding 5 to {2, 7} moves 7 from slot 1 to slot 2.
        // Slots may therefore be looked up only once the grouping is finished.
        for (uint32_t b : bones)
            if (!std::binary_search(group.bones.begin(), group.bones.end(), b))
                group.bones.insert(std::upper_bound(group.bones.begin(), group.bones.end(), b), b);
        group.faces.push_back(f);
        group.trimmedBones.push_back(trimmed ? bones : std::vector<uint32_t>{});
    }
    return groups;
}

BlendedVertex makeVertex(const SkinSourceMesh& mesh, uint32_t v, const VertexInfluences& influences,
                         const std::vector<uint32_t>& palette)
{
    BlendedVertex out;
    out.position = mesh.positions[v];
    out.normal = mesh.normals[v];
    if (!mesh.texCoords.empty())
        out.texCoord = mesh.texCoords[v];
    if (!mesh.colours.empty())
        out.colour = mesh.colours[v];
    if (influences.empty()) {
        out.weights[0] = 1.0f;  // slot 0: the group's first bone
        return out;
    }
    for (size_t k = 0; k < influences.size(); ++k) {
        out.weights[k] = influences[k].weight;
        // The group's bones include every bone in this list, so lower_bound lands on an exact
        // match. The slot is stored in a byte, so maxPaletteSize must not exceed 256.
        auto slot = std::lower_bound(palette.begin(), palette.end(), influences[k].bone);
        out.paletteSlots[k] = uint8_t(slot - palette.begin());
    }
    return out;
}

}  // namespace

SkinStatus convertToBlendedMesh(const SkinSourceMesh& mesh, std::span<const SkinBone> bones, uint32_t paletteSize,
                                BlendedMesh& out)
{
    if (paletteSize == 0 || paletteSize > maxPaletteSize)
        return SkinStatus::BadPaletteSize;
    if (!meshIsWellFormed(mesh))
        return SkinStatus::BadMesh;
    // Reset only after both checks, so a refused conversion leaves the caller's mesh as it was.
    out = BlendedMesh{};
    out.paletteSize = paletteSize;
    std::vector<VertexInfluences> influences = gatherInfluences(mesh.positions.size(), bones);
    for (const VertexInfluences& list : influences) {
        out.influenceCount = std::max(out.influenceCount, uint32_t(list.size()));
        out.unweightedVertices += list.empty() ? 1 : 0;
    }
    // Unweighted vertices still follow slot 0 with weight 1, so a mesh with bones needs at least
    // one influence even when no weight was usable.
    if (!bones.empty())
        out.influenceCount = std::max(out.influenceCount, 1u);

    std::vector<FaceGroup> groups = groupFaces(mesh, influences, paletteSize, !bones.empty(), out.trimmedFaces);
    // Maps a source vertex to its output index within the current group; noBone here means not yet
    // written.
    std::vector<uint32_t> newIndex(mesh.positions.size(), noBone);
    std::vector<uint32_t> touched;
    for (const FaceGroup& group : groups) {
        BoneCombination c;
        c.materialId = group.material;
        c.faceStart = uint32_t(out.indices.size() / 3);
        c.faceCount = uint32_t(group.faces.size());
        c.vertexStart = uint32_t(out.vertices.size());
        for (size_t k = 0; k < group.faces.size(); ++k) {
            uint32_t f = group.faces[k];
            const std::vector<uint32_t>& kept = group.trimmedBones[k];
            for (int corner = 0; corner < 3; ++corner) {
                uint32_t v = mesh.indices[size_t(f) * 3 + size_t(corner)];
                // Their weights were cut for this face alone, so they are not entered in newIndex,
                // where other faces would pick them up.
                if (!kept.empty()) {  // a trimmed face's corners are its own
                    out.indices.push_back(uint32_t(out.vertices.size()));
                    out.vertices.push_back(makeVertex(mesh, v, restrictTo(influences[v], kept, kept.front()), group.bones));
                    continue;
                }
                if (newIndex[v] == noBone) {
                    newIndex[v] = uint32_t(out.vertices.size());
                    touched.push_back(v);
                    out.vertices.push_back(makeVertex(mesh, v, influences[v], group.bones));
                }
                out.indices.push_back(newIndex[v]);
            }
            out.sourceFaces.push_back(f);
        }
        // Slots refer to one group's palette, so the next group must write its own copy of a
        // shared vertex. Resetting just the touched entries avoids clearing the whole map for each
        // group.
        for (uint32_t v : touched)
            newIndex[v] = noBone;
        touched.clear();
        c.vertexCount = uint32_t(out.vertices.size()) - c.vertexStart;
        c.palette = group.bones;
        // Padded to the full size, so that {2, 5} with a palette of 4 becomes 2, 5, noBone,
        // noBone.
        c.palette.resize(paletteSize, noBone);
        out.combinations.push_back(std::move(c));
    }
    return SkinStatus::Converted;
}

void fillPalette(const BoneCombination& combination, std::span<const glm::mat4> boneOffsets,
                 std::span<const glm::mat4> boneWorld, std::span<glm::mat4> palette)
{
    size_t n = std::min(combination.palette.size(), palette.size());
    for (size_t k = 0; k < n; ++k) {
        uint32_t b = combination.palette[k];
        // A skipped slot keeps whatever matrix the caller had there.
        if (b == noBone || b >= boneOffsets.size() || b >= boneWorld.size())
            continue;
        // The offset acts on the vertex first, then the bone's world matrix.
        palette[k] = boneWorld[b] * boneOffsets[b];
    }
}

SkinnedPoint skinVertex(const BlendedVertex& vertex, std::span<const glm::mat4> palette, uint32_t influenceCount)
{
    uint32_t n = std::clamp(influenceCount, 1u, maxInfluences);
    glm::vec4 p(vertex.position, 1.0f);
    glm::vec3 position(0.0f), normal(0.0f);
    float rest = 1.0f;
    for (uint32_t b = 0; b < n; ++b) {
        // The last influence takes what the others leave, so the weights used total 1: with n = 3
        // and stored weights 0.5 and 0.3, the third counts 0.2 whatever is stored for it.
        float w = b + 1 < n ? vertex.weights[b] : rest;
        rest -= w;
        uint8_t slot = vertex.paletteSlots[b];
        // Its weight has already been taken from the rest, so a slot past the palette adds nothing
        // and the other influences do not make up for it.
        if (slot >= palette.size())
            continue;
        const glm::mat4& m = palette[slot];
        position += glm::vec3(m * p) * w;
        normal += glm::mat3(m) * vertex.normal * w;
    }
    float length = glm::length(normal);
    // A normal that cancels out to zero is returned as it is, which avoids dividing by zero.
    return {position, length > 0.0f ? normal / length : normal};
}

}  // namespace scene3d
