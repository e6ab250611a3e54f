#include "graphics2d/graphics_system.h"

namespace graphics2d {

std::unique_ptr<GraphicsSystem> createGraphicsSystem(runtime::Runtime&) { return std::make_unique<GraphicsSystem>(); }

}  // namespace graphics2d
