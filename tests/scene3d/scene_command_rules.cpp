// The frame, light, camera and fog commands in whole programs: which values
// each refuses, with which error, and whether the program goes on.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testsupport::boxTexts;
using testsupport::runSource;

// Slots: 15 = 0, 16 = -1, 17 = 1, 18 = 2, 19 = 3, 20 = 12345, 21 = 4, 22 = 5,
// 23 = 1.0f, 25 = 0.5f, 26 = -1.0f, 27 = 7, 28 = 15, 29 = 14.
// Made before the line: 30, 31 = frames (31 under 30 under the root),
// 32 = a directional light, 33 = a released frame.
std::string program(const std::string& line)
{
    // Slot n lies at [ebx + 4 * n], so +40 is slot 10 and +92 is slot 23; +96 is skipped because
    // slot 24 takes the result of G@SETUP. The tested line goes in after the objects exist and
    // before the message, so a box reading "after" shows that the run got past it.
    return R"(.func main frame=60
.const 34 "after"
native
  mov dword ptr [ebx+40], 64
  mov dword ptr [ebx+44], 48
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], 1
  mov dword ptr [ebx+60], 0
  mov dword ptr [ebx+64], -1
  mov dword ptr [ebx+68], 1
  mov dword ptr [ebx+72], 2
  mov dword ptr [ebx+76], 3
  mov dword ptr [ebx+80], 12345
  mov dword ptr [ebx+84], 4
  mov dword ptr [ebx+88], 5
  mov dword ptr [ebx+92], 0x3f800000
  mov dword ptr [ebx+100], 0x3f000000
  mov dword ptr [ebx+104], 0xbf800000
  mov dword ptr [ebx+108], 7
  mov dword ptr [ebx+112], 15
  mov dword ptr [ebx+116], 14
  vmgoto go
endnative
go:
command G@SETUP 24 10 11 12 13 14
command G3@FRMMAKE 30
command G3@FRMMAKE 31
command G3@ADD 0 30 15
command G3@ADD 0 31 30
command G3@LIGHTMAKE 32 19 23 23 23 23
command G3@FRMMAKE 33
command G3@RELEASE 0 33
)" + line + R"(
command S@MSG 35 34 0 0 0 0
return
)";
}

TEST(SceneCommandRules, RefusedValuesNameTheCommandAndEndTheRun)
{
    struct Case {
        const char* line;
        const char* command;
    };
    // Operands are slot numbers, not values: "G3@FRMSETCULL 0 30 19" passes the handle in slot 30
    // and the value 3 from slot 19. Slot 15 holds 0, which names the root as a frame but is no
    // light, and the root can be neither released nor added to a parent. Frame 31 already hangs
    // under 30, so adding 30 to 31 would close a loop.
    const Case cases[] = {
        // Handles that name no object of the kind.
        {"command G3@FRMSETPOS 0 33 23 23 23", "G3@FRMSETPOS"},
        {"command G3@FRMSETPOS 0 20 23 23 23", "G3@FRMSETPOS"},
        {"command G3@FRMSETPOS 0 32 23 23 23", "G3@FRMSETPOS"},
        {"command G3@LIGHTSETCOLOR 0 30 23 23 23 23", "G3@LIGHTSETCOLOR"},
        {"command G3@LIGHTSETDIR 0 15 23 23 23", "G3@LIGHTSETDIR"},
        {"command G3@RELEASE 0 15", "G3@RELEASE"},
        {"command G3@RELEASE 0 33", "G3@RELEASE"},
        {"command G3@DELETE 0 15 30", "G3@DELETE"},
        {"command G3@ADD 0 15 30", "G3@ADD"},
        {"command G3@ADD 0 30 32", "G3@ADD"},
        {"command G3@ADD 0 30 33", "G3@ADD"},
        // Cycles.
        {"command G3@ADD 0 30 30", "G3@ADD"},
        {"command G3@ADD 0 30 31", "G3@ADD"},
        // The root never inherits.
        {"command G3@FRMSETCULL 0 15 16", "G3@FRMSETCULL"},
        {"command G3@FRMSETENABLE 0 15 16", "G3@FRMSETENABLE"},
        {"command G3@FRMSETBLEND 0 15 21 16", "G3@FRMSETBLEND"},
        {"command G3@FRMSETAMBIENT 0 15 26 25 25", "G3@FRMSETAMBIENT"},
        {"command G3@FRMSETFOGMODE 0 15 16", "G3@FRMSETFOGMODE"},
        // Ranges.
        {"command G3@FRMSETCULL 0 30 19", "G3@FRMSETCULL"},
        {"command G3@FRMSETSHADE 0 30 22", "G3@FRMSETSHADE"},
        {"command G3@FRMSETFILTER 0 30 27", "G3@FRMSETFILTER"},
        {"command G3@FRMSETBLEND 0 30 28 21", "G3@FRMSETBLEND"},
        {"command G3@FRMSETBLEND 0 30 21 28", "G3@FRMSETBLEND"},
        {"command G3@FRMSETFOGMODE 0 30 27", "G3@FRMSETFOGMODE"},
        {"command G3@FRMSETFOGMODE 0 15 27", "G3@FRMSETFOGMODE"},
        {"command G3@LIGHTMAKE 36 27 23 23 23 23", "G3@LIGHTMAKE"},
        {"command G3@LIGHTMAKE 36 15 23 23 23 23", "G3@LIGHTMAKE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh program for each row, since a refusal here ends the run and would hide the rows
        // after it.
        auto run = runSource(program(c.line));
        std::vector<std::string> shown = boxTexts(run->run);
        // Exactly one box means the error was shown and "after" was not reached. The ASSERT also
        // guards the shown[0] reads below.
        ASSERT_EQ(shown.size(), 1u) << run->run.result.err;
        EXPECT_NE(shown[0].find("KV0660"), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(c.command), std::string::npos) << shown[0];
        EXPECT_EQ(run->run.result.exitCode, 2);
    }
}

TEST(SceneCommandRules, SomeRefusalsLetTheProgramGoOn)
{
    // The refused values are 3 for the toon type, -1 for the shadow and 4 for the light switch.
    // The toon type limit lies just below, as 2 is accepted in the next test.
    auto run = runSource(program("command G3@FRMSETTOONTYPE 0 30 19\n"
                                 "command G3@FRMSETSHADOW 0 30 16\n"
                                 "command G3@LIGHTSETENABLE 0 32 21"));
    std::vector<std::string> shown = boxTexts(run->run);
    // Three error boxes, then "after". Boxes are compared in program order, so each must name its
    // own command, and the exit code stays 0 in spite of the errors.
    ASSERT_EQ(shown.size(), 4u) << run->run.result.err;
    const char* commands[] = {"G3@FRMSETTOONTYPE", "G3@FRMSETSHADOW", "G3@LIGHTSETENABLE"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(shown[i].find("KV0660"), std::string::npos) << shown[i];
        EXPECT_NE(shown[i].find(commands[i]), std::string::npos) << shown[i];
    }
    EXPECT_EQ(shown[3], "after");
    EXPECT_EQ(run->run.result.exitCode, 0);
}

// Complements the refusal table at its limits: a blend factor of 14 passes where 15 is refused,
// and the root takes shade mode 4 where a frame is refused 5. The order of the tree commands
// matters too: light 32 goes under frame 31, which then moves from 30 to the root, so 30 is
// childless when it is deleted and released.
TEST(SceneCommandRules, AcceptedValuesAndEdgesRunThrough)
{
    // -1 inherits on frames other than the root; the root takes definite
    // values; camera commands take anything; a detached light can be added.
    auto run = runSource(program(R"(command G3@FRMSETCULL 0 30 16
command G3@FRMSETSHADE 0 15 21
command G3@FRMSETBLEND 0 30 21 22
command G3@FRMSETBLEND 0 15 29 15
command G3@FRMSETBLEND 0 30 16 16
command G3@FRMSETAMBIENT 0 30 26 25 25
command G3@FRMSETFOGMODE 0 30 16
command G3@FRMSETFOGMODE 0 15 21
command G3@FRMSETMCOLOR 0 30 23 25 25 23
command G3@FRMSETTOONTYPE 0 30 18
command G3@ADD 0 32 31
command G3@ADD 0 31 15
command G3@DELETE 0 30 15
command G3@CAMERASETFOV 0 20
command G3@CAMERASETDOF 0 20 20 26 26
command G3@DEVSETVIEWPORT 0 15 15 16 16 23 15
command G3@RELEASE 0 30
command G3@RELEASE 0 32)"));
    std::vector<std::string> shown = boxTexts(run->run);
    // A lone "after" also rules out the refusals that show a box and go on, which the exit code
    // alone would miss.
    EXPECT_EQ(shown, std::vector<std::string>{"after"}) << run->run.result.err;
    EXPECT_EQ(run->run.result.exitCode, 0);
}

TEST(SceneCommandRules, AReleasedHandleIsRefusedByEveryKindOfCommand)
{
    // After release the frame's children live on and can be added again.
    auto run = runSource(program("command G3@RELEASE 0 30\ncommand G3@ADD 0 31 15\ncommand G3@FRMSETSCALE 0 30 23 23 23"));
    std::vector<std::string> shown = boxTexts(run->run);
    ASSERT_EQ(shown.size(), 1u) << run->run.result.err;
    // The name matters here: had adding the orphaned frame 31 to the root been refused, the single
    // box would name G3@ADD instead.
    EXPECT_NE(shown[0].find("G3@FRMSETSCALE"), std::string::npos) << shown[0];
    EXPECT_EQ(run->run.result.exitCode, 2);
}

}  // namespace

namespace {

// The teapot goes under the torus and the torus under the cylinder, and the torus takes a material
// colour, so handles of generated objects have to work wherever a frame is expected.
TEST(SceneCommandRules, PrimitiveCommandsMakeObjectsOrReport630)
{
    // Slot 23 = 1.0f, 17 = 1, 18 = 2, 21 = 4; every made object goes under the root.
    auto made = runSource(program(R"(command G3@FRMMAKESPHERE 36 23 21 21
command G3@ADD 0 36 15
command G3@FRMMAKEBOX 37 23 23 23
command G3@FRMMAKECYLINDER 38 23 23 23 21 17
command G3@FRMMAKETORUS 39 23 23 21 21
command G3@FRMMAKETEAPOT 40
command G3@ADD 0 40 39
command G3@ADD 0 39 38
command G3@FRMSETMCOLOR 0 39 23 25 25 23)"));
    EXPECT_EQ(boxTexts(made->run), std::vector<std::string>{"after"}) << made->run.result.err;
    EXPECT_EQ(made->run.result.exitCode, 0);

    // Slot 17 passes a single slice. The handles are fine and the mesh cannot be built, which has
    // its own code, KV0630, apart from the KV0660 of refused values.
    auto refused = runSource(program("command G3@FRMMAKESPHERE 36 23 17 21"));
    std::vector<std::string> shown = boxTexts(refused->run);
    ASSERT_EQ(shown.size(), 1u) << refused->run.result.err;
    EXPECT_NE(shown[0].find("KV0630"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("G3@FRMMAKESPHERE"), std::string::npos) << shown[0];
    EXPECT_EQ(refused->run.result.exitCode, 2);
}

}  // namespace
