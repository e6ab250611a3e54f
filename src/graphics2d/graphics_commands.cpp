#include "graphics2d/graphics_commands.h"

namespace graphics2d {

std::span<const runtime::CommandBinding> graphicsCommands() { return {}; }

}  // namespace graphics2d
