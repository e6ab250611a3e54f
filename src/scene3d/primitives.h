// Generated meshes for the primitive commands: sphere, box, cylinder, torus
// and teapot, as position + normal vertices with triangles clockwise seen
// from outside. Spheres, cylinders and tori have their axis along z.
#pragma once

#include <memory>

#include "scene3d/frame_object.h"

namespace scene3d {

// Counts above this are reduced to it; below minTessellation the shape is refused.
constexpr int maxTessellation = 240;
constexpr int minTessellation = 2;

// Each returns null for a refused argument: a count below 2 (a cylinder may
// have one stack), or a size that is negative, NaN or infinite.
std::shared_ptr<Mesh> makeSphere(float radius, int slices, int stacks);
std::shared_ptr<Mesh> makeBox(float width, float height, float depth);
// radius1 at z = -length / 2, radius2 at z = +length / 2, both ends closed.
std::shared_ptr<Mesh> makeCylinder(float radius1, float radius2, float length, int slices, int stacks);
// innerRadius is the tube's, outerRadius the distance of the tube's centre from the axis.
std::shared_ptr<Mesh> makeTorus(float innerRadius, float outerRadius, int sides, int rings);

// The board: a 100 x 100 square in the z = 0 plane facing -z (normal
// (0, 0, -1)), its texture's top-left corner at (-50, 50).
std::shared_ptr<Mesh> makeBoard();

// The teapot, y up, spout towards +x, its height (3.15) centred on the origin;
// each of its 32 patches cut into teapotSegments x teapotSegments quads.
constexpr int teapotSegments = 8;
std::shared_ptr<Mesh> makeTeapot();

}  // namespace scene3d
