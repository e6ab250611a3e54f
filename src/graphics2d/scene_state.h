// What the 3D scene keeps in the graphics system. G@SETUP resets the viewport
// and marks the camera changed; the 3D scene's own state (camera, lights, the
// scene root, render settings) joins this record with the 3D commands, so that
// the graphics system holds one field for all of it.
#pragma once

namespace graphics2d {

// A viewport in pixels of the render target, with its depth range.
struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 0.0f;
};

struct SceneState {
    Viewport viewport;           // every G@SETUP resets it to the whole screen, depth 0..1
    bool cameraChanged = false;  // set by the first G@SETUP: the next render rebuilds the camera's matrices
};

}  // namespace graphics2d
