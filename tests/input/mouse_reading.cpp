// The mouse read by I@MSGET in its three modes, windowed and full screen,
// fed by window motion, button and wheel events.
#include <gtest/gtest.h>

#include "input_events.h"

using namespace inputtest;
using input::InputSystem;
using input::MouseGeometry;
using input::readMouse;

namespace {

// x and y are a position or a motion depending on the read mode; z is the wheel.
struct Position {
    int32_t x, y, z;
};

// Does one read and returns a copy of its position. The buttons of the same read stay in
// input.mouseState, where the tests look at them afterwards.
Position readAt(InputSystem& input, int32_t mode, const MouseGeometry& geometry, bool allowed = true)
{
    readMouse(input, mode, allowed, geometry);
    return {input.mouseState.x, input.mouseState.y, input.mouseState.z};
}

void expectPosition(const Position& got, const Position& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

// The setup size is the program's coordinate range and the area size is what the window shows it
// in; their ratio scales mode 2 positions. Left and top are the client area's place on the screen,
// which mode 1 adds.
MouseGeometry windowed(int setupWidth, int setupHeight, int areaWidth, int areaHeight, int32_t left = 0,
                       int32_t top = 0)
{
    MouseGeometry g;
    g.clientLeft = left, g.clientTop = top;
    g.setupWidth = setupWidth, g.setupHeight = setupHeight;
    g.areaWidth = areaWidth, g.areaHeight = areaHeight;
    return g;
}

MouseGeometry fullScreen(int width, int height)
{
    // The area equals the setup size, so no scaling takes part in the full screen results.
    MouseGeometry g = windowed(width, height, width, height);
    g.fullScreen = true;
    return g;
}

}  // namespace

// Mode 0 returns the sums since the previous mode 0 read and then resets them. The first read
// makes the mouse, so motion from before it does not count.
TEST(MouseReading, RelativeModeGivesMotionSinceTheLastRelativeRead)
{
    InputSystem input;
    MouseGeometry g = windowed(640, 480, 640, 480);
    handleEvent(input, mouseMove(5, 5, 5, 5));  // before the mouse is made: not seen
    expectPosition(readAt(input, 0, g), {0, 0, 0});

    handleEvent(input, mouseMove(8, 9, 3, 4));
    handleEvent(input, mouseMove(10, 8, 2, -1));
    handleEvent(input, wheel(120));
    // The two motions add up: 3 + 2 = 5 across and 4 - 1 = 3 down.
    expectPosition(readAt(input, 0, g), {5, 3, 120});
    expectPosition(readAt(input, 0, g), {0, 0, 0});

    // Reads in the other modes add to the relative sums without resetting them.
    handleEvent(input, mouseMove(11, 9, 1, 1));
    readAt(input, 1, g);
    handleEvent(input, mouseMove(13, 11, 2, 2));
    readAt(input, 2, g);
    // 1 + 2 = 3 on both axes, although modes 1 and 2 each read a part of it in between.
    expectPosition(readAt(input, 0, g), {3, 3, 0});
}

// Mode 1 adds the window's place to the cursor: -300 + 10 = -290. Mode 2 scales by setup size over
// area size and truncates, so 3 * 640 / 1280 gives 1, then limits the result to the setup size:
// 5000 becomes 2500 and ends at 639. With an empty area there is nothing to divide by, and the
// client position is used unscaled.
TEST(MouseReading, WindowedPositions)
{
    struct PositionCase {
        const char* what;
        int32_t mode;
        MouseGeometry geometry;
        int32_t cursorX, cursorY;
        int32_t x, y;
    };
    const PositionCase cases[] = {
        {"screen pixels", 1, windowed(640, 480, 640, 480, 100, 50), 10, 20, 110, 70},
        {"screen pixels, window left of the screen", 1, windowed(640, 480, 640, 480, -300, 0), 10, 20, -290, 20},
        {"setup size, area of the same size", 2, windowed(640, 480, 640, 480, 100, 50), 639, 479, 639, 479},
        {"window twice the setup size, centre", 2, windowed(640, 480, 1280, 960), 640, 480, 320, 240},
        {"window twice the setup size, truncated", 2, windowed(640, 480, 1280, 960), 3, 5, 1, 2},
        {"window half the setup size", 2, windowed(640, 480, 320, 240), 100, 101, 200, 202},
        {"past the bottom right: last pixel", 2, windowed(640, 480, 1280, 960), 5000, 1280, 639, 479},
        {"left of and above the area: 0", 2, windowed(640, 480, 1280, 960), -7, -1, 0, 0},
        {"no drawing area: client pixels", 2, windowed(640, 480, 0, 0), 30, 40, 30, 40},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.what);
        InputSystem input;
        // Unlike the wheel and the motion, the cursor position is known from events that come
        // before the first read.
        handleEvent(input, mouseMove(c.cursorX, c.cursorY, 0, 0));
        handleEvent(input, wheel(-240));  // not seen: the mouse is made by the first read
        expectPosition(readAt(input, c.mode, c.geometry), {c.x, c.y, 0});
    }
}

// In full screen, modes 1 and 2 share a cursor built from dx and dy; the x and y of the events are
// ignored. It is kept within 0..639 and 0..479.
TEST(MouseReading, FullScreenVirtualCursorSumsMotionWithinTheScreen)
{
    InputSystem input;
    MouseGeometry g = fullScreen(640, 480);
    handleEvent(input, mouseMove(300, 300, 300, 300));
    expectPosition(readAt(input, 1, g), {0, 0, 0});  // starts at the top left

    handleEvent(input, mouseMove(0, 0, 100, 50));
    expectPosition(readAt(input, 2, g), {100, 50, 0});
    handleEvent(input, mouseMove(0, 0, -300, 0));
    // 100 - 300 would be -200, so x stops at 0. The next motion counts from there and not from
    // -200.
    expectPosition(readAt(input, 1, g), {0, 50, 0});
    handleEvent(input, mouseMove(0, 0, 1000, 1000));
    handleEvent(input, wheel(360));
    expectPosition(readAt(input, 1, g), {639, 479, 360});

    // A relative read gives all the motion since start (no relative read
    // reset it), and what it takes does not move the virtual cursor.
    handleEvent(input, mouseMove(0, 0, -10, -10));
    // The relative sums are not limited to the screen: 100 - 300 + 1000 - 10 = 790 and 50 + 0 +
    // 1000 - 10 = 1040.
    expectPosition(readAt(input, 0, g), {790, 1040, 360});
    expectPosition(readAt(input, 1, g), {639, 479, 360});
    handleEvent(input, mouseMove(0, 0, -39, -79));
    // Counts from (639, 479): 639 - 39 = 600 and 479 - 79 = 400. The -10 taken by the relative
    // read is missing here.
    expectPosition(readAt(input, 2, g), {600, 400, 360});
}

// Modes 1 and 2 give a running wheel total that mode 0 reads add to as well, though mode 0 itself
// returns just the turn since its last read. Here the total is 120 - 240 - 120 = -240.
TEST(MouseReading, WheelTotalCountsEveryRead)
{
    InputSystem input;
    MouseGeometry g = windowed(640, 480, 640, 480);
    readAt(input, 1, g);
    handleEvent(input, wheel(120));
    expectPosition(readAt(input, 0, g), {0, 0, 120});
    handleEvent(input, wheel(-240));
    handleEvent(input, wheel(-120));
    EXPECT_EQ(readAt(input, 1, g).z, -240);
    EXPECT_EQ(readAt(input, 2, g).z, -240);
    // The second read added nothing, as no wheel event came in between.
    EXPECT_EQ(input.wheelTotal, -240);
}

// Buttons are copied at the read: one pressed and released between two reads, like 4 here, is not
// seen at all.
TEST(MouseReading, ButtonsAsHeldAtTheRead)
{
    InputSystem input;
    MouseGeometry g = windowed(640, 480, 640, 480);
    handleEvent(input, mouseButton(0, true));  // left
    handleEvent(input, mouseButton(2, true));  // middle
    handleEvent(input, mouseButton(4, true));  // second side button
    handleEvent(input, mouseButton(4, false));
    handleEvent(input, mouseButton(9, true));  // no such button: ignored
    handleEvent(input, mouseButton(-1, true));
    readAt(input, 1, g);
    // Held buttons are stored as 0x80 under the number the event carries, so left is entry 0 and
    // middle is entry 2.
    const uint8_t held[8] = {0x80, 0, 0x80, 0, 0, 0, 0, 0};
    for (int b = 0; b < 8; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(input.mouseState.button[b], held[b]);
    }
    handleEvent(input, mouseButton(0, false, 20, 30));
    EXPECT_NE(input.mouseState.button[0], 0) << "answers until the next read";
    expectPosition(readAt(input, 1, g), {20, 30, 0});  // button events move the cursor too
    EXPECT_EQ(input.mouseState.button[0], 0);
}

TEST(MouseReading, WhileReadingIsNotAllowed)
{
    InputSystem input;
    MouseGeometry g = windowed(640, 480, 640, 480);
    handleEvent(input, mouseMove(10, 20, 0, 0));
    // Passes the cursor position again because a button event moves the cursor; with the defaults
    // the read below would give (0, 0).
    handleEvent(input, mouseButton(1, true, 10, 20));
    readAt(input, 1, g);
    EXPECT_NE(input.mouseState.button[1], 0);

    // Modes 1 and 2 keep the last position but clear the buttons; mode 0 clears all.
    handleEvent(input, mouseMove(50, 60, 40, 40));
    // The cursor is at (50, 60) by now, but a read that is not allowed must not show it.
    expectPosition(readAt(input, 1, g, false), {10, 20, 0});
    EXPECT_EQ(input.mouseState.button[1], 0);
    expectPosition(readAt(input, 2, g, false), {10, 20, 0});
    expectPosition(readAt(input, 0, g, false), {0, 0, 0});
    // The motion stays with the device for the next allowed read.
    expectPosition(readAt(input, 0, g), {40, 40, 0});
}

// Mode -1 updates the buttons and gathers motion but reports no position. The (7, 8) it gathers is
// kept for the next mode 0 read.
TEST(MouseReading, NegativeModeReadsButtonsAndMotionWithoutAPosition)
{
    InputSystem input;
    MouseGeometry g = windowed(640, 480, 640, 480);
    // Makes the mouse, so that the motion that follows is counted.
    readAt(input, 0, g);
    handleEvent(input, mouseMove(10, 20, 7, 8));
    handleEvent(input, mouseButton(0, true));
    expectPosition(readAt(input, -1, g), {0, 0, 0});
    EXPECT_NE(input.mouseState.button[0], 0);
    expectPosition(readAt(input, 0, g), {7, 8, 0});
}
