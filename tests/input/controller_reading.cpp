// Game controllers: attaching and removing them, their axes, hats and
// buttons as I@JOYGET copies them, and the answers of I@JOYAPOS, I@JOYDPOS
// and I@JOYBTN.
#include <gtest/gtest.h>

#include <vector>

#include "input_events.h"

using namespace inputtest;
using input::InputSystem;
using input::joyAxisValue;
using input::joyButtonPressed;
using input::joyDirection;
using input::readController;

namespace {

// Checks that an index answers as if nothing were attached or touched. All twelve values must read
// 0x8000, the hat values 8 to 11 included, which differs from an attached controller, whose
// centred hat reads -1. It looks at the table as it stands, so a readController call for the same
// index has to come first.
void expectNeutral(const InputSystem& input, int index)
{
    for (int a = 0; a < 12; ++a)
        EXPECT_EQ(joyAxisValue(input, index, a), 0x8000) << "value " << a;
    // Button 0 stands for any button, so this one call covers the whole controller.
    EXPECT_FALSE(joyButtonPressed(input, index, 0));
}

// Which index each attached instance number reads at, by a distinct axis value.
std::vector<int> indexesOf(InputSystem& input, const std::vector<int32_t>& instances)
{
    // Reading adds 32768 to an axis, so sending instance - 32768 makes the x axis read as the
    // instance number itself: 13 is sent as -32755 and reads 13. Instance numbers must therefore
    // lie in 0..65535 and differ from 32768, the centred value.
    for (int32_t instance : instances)
        handleEvent(input, joyAxis(instance, 0, instance - 32768));
    std::vector<int> found;
    for (int32_t instance : instances) {
        // Stays -1 when no index shows this instance, so a controller without a place appears in
        // the result instead of being skipped.
        int at = -1;
        // Tries all sixteen indexes. readController must run before joyAxisValue in the condition,
        // because it copies the device state into the table that joyAxisValue answers from; a
        // failed read also keeps an empty index from matching.
        for (int i = 0; i < 16; ++i)
            if (readController(input, i, true) && joyAxisValue(input, i, 0) == instance)
                at = i;
        found.push_back(at);
    }
    return found;
}

}  // namespace

// Before any read the table holds zeros, which differ from the neutral values. The failed read
// returns false yet still writes neutral values over them, and expectNeutral then finds 0x8000
// where the first check found 0.
TEST(ControllerReading, TablesStartZeroAndReadNeutralWithoutAController)
{
    InputSystem input;
    EXPECT_EQ(joyAxisValue(input, 3, 0), 0);
    // A zero axis value is below the centred range, which starts at 8192, so it gives -1 and not
    // 0.
    EXPECT_EQ(joyDirection(input, 3, 0), -1);
    EXPECT_FALSE(readController(input, 3, true));
    expectNeutral(input, 3);
}

// The device number 42 has no bearing on the index: the first controller attached gets index 0.
// Axes start at 32768 with direction 0, hats at -1 with direction -1.
TEST(ControllerReading, NewControllerReadsCentred)
{
    InputSystem input;
    handleEvent(input, joyAdd(42));
    // Stops the test here on failure, since the values below would then be those of an empty
    // index.
    ASSERT_TRUE(readController(input, 0, true));
    for (int a = 0; a < 8; ++a) {
        EXPECT_EQ(joyAxisValue(input, 0, a), 32768);
        EXPECT_EQ(joyDirection(input, 0, a), 0);
    }
    for (int h = 8; h < 12; ++h) {
        // The cast lets the signed -1 be compared with its bit pattern, all 32 bits set.
        EXPECT_EQ(uint32_t(joyAxisValue(input, 0, h)), 0xFFFFFFFFu);
        EXPECT_EQ(joyDirection(input, 0, h), -1);
    }
    EXPECT_FALSE(joyButtonPressed(input, 0, 0));
}

// Axis n lands in value n with 32768 added, so -32768..32767 becomes 0..65535, as in -20000 +
// 32768 = 12768. Hat n lands in value 8 + n with its angle unchanged, so hat 3 at 31500 is value
// 11.
TEST(ControllerReading, AxesHatsAndButtonsLandInTheirValues)
{
    struct ValueCase {
        const char* what;
        WindowEvent event;
        int value;       // which of the twelve values
        int32_t expect;  // as I@JOYAPOS gives it
    };
    const ValueCase cases[] = {
        {"x full left", joyAxis(1, 0, -32768), 0, 0},
        {"y full down", joyAxis(1, 1, 32767), 1, 65535},
        {"z centre", joyAxis(1, 2, 0), 2, 32768},
        {"x rotation", joyAxis(1, 3, -1), 3, 32767},
        {"y rotation", joyAxis(1, 4, 1000), 4, 33768},
        {"z rotation", joyAxis(1, 5, -20000), 5, 12768},
        {"slider 0", joyAxis(1, 6, 5), 6, 32773},
        {"slider 1", joyAxis(1, 7, 7), 7, 32775},
        {"axis 100 reads 101", joyAxis(1, 1, 100 - 32768), 1, 101},
        {"hat 0 right", joyHat(1, 0, 9000), 8, 9000},
        {"hat 3 up-left", joyHat(1, 3, 31500), 11, 31500},
        {"hat 1 centred", joyHat(1, 1, -1), 9, -1},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh system for each case keeps one event from showing up in the next case's values.
        InputSystem input;
        handleEvent(input, joyAdd(1));
        handleEvent(input, c.event);
        // The event changes the device state; this call copies it into the table checked below.
        readController(input, 0, true);
        EXPECT_EQ(joyAxisValue(input, 0, c.value), c.expect);
    }
}

// The state has room for axes 0..7, hats 0..3 and buttons 0..31. Numbers just past either end must
// be dropped, and so must events from a device that was not attached, which must not fall through
// to index 0.
TEST(ControllerReading, EventsOutsideTheStateAreIgnored)
{
    InputSystem input;
    handleEvent(input, joyAdd(1));
    handleEvent(input, joyAxis(1, 8, -32768));  // a ninth axis has no place
    handleEvent(input, joyAxis(1, -1, -32768));
    // Hat 4 would be value 12, one past the last of the twelve.
    handleEvent(input, joyHat(1, 4, 0));
    handleEvent(input, joyButton(1, 32, true));
    handleEvent(input, joyButton(1, -5, true));
    handleEvent(input, joyAxis(2, 0, -32768));  // a controller never attached
    readController(input, 0, true);
    EXPECT_EQ(joyAxisValue(input, 0, 0), 32768);
    // Value 11 is the last hat, the neighbour of the place hat 4 would have taken.
    EXPECT_EQ(uint32_t(joyAxisValue(input, 0, 11)), 0xFFFFFFFFu);
    EXPECT_FALSE(joyButtonPressed(input, 0, 0));
}

// An axis gives -1 below 8192, 0 from 8192 to 57344 and 1 from 57345, that is 32768 plus or minus
// 24576 with both ends still centred. A hat gives 0..3 for exactly 0, 9000, 18000 and 27000, and
// -1 for the diagonals, for centred and for the neutral 0x8000.
TEST(ControllerReading, Directions)
{
    struct DirectionCase {
        int value;      // 0..7 axes, 8..11 hats
        int32_t state;  // as it stands in the table
        int32_t direction;
    };
    const DirectionCase cases[] = {
        {0, 0, -1},     {0, 8191, -1}, {0, 8192, 0},     {1, 32767, 0},     {1, 32768, 0},
        {2, 57344, 0},  {2, 57345, 1}, {7, 65535, 1},    {8, 0, 0},         {8, 4500, -1},
        {9, 9000, 1},   {10, 18000, 2}, {11, 27000, 3},  {8, 13500, -1},    {8, -1, -1},
        {9, 0xFFFF, -1}, {10, 0x8000, -1},
    };
    for (const DirectionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " = " << c.state);
        InputSystem input;
        // Written straight into the table with no controller attached: joyDirection looks at
        // nothing but the table, so exact boundary values can be tried without events.
        input.joyState[5].value[c.value] = c.state;
        EXPECT_EQ(joyDirection(input, 5, c.value), c.direction);
    }
}

// Events number buttons from 0 but joyButtonPressed from 1, since its 0 asks for any button. Event
// button 4 is therefore asked for as 5, and event button 31 as 32.
TEST(ControllerReading, ButtonZeroMeansAnyButton)
{
    InputSystem input;
    handleEvent(input, joyAdd(9));
    handleEvent(input, joyButton(9, 4, true));
    handleEvent(input, joyButton(9, 31, true));
    readController(input, 0, true);
    EXPECT_TRUE(joyButtonPressed(input, 0, 0));
    EXPECT_TRUE(joyButtonPressed(input, 0, 5));
    EXPECT_FALSE(joyButtonPressed(input, 0, 4));
    EXPECT_TRUE(joyButtonPressed(input, 0, 32));
    // The table itself keeps the numbering of the events, and a held button is stored as 0x80.
    EXPECT_EQ(input.joyState[0].button[4], 0x80);

    handleEvent(input, joyButton(9, 4, false));
    handleEvent(input, joyButton(9, 31, false));
    EXPECT_TRUE(joyButtonPressed(input, 0, 0)) << "the table answers until the next I@JOYGET";
    readController(input, 0, true);
    EXPECT_FALSE(joyButtonPressed(input, 0, 0));
}

// A controller keeps its index while attached. On return it gets its old index if that is still
// free, otherwise the lowest free one. Here 13 takes index 1 from the removed 11, so 11 comes back
// at 3.
TEST(ControllerReading, HotPlugKeepsOneIndexPerController)
{
    InputSystem input;
    for (int32_t id : {10, 11, 12})
        handleEvent(input, joyAdd(id));
    EXPECT_EQ(indexesOf(input, {10, 11, 12}), (std::vector<int>{0, 1, 2}));

    handleEvent(input, joyRemove(11));
    EXPECT_FALSE(readController(input, 1, true)) << "a removed controller's index reads as no controller";
    expectNeutral(input, 1);

    handleEvent(input, joyAdd(13));  // the lowest free index
    handleEvent(input, joyAdd(11));  // its old index is taken now
    EXPECT_EQ(indexesOf(input, {10, 13, 12, 11}), (std::vector<int>{0, 1, 2, 3}));

    // Leaves indexes 1 and 2 free, so that returning to the old index and taking the lowest free
    // one give different results for 12.
    handleEvent(input, joyRemove(13));
    handleEvent(input, joyRemove(12));
    handleEvent(input, joyAdd(12));  // back to its old index although 1 is lower
    handleEvent(input, joyAdd(12));  // a second notice for the same controller changes nothing
    EXPECT_EQ(indexesOf(input, {12}), (std::vector<int>{2}));
    // Had the second notice for 12 been taken as a new controller, it would have filled index 1.
    EXPECT_FALSE(readController(input, 1, true));
}

// State from before the removal must not survive: if it did, the axis would read 0, or 65535 from
// the late event, and button 0 would still be held.
TEST(ControllerReading, ReattachedControllerReadsCentredAgain)
{
    InputSystem input;
    handleEvent(input, joyAdd(3));
    handleEvent(input, joyAxis(3, 0, -32768));
    handleEvent(input, joyButton(3, 0, true));
    handleEvent(input, joyRemove(3));
    handleEvent(input, joyAxis(3, 0, 32767));  // after removal: nobody listens
    handleEvent(input, joyAdd(3));
    ASSERT_TRUE(readController(input, 0, true));
    EXPECT_EQ(joyAxisValue(input, 0, 0), 32768);
    EXPECT_FALSE(joyButtonPressed(input, 0, 0));
}

TEST(ControllerReading, SixteenControllersAtMost)
{
    InputSystem input;
    // Instances 100 to 116 are seventeen controllers, one more than there are indexes.
    for (int32_t id = 100; id < 117; ++id)
        handleEvent(input, joyAdd(id));
    handleEvent(input, joyButton(116, 0, true));  // the seventeenth is not used
    // The button held on instance 116 must appear at none of the indexes, which shows that it did
    // not displace an earlier controller.
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(readController(input, i, true));
        EXPECT_FALSE(joyButtonPressed(input, i, 0));
    }
}

// With reading not allowed, readController returns true whether or not a controller is there, and
// fills the table with neutral values. The device state goes on being updated, so the next allowed
// read shows the axis at -32768 + 32768 = 0.
TEST(ControllerReading, NeutralWhileReadingIsNotAllowed)
{
    InputSystem input;
    EXPECT_TRUE(readController(input, 4, false)) << "succeeds even without a controller";
    expectNeutral(input, 4);

    handleEvent(input, joyAdd(1));
    handleEvent(input, joyButton(1, 0, true));
    handleEvent(input, joyAxis(1, 0, -32768));
    EXPECT_TRUE(readController(input, 0, false));
    expectNeutral(input, 0);
    EXPECT_TRUE(readController(input, 0, true));
    EXPECT_EQ(joyAxisValue(input, 0, 0), 0);
}
