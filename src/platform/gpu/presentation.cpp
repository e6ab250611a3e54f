/*
 * Places a frame inside a drawing area by stretching, whole multiples or best fit, with leftover
 * space split evenly. Sizes are raised to at least 1 before dividing, and products are taken in 64
 * bits.
 */
#include "platform/gpu/presentation.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

ViewRect centred(int width, int height, int areaWidth, int areaHeight)
{
    return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

ViewRect fitRect(int64_t fw, int64_t fh, int64_t aw, int64_t ah)
{
    // Rounded to the nearest pixel, so a frame whose shape matches the
    // area's fills it exactly.
    if (aw * fh <= ah * fw)
        return centred(int(aw), int(std::max<int64_t>(1, (fh * aw * 2 + fw) / (fw * 2))), int(aw), int(ah));
    // The height limits here: 640x480 in 1920x1080 becomes 1440x1080 at x = 240.
    return centred(int(std::max<int64_t>(1, (fw * ah * 2 + fh) / (fh * 2))), int(ah), int(aw), int(ah));
}

}  // namespace

ViewRect presentRect(int frameWidth, int frameHeight, int areaWidth, int areaHeight, Scaling scaling)
{
    int64_t fw = std::max(frameWidth, 1), fh = std::max(frameHeight, 1);
    int64_t aw = std::max(areaWidth, 1), ah = std::max(areaHeight, 1);
    switch (scaling) {
    case Scaling::Stretch: return {0, 0, int(aw), int(ah)};
    case Scaling::Integer: {
        // The tighter side decides: 640x480 in 1920x1080 allows 3 and 2, so 1280x960 at (320, 60).
        int64_t times = std::min(aw / fw, ah / fh);
        if (times >= 1)
            return centred(int(fw * times), int(fh * times), int(aw), int(ah));
        return fitRect(fw, fh, aw, ah);
    }
    case Scaling::Fit: break;
    }
    return fitRect(fw, fh, aw, ah);
}

}  // namespace platform
