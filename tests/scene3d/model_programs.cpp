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
    return R"(.func main frame=70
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

// Rays along z through the cube model (its root frame swaps y and z, so the
// ray meets the face at y = -1 of the mesh 9 units on) and past it; a
// generated sphere is never tested. Each answer is shown in the box:
// hit, distance x 1000, then the miss and its (kept) distance, then the sphere.
TEST(ModelPrograms, RaysHitTheLoadedModelOnly)
{
    const std::string lines = R"(command G3@ADD 0 30 15
command G3@RENDER 0 15 15
.set 40 0.0
.set 41 0.0
.set 42 -10.0
.set 43 10.0
.set 44 5.0
.set 45 1000.0
command G3@FRMGETRAY 50 30 40 41 42 40 41 43
command G3@FRMGETRAYDATA 51 30 15
command G3@FRMGETRAY 52 30 44 44 42 44 44 43
command G3@FRMGETRAYDATA 53 30 15
command G3@FRMMAKESPHERE 31 44 12 12
command G3@FRMGETRAY 54 31 40 41 42 40 41 43
native
  movss xmm0, dword ptr [ebx+204]
  mulss xmm0, dword ptr [ebx+180]
  cvttss2si eax, xmm0
  mov [ebx+204], eax
  movss xmm0, dword ptr [ebx+212]
  mulss xmm0, dword ptr [ebx+180]
  cvttss2si eax, xmm0
  mov [ebx+212], eax
  vmgoto show
endnative
show:
command STR 60 50 15
command STR 61 51 15
command STR 62 52 15
command STR 63 53 15
command STR 64 54 15
str_concat 60 25 65
str_concat 65 61 66
str_concat 66 25 65
str_concat 65 62 66
str_concat 66 25 65
str_concat 65 63 66
str_concat 66 25 65
str_concat 65 64 66
command S@MSG 35 66 0 0 0 0)";
    std::string source = program("command G3@FRMLOAD 30 20\n" + lines);
    source.replace(source.find(".const 34"), 0, ".const 25 \" \"\n");
    auto run = runSource(source, {}, prepareGame);
    EXPECT_EQ(boxTexts(run->run), (std::vector<std::string>{"1 9000 0 9000 0", "after"})) << run->run.result.err;
}

}  // namespace
