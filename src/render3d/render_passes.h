// The CPU half of G3@RENDER: the transform pass over the scene tree, the
// collect pass that lists what to draw and chooses each frame's lights, and
// the back-to-front sort. Nothing here touches the device, so the passes can
// be measured and tested on their own.
#pragma once

#include <utility>
#include <vector>

#include "scene3d/scene.h"

namespace render3d {

// World matrices of every frame below the root (the root's own transform
// included), sort distances from the camera's eye, then the *AUTO
// increments, which thus show from the next render on. Frames not below the
// root keep the matrices of their last transform. True when some frame
// below the root receives shadows (shadow mode 2 or 3).
bool transformPass(scene3d::Scene& scene);

// Lists in scene.drawArray, in visiting order, the frames from `start` down
// that have content and are enabled: `start`, its subtree, and when `start`
// is not the root the siblings after it (added before it) with theirs.
// Every visited frame gets its lights chosen, drawn or not; the light
// scopes are opened by beginLightScopes before.
void collectPass(scene3d::Scene& scene, scene3d::FrameObject& start);

// Sort keys with their frames; kept between renders so that sorting
// allocates only when the scene has grown.
using SortScratch = std::vector<std::pair<float, scene3d::FrameObject*>>;

// Sorts scene.drawArray farthest first and links it into scene.drawList
// through drawNext. Distances that are not numbers count as nearest.
void sortDrawList(scene3d::Scene& scene, SortScratch& scratch);

// The local matrix of a frame: scale (with the board size), rotation about
// z, then x, then y (degrees), then the position; row-vector layout.
glm::mat4 localMatrix(const scene3d::FrameObject& frame);

}  // namespace render3d
