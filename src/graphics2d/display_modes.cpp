/*
 * Builds one flat list of display modes, format by format, and answers queries on an entry by
 * index and item number, turning its pixel format into a bit depth on request.
 */
#include "graphics2d/display_modes.h"

namespace graphics2d {

using platform::DisplayFormat;

namespace {
// The order here decides the mode indexes: if the first format yields 10 modes, the second's start
// at index 10, so reordering renumbers them.
constexpr DisplayFormat listedFormats[] = {
    DisplayFormat::R5G6B5, DisplayFormat::R8G8B8, DisplayFormat::X8R8G8B8, DisplayFormat::A8R8G8B8};
}

std::vector<platform::DisplayMode> collectDisplayModes(const platform::DisplayWindow& display)
{
    std::vector<platform::DisplayMode> all;
    for (DisplayFormat format : listedFormats) {
        std::vector<platform::DisplayMode> modes = display.modes(format);
        all.insert(all.end(), modes.begin(), modes.end());
    }
    return all;
}

int32_t displayFormatBits(DisplayFormat format)
{
    switch (format) {
    case DisplayFormat::R5G6B5: return 16;
    case DisplayFormat::R8G8B8: return 24;
    case DisplayFormat::X8R8G8B8:
    case DisplayFormat::A8R8G8B8: return 32;
    case DisplayFormat::Unknown: break;
    }
    return -1;
}

int32_t displayModeItem(const std::vector<platform::DisplayMode>& modes, int32_t index, int32_t item)
{
    // An empty list refuses index 0 too, since 0 >= 0; with three modes the last valid index is 2.
    if (index < 0 || size_t(index) >= modes.size())
        return -1;
    const platform::DisplayMode& m = modes[size_t(index)];
    switch (item) {
    case 0: return m.width;
    case 1: return m.height;
    case 2: return displayFormatBits(m.format);
    case 3: return m.refreshHz;
    default: return -1;
    }
}

}  // namespace graphics2d
