/*
 * Finds the neighbour across each triangle edge in two passes over hash maps. The first maps every
 * vertex to the lowest-numbered vertex at its position; the second walks the faces in order and
 * pairs each edge with an earlier face waiting at the same two points. Positions match only when
 * exactly equal, with no tolerance.
 */
#include "scene3d/mesh_adjacency.h"

#include <cstring>
#include <unordered_map>

namespace scene3d {

namespace {

// Comparing bits rather than floats keeps equality in line with the hash, even for NaN.
struct PositionKey {
    uint32_t x, y, z;
    bool operator==(const PositionKey&) const = default;
};

struct PositionHash {
    size_t operator()(const PositionKey& k) const
    {
        uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
        h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
        return size_t(h ^ (h >> 32));
    }
};

PositionKey keyOf(const glm::vec3& p)
{
    // -0 and +0 are the same point.
    glm::vec3 q = p + glm::vec3(0.0f);
    PositionKey k{};
    std::memcpy(&k.x, &q.x, 4);
    std::memcpy(&k.y, &q.y, 4);
    std::memcpy(&k.z, &q.z, 4);
    return k;
}

}  // namespace

std::vector<uint32_t> faceAdjacency(std::span<const glm::vec3> positions, std::span<const uint32_t> indices)
{
    const size_t faces = indices.size() / 3;
    std::vector<uint32_t> adjacency(faces * 3, noNeighbour);

    // Every vertex stands for the first vertex at its position.
    std::vector<uint32_t> point(positions.size());
    std::unordered_map<PositionKey, uint32_t, PositionHash> firstAt;
    firstAt.reserve(positions.size());
    for (uint32_t v = 0; v < positions.size(); ++v)
        point[v] = firstAt.try_emplace(keyOf(positions[v]), v).first->second;

    // Edges by their two points, lower first; the first face waiting there.
    struct Open {
        // The waiting face and which of its edges, 0 to 2, so that both sides can be filled in
        // when the partner turns up.
        uint32_t face, edge;
    };
    std::unordered_map<uint64_t, Open> open;
    open.reserve(faces * 3);
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t* tri = &indices[size_t(f) * 3];
        if (tri[0] >= positions.size() || tri[1] >= positions.size() || tri[2] >= positions.size())
            continue;
        const uint32_t corner[3] = {point[tri[0]], point[tri[1]], point[tri[2]]};
        if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0])
            continue;  // a face without area joins nothing
        for (uint32_t e = 0; e < 3; ++e) {
            uint32_t a = corner[e], b = corner[(e + 1) % 3];
            // Ordering the points makes the key independent of winding: 7 to 3 and 3 to 7 both
            // give 3 in the high half and 7 in the low.
            uint64_t key = a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
            auto [it, fresh] = open.try_emplace(key, Open{f, e});
            if (fresh)
                continue;
            Open& other = it->second;
            if (other.face == noNeighbour || other.face == f)
                continue;  // already paired (a fin), or the face meets itself
            adjacency[size_t(f) * 3 + e] = other.face;
            adjacency[size_t(other.face) * 3 + other.edge] = f;
            // The entry stays in the map as a mark that this edge is taken, so a third face finds
            // it and is passed over.
            other.face = noNeighbour;
        }
    }
    return adjacency;
}

}  // namespace scene3d
