// The keyboard read as a table of pressed keys (I@KEYGET) and as buffered
// events (I@KEYGET2), fed by window key events.
#include <gtest/gtest.h>

#include "input/key_codes.h"
#include "input_events.h"

using namespace inputtest;
using input::InputSystem;
using input::keyEventItem;
using input::readKeyEvent;
using input::readKeyTable;

namespace {

constexpr uint32_t usageA = 4, usageB = 5, usageSpace = 44, usageLeft = 80, usageReturn = 40, usageKeypadEnter = 88;
constexpr uint8_t codeA = 0x1E, codeB = 0x30, codeSpace = 0x39, codeLeft = 0xCB;

struct ReadEvent {
    uint32_t code, state, timeMs;
};

ReadEvent nextEvent(InputSystem& input, bool allowed = true)
{
    readKeyEvent(input, allowed);
    return {keyEventItem(input, 0), keyEventItem(input, 1), keyEventItem(input, 2)};
}

void expectEvent(const ReadEvent& got, const ReadEvent& want)
{
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.state, want.state);
    EXPECT_EQ(got.timeMs, want.timeMs);
}

}  // namespace

TEST(KeyTable, HoldsTheKeysDownAtTheLastRead)
{
    InputSystem input;
    handleEvent(input, keyDown(usageSpace));
    handleEvent(input, keyDown(usageLeft));
    handleEvent(input, keyDown(usageReturn));
    handleEvent(input, keyDown(usageKeypadEnter));
    handleEvent(input, keyUp(usageSpace));
    EXPECT_EQ(input.keyTable[codeLeft], 0) << "nothing is read before I@KEYGET";

    readKeyTable(input, true);
    EXPECT_EQ(input.keyTable[codeSpace], 0);
    EXPECT_NE(input.keyTable[codeLeft], 0);
    EXPECT_NE(input.keyTable[0x1C], 0);  // the two Enter keys are told apart
    EXPECT_NE(input.keyTable[0x9C], 0);
    int pressed = 0;
    for (uint8_t b : input.keyTable)
        pressed += b != 0;
    EXPECT_EQ(pressed, 3);

    // The table answers until the next read.
    handleEvent(input, keyUp(usageLeft));
    handleEvent(input, keyDown(usageA));
    EXPECT_NE(input.keyTable[codeLeft], 0);
    EXPECT_EQ(input.keyTable[codeA], 0);
    readKeyTable(input, true);
    EXPECT_EQ(input.keyTable[codeLeft], 0);
    EXPECT_NE(input.keyTable[codeA], 0);
}

TEST(KeyTable, RepeatsAndUnknownKeysChangeNothing)
{
    InputSystem input;
    handleEvent(input, keyDown(usageA, 0, true));  // a repeat never presses a key
    handleEvent(input, keyDown(0));
    handleEvent(input, keyDown(9999));
    handleEvent(input, keyDown(0xFFFFFFFFu));
    readKeyTable(input, true);
    for (uint8_t b : input.keyTable)
        EXPECT_EQ(b, 0);
}

TEST(KeyEvents, OneEventPerReadOldestFirst)
{
    InputSystem input;
    handleEvent(input, keyDown(usageA, 5));
    expectEvent(nextEvent(input), {0, 0, 0});  // the buffer starts with this first read

    handleEvent(input, keyUp(usageA, 10));
    handleEvent(input, keyDown(usageB, 20));
    handleEvent(input, keyDown(usageB, 30, true));  // repeat: not an event
    handleEvent(input, keyDown(usageB, 35));        // already down: not an event either
    handleEvent(input, keyUp(usageB, 40));
    expectEvent(nextEvent(input), {codeA, 2, 10});
    expectEvent(nextEvent(input), {codeB, 1, 20});
    expectEvent(nextEvent(input), {codeB, 2, 40});
    expectEvent(nextEvent(input), {0, 0, 0});
    EXPECT_EQ(keyEventItem(input, 1), 0u) << "no event waiting: state 0";
}

TEST(KeyEvents, SixteenUnreadEventsThenFurtherOnesAreLost)
{
    InputSystem input;
    readKeyEvent(input, true);
    for (uint32_t i = 0; i < 20; ++i)
        handleEvent(input, keyDown(usageA + i, 100 + i));  // A..T
    for (uint32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        ReadEvent e = nextEvent(input);
        EXPECT_EQ(e.code, input::keyCodeForScancode(usageA + i));
        EXPECT_EQ(e.timeMs, 100 + i);
    }
    expectEvent(nextEvent(input), {0, 0, 0});
    // Room again: new events are kept.
    handleEvent(input, keyUp(usageA, 500));
    expectEvent(nextEvent(input), {codeA, 2, 500});
}

TEST(KeyEvents, SwitchingReadModeLosesBufferedEvents)
{
    // Events buffered, then a table read; and events that arrive while the
    // keyboard is read as a table: both are gone when events are read again.
    InputSystem input;
    readKeyEvent(input, true);
    handleEvent(input, keyDown(usageA, 1));
    handleEvent(input, keyDown(usageB, 2));
    readKeyTable(input, true);
    EXPECT_NE(input.keyTable[codeA], 0) << "the table still sees the keys held";
    handleEvent(input, keyDown(usageSpace, 3));
    expectEvent(nextEvent(input), {0, 0, 0});
    expectEvent(nextEvent(input), {0, 0, 0});

    // Reading events again and again keeps the buffer.
    handleEvent(input, keyUp(usageSpace, 4));
    readKeyEvent(input, true);
    EXPECT_EQ(input.keyEvent.keyCode, codeSpace);
}

TEST(KeyEvents, NothingIsReadWhileReadingIsNotAllowed)
{
    InputSystem input;
    // No keyboard is made by a read that is not allowed: events after it are not buffered.
    readKeyEvent(input, false);
    handleEvent(input, keyDown(usageA, 1));
    expectEvent(nextEvent(input), {0, 0, 0});

    handleEvent(input, keyUp(usageA, 2));
    handleEvent(input, keyDown(usageSpace, 3));
    expectEvent(nextEvent(input, false), {0, 0, 0});
    expectEvent(nextEvent(input), {codeA, 2, 2});  // the buffer was left as it was

    readKeyTable(input, true);
    EXPECT_NE(input.keyTable[codeSpace], 0);
    readKeyTable(input, false);
    EXPECT_EQ(input.keyTable[codeSpace], 0) << "held, but not seen";
}
