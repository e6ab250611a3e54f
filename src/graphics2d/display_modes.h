// The display modes programs can list: the host's modes in the four pixel
// formats the player has always offered, gathered once by the first G@SETUP.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/gpu_device_display.h"

namespace graphics2d {

// Every mode of the display in 16-bit 5-6-5, 24-bit, 32-bit without alpha and
// 32-bit with alpha, in that order of formats.
std::vector<platform::DisplayMode> collectDisplayModes(const platform::DisplayWindow& display);

// Item of mode `index` as G@DISPMODEGET gives it: 0 width, 1 height, 2 bits
// per pixel, 3 refresh rate in hertz; -1 for a bad index or item.
int32_t displayModeItem(const std::vector<platform::DisplayMode>& modes, int32_t index, int32_t item);

// Bits per pixel of a display format; -1 for one outside the four.
int32_t displayFormatBits(platform::DisplayFormat format);

}  // namespace graphics2d
