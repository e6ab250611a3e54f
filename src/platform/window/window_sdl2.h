// The pieces of the platform layer that meet over the toolkit's window
// object. Only the platform layer (and its own tests) includes this.
#pragma once

#include <memory>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_device_display.h"
#include "platform/window/window.h"

struct SDL_Window;

namespace platform {

// The toolkit's window behind a window made by createSdlWindow; null for any
// other window.
SDL_Window* sdlWindowOf(Window& window);

// The OpenGL 3.3 device over a window made for OpenGL; null when the context
// cannot be made or the back buffer is empty.
std::unique_ptr<GpuDevice> createGl33Device(SDL_Window* window, const PresentParams& params);

// The display side over a toolkit window; an offscreen window is never shown.
std::unique_ptr<DisplayWindow> createSdlDisplayWindow(SDL_Window* window, bool offscreen);

// Sets the window's icon (resources/icon.png, built into the player); does
// nothing when the image cannot be decoded.
void setWindowIcon(SDL_Window* window);

}  // namespace platform
