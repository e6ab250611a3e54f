// Where a scaled frame shows in a larger drawing area under each scaling
// rule, and the mouse read in the program's coordinates over it: positions
// over the bars go to the frame's nearest edge.
#include <gtest/gtest.h>

#include "graphics2d/graphics_system.h"
#include "input_events.h"
#include "platform/gpu/presentation.h"
#include "vm/handle_table.h"
#include "vm/run_state.h"

using namespace inputtest;
using platform::Scaling;
using platform::ViewRect;

namespace {

TEST(ScaledFrames, DestinationRectangleOfEachRule)
{
    struct Case {
        const char* what;
        int frameWidth, frameHeight, areaWidth, areaHeight;
        Scaling scaling;
        ViewRect view;
    };
    const Case cases[] = {
        {"fit, wide area: bars left and right", 640, 480, 1920, 1080, Scaling::Fit, {240, 0, 1440, 1080}},
        {"fit, tall area: bars above and below", 640, 480, 800, 1000, Scaling::Fit, {0, 200, 800, 600}},
        {"fit, same shape: no bars", 320, 240, 1024, 768, Scaling::Fit, {0, 0, 1024, 768}},
        {"fit, rounded to the nearest pixel", 640, 480, 1001, 2000, Scaling::Fit, {0, 624, 1001, 751}},
        {"fit, smaller area", 640, 480, 320, 320, Scaling::Fit, {0, 40, 320, 240}},
        {"integer, largest whole multiple", 640, 480, 1920, 1080, Scaling::Integer, {320, 60, 1280, 960}},
        {"integer, exactly 3x", 320, 240, 960, 720, Scaling::Integer, {0, 0, 960, 720}},
        {"integer, odd space left: floor of half", 100, 100, 251, 251, Scaling::Integer, {25, 25, 200, 200}},
        {"integer, not even 1x fits: as fit", 640, 480, 320, 320, Scaling::Integer, {0, 40, 320, 240}},
        {"stretch", 640, 480, 1920, 1080, Scaling::Stretch, {0, 0, 1920, 1080}},
        {"empty area counts as 1 x 1", 640, 480, 0, 0, Scaling::Fit, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewRect got = platform::presentRect(c.frameWidth, c.frameHeight, c.areaWidth, c.areaHeight, c.scaling);
        EXPECT_EQ(got, c.view) << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
}

TEST(ScaledFrames, MouseStaysInTheProgramsCoordinates)
{
    // A 640 x 480 program in a 1920 x 1080 window at (100, 50) on the screen.
    vm::HandleTable handles;
    vm::PresentedFrames frames;
    graphics2d::GraphicsSystem graphics(handles, frames, nullptr);
    graphics.windowMode = graphics2d::windowModeWindowed;
    graphics.setupWidth = 640, graphics.setupHeight = 480;
    graphics.areaWidth = 1920, graphics.areaHeight = 1080;
    const platform::ScreenRect client = {100, 50, 2020, 1130};

    struct Case {
        Scaling scaling;
        int32_t cursorX, cursorY;
        int32_t x, y;  // in the program's 640 x 480
    };
    const Case cases[] = {
        // fit: the frame at (240, 0), 1440 x 1080, 2.25 window pixels a program pixel
        {Scaling::Fit, 960, 540, 320, 240},
        {Scaling::Fit, 240, 0, 0, 0},
        {Scaling::Fit, 1679, 1079, 639, 479},
        {Scaling::Fit, 10, 500, 0, 222},      // left bar: the left edge, same height
        {Scaling::Fit, 1900, 1079, 639, 479}, // right bar
        {Scaling::Fit, 242, 2, 0, 0},         // 2.25 pixels a program pixel: still the first
        {Scaling::Fit, 243, 3, 1, 1},
        // integer: 2x at (320, 60), 1280 x 960
        {Scaling::Integer, 320, 60, 0, 0},
        {Scaling::Integer, 321, 61, 0, 0},
        {Scaling::Integer, 322, 62, 1, 1},
        {Scaling::Integer, 1599, 1019, 639, 479},
        {Scaling::Integer, 5, 5, 0, 0},        // top-left corner bar
        {Scaling::Integer, 1919, 30, 639, 0},  // top-right
        {Scaling::Integer, 960, 1079, 320, 479},
        // stretch: the whole area, 3 x 2.25
        {Scaling::Stretch, 0, 0, 0, 0},
        {Scaling::Stretch, 960, 540, 320, 240},
        {Scaling::Stretch, 1919, 1079, 639, 479},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.scaling) << " at " << c.cursorX << "," << c.cursorY);
        ViewRect v = platform::presentRect(640, 480, 1920, 1080, c.scaling);
        platform::ScreenRect view = {v.x, v.y, v.x + v.width, v.y + v.height};
        input::InputSystem input;
        input::handleEvent(input, mouseMove(c.cursorX, c.cursorY, 0, 0));
        input::readMouse(input, 2, true, input::mouseGeometry(client, &graphics, &view));
        EXPECT_EQ(input.mouseState.x, c.x);
        EXPECT_EQ(input.mouseState.y, c.y);
        // Screen positions (mode 1) stay those of the window, bars included.
        input::readMouse(input, 1, true, input::mouseGeometry(client, &graphics, &view));
        EXPECT_EQ(input.mouseState.x, 100 + c.cursorX);
    }
}

}  // namespace
