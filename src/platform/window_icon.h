// The icon the main window carries (resources/icon.png, built into the player).
#pragma once

namespace platform {

// Sets the window's icon; does nothing when the image cannot be decoded.
void setWindowIcon(void* sdlWindow);

}  // namespace platform
