/*
 * Decodes the PNG built into the program and makes it the window's icon; when decoding fails, the
 * icon is left as it was.
 */
#include "platform/window/window_sdl2.h"

#include <SDL2/SDL.h>
#include <stb_image.h>

extern const uint8_t windowIconPng[];
extern const size_t windowIconPngSize;

namespace platform {

void setWindowIcon(SDL_Window* sdlWindow)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(windowIconPng, int(windowIconPngSize), &width, &height, &channels, 4);
    if (pixels == nullptr)
        return;
    // The surface borrows the pixels, so they are freed only after it.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface != nullptr) {
        SDL_SetWindowIcon(sdlWindow, surface);
        SDL_FreeSurface(surface);
    }
    stbi_image_free(pixels);
}

}  // namespace platform
