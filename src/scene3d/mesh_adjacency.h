// Which faces of a triangle mesh meet at each edge. Loaded meshes copy a
// vertex wherever its normals or texture coordinates differ, so edges are
// matched by position, not by vertex number.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

namespace scene3d {

constexpr uint32_t noNeighbour = 0xFFFFFFFFu;

// Three entries per face: the face across edge (v0, v1), (v1, v2) and
// (v2, v0), or noNeighbour. An edge is shared by two faces only; a third face
// on the same edge (a fin) stays without a neighbour there. Faces with two
// corners at one point, and faces whose indices lie past `positions`, get
// no neighbours.
std::vector<uint32_t> faceAdjacency(std::span<const glm::vec3> positions, std::span<const uint32_t> indices);

}  // namespace scene3d
