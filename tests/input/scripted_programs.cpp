// Whole programs reading scripted keyboard, mouse, controller and focus
// events through the player, one frame at a time.
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace testsupport;

namespace {

// A 160 x 120 window, set up, and one frame presented, so that events of
// frame 1 arrive before the next command. Slots 15..19 = 0..4, 20 = 8,
// 21 = 33, 22 = the background mode.
std::string programWith(const std::string& body, int backgroundMode = 0)
{
    std::string declarations = ".set 15 0\n.set 16 1\n.set 17 2\n.set 18 3\n.set 19 4\n.set 20 8\n.set 21 33\n";
    declarations += ".set 22 " + std::to_string(backgroundMode) + "\n";
    return displayPrologue(
               {.declarations = declarations, .beforeSetup = "command S@BACKGROUND 0 22\n", .screenSlot = 9}) +
           body + "return\n";
}

}  // namespace

TEST(ScriptedPrograms, KeyEventsOnePerReadOldestFirst)
{
    std::string body = "command I@KEYGET2 0\ncommand G@FLIP 0\n";
    for (int read = 0; read < 4; ++read) {
        body += "command I@KEYGET2 0\ncommand I@KEYBTN2 30 15\ncommand I@KEYBTN2 31 16\n";
        body += showSlot(30) + showSlot(31);
    }
    auto p = runSourceWithInput(programWith(body), "1 key down A\n1 key up A\n1 key down Left\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    std::vector<std::string> expected = {"30", "1", "30", "2", "203", "1", "0", "0"};  // A = 0x1E, Left = 0xCB
    EXPECT_EQ(boxTexts(p->run), expected);
}

TEST(ScriptedPrograms, KeyTableFollowsTheHeldKeysFrameByFrame)
{
    // Space held across two frames; the table of each I@KEYGET shows it.
    std::string body = "command G@FLIP 0\ncommand I@KEYGET 0\n";
    body += ".set 23 0x39\n";
    body += "command I@KEYBTN 30 23\n" + showSlot(30) + "command G@FLIP 0\ncommand I@KEYGET 0\n";
    body += "command I@KEYBTN 31 23\n" + showSlot(31);
    auto p = runSourceWithInput(programWith(body), "1 key down Space\n2 key up Space\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(boxTexts(p->run), (std::vector<std::string>{"1", "0"}));
}

TEST(ScriptedPrograms, ControllerAndMouseInTheWindow)
{
    std::string body = R"(command G@FLIP 0
command I@JOYGET 30 15
command I@JOYDPOS 31 15 16
command I@JOYDPOS 32 15 20
command I@JOYBTN 33 15 19
command I@JOYGET 34 16
command I@MSGET 0 17
command I@MSPOS 35 15
command I@MSPOS 36 16
command I@MSBTN 37 15
)";
    for (int slot = 30; slot <= 37; ++slot)
        body += showSlot(slot);
    auto p = runSourceWithInput(programWith(body), R"(0 joy add 0
1 joy axis 0 1 -32768
1 joy hat 0 0 9000
1 joy button 0 3 down
1 mouse move 40 30
1 mouse down left
)");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // Read, y up, hat right, button 4 held, no controller 1, cursor (40, 30) in
    // a window of the setup size, left button held.
    std::vector<std::string> expected = {"1", "-1", "1", "1", "0", "40", "30", "1"};
    EXPECT_EQ(boxTexts(p->run), expected);
}

TEST(ScriptedPrograms, InactiveWindowReadsNeutralUnlessBackgroundMode2)
{
    struct FocusCase {
        int backgroundMode;
        std::vector<std::string> expected;  // I@JOYGET, I@JOYBTN any, I@KEYBTN A
    };
    const FocusCase cases[] = {
        {1, {"1", "0", "0"}},
        {2, {"1", "1", "1"}},
    };
    std::string body = R"(command G@FLIP 0
command I@JOYGET 30 15
command I@JOYBTN 31 15 15
command I@KEYGET 0
.set 23 0x1E
command I@KEYBTN 32 23
)" + showSlot(30) + showSlot(31) + showSlot(32);
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.backgroundMode);
        auto p = runSourceWithInput(programWith(body, c.backgroundMode),
                                    "0 joy add 5\n0 joy button 5 0 down\n0 key down A\n1 focus lost\n");
        ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
        EXPECT_EQ(boxTexts(p->run), c.expected);
    }
}

TEST(ScriptedPrograms, ControllerButtonOutOfRangeEndsTheProgram)
{
    std::string body = "command I@JOYBTN 30 15 21\n" + showSlot(30);
    auto p = runSourceWithInput(programWith(body), "0 joy add 0\n");
    EXPECT_EQ(p->run.result.exitCode, 2);
    ASSERT_EQ(boxTexts(p->run).size(), 1u);
    EXPECT_EQ(boxTexts(p->run)[0].rfind("KV0660\n\nI@JOYBTN", 0), 0u) << boxTexts(p->run)[0];
}
