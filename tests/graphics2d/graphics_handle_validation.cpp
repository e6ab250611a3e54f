// Graphics commands given handles that name no live image, and their other
// refused arguments, through whole programs.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testsupport::boxTexts;
using testsupport::runSource;

// Slot 24 = the screen, 25 = a live 8 x 8 image, 26 = a released one.
const char* const declarations = R"(.const 27 "missing.png"
.const 30 "after"
.set 15 0
.set 17 8
.set 18 1.0
.set 19 -1
.set 20 12345
.set 21 4
.set 22 2
.set 23 15
)";

// Wraps one command line in a whole program: the prologue opens a 64 x 48 display, two images are
// made from slots 17 and 15 (8 x 8, value 0), and the second is released before the line runs. The
// closing S@MSG shows slot 30, so a box reading "after" proves the program got past the line.
std::string program(const std::string& line)
{
    testsupport::DisplayPrologue prologue{.declarations = declarations, .width = 64, .height = 48, .screenSlot = 24};
    return testsupport::displayPrologue(prologue) + R"(command G@CHRMAKE 25 17 17 15
command G@CHRMAKE 26 17 17 15
command G@RELEASE 0 26
)" + line + R"(
command S@MSG 31 30 0 0 0 0
return
)";
}

TEST(GraphicsHandleValidation, RefusedHandlesAndArgumentsNameTheCommand)
{
    struct RefusedCase {
        const char* line;
        const char* code;
        const char* command;
        bool goesOn;  // the command's failure does not end the program
    };
    // The first eight rows name a bad image: slot 15 holds 0, slot 20 a number no command
    // returned, slot 26 a released handle. The later rows use good handles with a refused value,
    // such as mirror 4 from slot 21, clear mode 2 from slot 22 or blend factor 15 from slot 23.
    const RefusedCase cases[] = {
        {"command G@CHRCOPY 0 15 24 15 18 15", "KV0660", "G@CHRCOPY", false},
        {"command G@CHRCOPYF 0 25 26 15 18 15", "KV0660", "G@CHRCOPYF", false},
        {"command G@CHRCOPYC2 0 20 24 15 15 15 15 18 15", "KV0660", "G@CHRCOPYC2", false},
        {"command G@RELEASE 0 26", "KV0660", "G@RELEASE", false},
        {"command G@CHRRECT 0 20 15 15 15 15", "KV0660", "G@CHRRECT", false},
        {"command G@PRINT 0 26 15 15 30", "KV0660", "G@PRINT", false},
        {"command G@CHRSAVE 0 26 27 0 15", "KV0660", "G@CHRSAVE", false},
        {"command G@CHRCOLORA 0 20 15 15 15 15", "KV0660", "G@CHRCOLORA", true},
        {"command G@CHRCOPY 0 25 24 21 18 15", "KV0660", "G@CHRCOPY", false},
        {"command G@CHRCLEAR 0 25 15 15 15 22", "KV0660", "G@CHRCLEAR", false},
        {"command G@CHRSETBLEND 0 25 23 15", "KV0660", "G@CHRSETBLEND", false},
        {"command G@CHRSAVE 0 25 27 0 23", "KV0660", "G@CHRSAVE", false},
        {"command G@CHRLOAD 32 27 0", "KV0680", "G@CHRLOAD", false},
        {"command G@CHRLOAD 32 0 0", "KV0660", "G@CHRLOAD", false},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.line);
        auto run = runSource(program(c.line));
        std::vector<std::string> shown = boxTexts(run->run);
        // A fatal check, because the lines below index shown[0]. One box is the error alone; two
        // are the error followed by "after".
        ASSERT_EQ(shown.size(), c.goesOn ? 2u : 1u) << run->run.result.err;
        EXPECT_NE(shown[0].find(c.code), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(c.command), std::string::npos) << shown[0];
        EXPECT_EQ(run->run.result.exitCode, c.goesOn ? 0 : 2);
    }
}

TEST(GraphicsHandleValidation, ScreenAndLiveImagesAreAccepted)
{
    // The order matters here. G@CHRCLEAR on slot 24 comes after G@RELEASE on it, so the screen
    // must still be accepted once released. G@CHRRECT then gives slot 25 the corners (12345,
    // 12345, 0, 0), far outside its 8 x 8 pixels, and the G@CHRCOPYF that follows must not end the
    // program.
    auto run = runSource(program(R"(command G@CHRCOPY 0 24 25 15 18 15
command G@CHRCOPYC 0 25 24 15 15 15 18 15
command G@PRINT 0 24 15 15 30
command G@RELEASE 0 24
command G@CHRCLEAR 0 24 15 15 15 15
command G@CHRSETBLEND 0 25 19 19
command G@CHRRECT 0 25 20 20 15 15
command G@CHRCOPYF 0 25 24 15 18 15
command G@CHRSAVE 0 25 27 0 15)"));
    EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
    EXPECT_EQ(boxTexts(run->run), std::vector<std::string>{"after"});
    EXPECT_TRUE(std::filesystem::exists(run->dir / "missing.png")) << "G@CHRSAVE wrote a BMP under that name";
}

}  // namespace
