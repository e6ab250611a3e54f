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

// A key by its USB usage code as input methods know it; keysym 0 for a key
// they have no name for. The modifiers are those the toolkit sees held now.
ImeKey imeKeyFor(uint32_t scancode, bool released);

}  // namespace platform
