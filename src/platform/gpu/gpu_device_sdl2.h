// The graphics device and the display side over the toolkit's window: made
// by the window (platform/window), which owns that window. Only the platform
// layer includes this.
#pragma once

#include <memory>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_device_display.h"
#include "platform/gpu/presentation.h"

struct SDL_Window;

namespace platform {

// The OpenGL 3.3 device over a window made for OpenGL; null when the context
// cannot be made or the back buffer is empty. `presentation` says how each
// presented frame fills the window.
std::unique_ptr<GpuDevice> createGl33Device(SDL_Window* window, const PresentParams& params,
                                            const Presentation& presentation = {});

// The display side over a toolkit window; an offscreen window is never shown.
std::unique_ptr<DisplayWindow> createSdlDisplayWindow(SDL_Window* window, bool offscreen);

}  // namespace platform
