// G3@FRMLOAD in whole programs: a model beside the game loads into a frame
// that can be added and drawn; a missing or broken file and a missing name
// end the run with their error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::boxTexts;
using testsupport::runSource;

// Slots: 10..14 the set-up arguments, 15 = 0; 20..23 file names.
std::string program(const std::string& lines)
{
    return R"(.func main frame=40
.const 20 "cube_text.x"
.const 21 "missing.x"
.const 22 "broken.x"
.const 23 ""
.const 34 "after"
native
  mov dword ptr [ebx+40], 64
  mov dword ptr [ebx+44], 48
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], 1
  mov dword ptr [ebx+60], 0
  vmgoto go
endnative
go:
command G@SETUP 24 10 11 12 13 14
)" + lines + R"(
command S@MSG 35 34 0 0 0 0
return
)";
}

void prepareGame(const testsupport::TempDir& dir)
{
    fs::path x = fs::path(VINDARA_SOURCE_DIR) / "tests" / "fixtures" / "x";
    fs::copy_file(x / "cube_text.x", dir / "cube_text.x");
    fs::copy_file(x / "bad" / "skinweights_oob.x", dir / "broken.x");
}

TEST(ModelPrograms, ALoadedModelIsAddedAndDrawn)
{
    auto run = runSource(program("command G3@FRMLOAD 30 20\n"
                                 "command G3@FRMLOAD 31 20\n"
                                 "command G3@ADD 0 30 15\n"
                                 "command G3@RELEASE 0 31\n"
                                 "command G3@RENDER 0 15 15"),
                         {}, prepareGame);
    EXPECT_EQ(boxTexts(run->run), std::vector<std::string>{"after"}) << run->run.result.err;
    EXPECT_EQ(run->run.result.exitCode, 0);
}

TEST(ModelPrograms, FilesAndNamesThatGiveNoModelEndTheRun)
{
    struct Case {
        const char* line;
        const char* code;
    };
    const Case cases[] = {
        {"command G3@FRMLOAD 30 21", "KV0680"},
        {"command G3@FRMLOAD 30 22", "KV0680"},
        {"command G3@FRMLOAD 30 23", "KV0660"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto run = runSource(program(c.line), {}, prepareGame);
        std::vector<std::string> shown = boxTexts(run->run);
        ASSERT_EQ(shown.size(), 1u) << run->run.result.err;
        EXPECT_NE(shown[0].find(c.code), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find("G3@FRMLOAD"), std::string::npos) << shown[0];
        EXPECT_EQ(run->run.result.exitCode, 2);
    }
}

}  // namespace
