// How the presented frame reaches the screen when the window's drawing area
// is not the frame's size: the scaling rule, the filter, waiting for the
// display and a cap on the frame rate. The player's settings choose these;
// programs never see them.
#pragma once

namespace platform {

enum class Scaling {
    Fit,      // the largest size keeping the frame's shape, black bars around it
    Integer,  // the largest whole multiple that fits, black bars around it; fit when not even 1x fits
    Stretch,  // the whole drawing area, shape ignored
};
enum class ScaleFilter { Nearest, Linear };

struct Presentation {
    Scaling scaling = Scaling::Fit;
    ScaleFilter filter = ScaleFilter::Linear;
    bool vsync = false;    // wait for the display's refresh at each present
    int frameRateCap = 0;  // presented frames per second at most; 0 = no cap
};

// A rectangle inside an area, from its top-left corner.
struct ViewRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewRect&) const = default;
};

// Where a frame of frameWidth x frameHeight shows in an area of areaWidth x
// areaHeight under `scaling`, centred. Sizes below 1 count as 1.
ViewRect presentRect(int frameWidth, int frameHeight, int areaWidth, int areaHeight, Scaling scaling);

}  // namespace platform
