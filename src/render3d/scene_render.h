// G3@RENDER's work: camera, frame time, the CPU passes and the draw passes,
// onto the screen or an image.
#pragma once

#include <cstdint>

namespace graphics2d {
struct GraphicsSystem;
}

namespace render3d {

enum class RenderStatus {
    Done,
    BadFrame,   // the frame value names no frame; the passes before the lookup have run
    BadTarget,  // the target value names no image
    NoEffect,   // the scene effect cannot be made; nothing was drawn
};

// Renders the branch from frame value `frameValue` (0 = the whole scene)
// into image `targetValue` (0 = the screen). `nowMs` is the millisecond
// counter, read once per presented frame for the frame time.
RenderStatus renderScene(graphics2d::GraphicsSystem& gs, uint32_t frameValue, uint32_t targetValue, uint32_t nowMs);

}  // namespace render3d
