// The graphics system: the device, the screen image, every ChrImage and
// texture, fonts and effects. Created at start-up without a device; G@SETUP
// sets the device up.
#pragma once

#include <memory>

#include "runtime/subsystem.h"

namespace graphics2d {

struct GraphicsSystem : runtime::Subsystem {
};

std::unique_ptr<GraphicsSystem> createGraphicsSystem(runtime::Runtime& rt);

}  // namespace graphics2d
