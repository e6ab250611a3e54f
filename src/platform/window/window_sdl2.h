// The pieces of the platform layer that meet over the toolkit's window
// object. Only the platform layer (and its own tests) includes this.
#pragma once

#include "platform/window/window.h"

struct SDL_Window;

namespace platform {

// The toolkit's window behind a window made by createSdlWindow; null for any
// other window.
SDL_Window* sdlWindowOf(Window& window);

// Sets the window's icon (resources/icon.png, built into the player); does
// nothing when the image cannot be decoded.
void setWindowIcon(SDL_Window* window);

}  // namespace platform
