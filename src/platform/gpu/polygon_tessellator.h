// Triangulating flat polygons: closed contours filled by the non-zero
// winding rule (the rule outline fonts use) cut into triangles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

namespace platform {

struct Triangulation {
    // The contour points in the order given, then the points made where
    // edges cross.
    std::vector<glm::dvec2> points;
    std::vector<uint32_t> triangles;  // three indices into points each, in no set winding
};

// nullopt when the tessellator gives up (out of memory, or coordinates out of
// its range). Contours of fewer than three points fill nothing.
std::optional<Triangulation> triangulateContours(const std::vector<std::vector<glm::dvec2>>& contours);

}  // namespace platform
