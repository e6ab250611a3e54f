// 3D text in whole programs: a text object shows in the rendered screen
// where its letters are, text with nothing to draw and refused extrusions
// end the program with 630, and G3@FRMFONT changes the font of later texts.
#include <gtest/gtest.h>

#include <string>

#include "formats/image_codec.h"
#include "support/test_support.h"

namespace {

using testsupport::boxTexts;
using testsupport::runSource;

// Slots: 10..14 the setup (64 x 48, windowed, no effects), 15 = 0, 20 = 3,
// 21 = 1.0f, 29 = 3 (PNG), 22 = 0.01f, 23 = 0.5f, 24 the screen, 25 = 4.0f,
// 26 = -2.0f, 27 = -1.5f, 28 = -1.0f, 32 a light shining along +z,
// 33 the text object, 40 "■", 41 "", 42 "x" (any text), 43 = 24.
std::string program(const std::string& lines)
{
    return R"(.func main frame=60
.const 17 "shot.png"
.const 30 "after"
.const 40 "■"
.const 41 ""
.const 42 "x"
native
  mov dword ptr [ebx+40], 64
  mov dword ptr [ebx+44], 48
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], 0
  mov dword ptr [ebx+60], 0
  mov dword ptr [ebx+80], 3
  mov dword ptr [ebx+84], 0x3f800000
  mov dword ptr [ebx+88], 0x3c23d70a
  mov dword ptr [ebx+92], 0x3f000000
  mov dword ptr [ebx+100], 0x40800000
  mov dword ptr [ebx+104], 0xc0000000
  mov dword ptr [ebx+108], 0xbfc00000
  mov dword ptr [ebx+112], 0xbf800000
  mov dword ptr [ebx+116], 3
  mov dword ptr [ebx+172], 24
  vmgoto go
endnative
go:
command G@SETUP 24 10 11 12 13 14
command G3@LIGHTMAKE 32 20 21 21 21 21
command G3@LIGHTSETDIR 0 32 15 15 21
command G3@ADD 0 32 15
)" + lines + R"(
command S@MSG 31 30 0 0 0 0
return
)";
}

TEST(TextPrograms, ATextObjectShowsWhereItsLettersAre)
{
    // A 4 x 4 scaled full-width square moved so that its middle is near the
    // middle of the screen; the camera looks at its -z face.
    const std::string lines = R"(command G3@FRMMAKETEXT 33 40 22 23
command G3@FRMSETSCALE 0 33 25 25 21
command G3@FRMSETPOS 0 33 26 27 15
command G3@ADD 0 33 15
command G3@RENDER 0 15 15
command G@CHRSAVE 0 24 17 0 29)";
    auto run = runSource(program(lines));
    EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
    EXPECT_EQ(boxTexts(run->run), std::vector<std::string>{"after"});
    std::string file = testsupport::readFile(run->dir / "shot.png");
    std::optional<formats::PixelImage> shot =
        formats::decodeImageFile(std::vector<uint8_t>(file.begin(), file.end()));
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->argb.size(), 64u * 48u);
    EXPECT_NE(shot->argb[24 * 64 + 32] & 0x00FFFFFF, 0u) << "the square's middle";
    EXPECT_EQ(shot->argb[1 * 64 + 1] & 0x00FFFFFF, 0u) << "outside the letters";
    EXPECT_EQ(shot->argb[46 * 64 + 62] & 0x00FFFFFF, 0u) << "outside the letters";
}

TEST(TextPrograms, FontsAndRefusedTexts)
{
    struct Case {
        const char* lines;
        const char* shown;  // the message box's text, in part
        int exitCode;
    };
    const Case cases[] = {
        {"command G3@FRMFONT 0 43 15 21 20 42\ncommand G3@FRMMAKETEXT 33 40 22 23\n"
         "command G3@FRMFONT 0 43 15 15 20 15\ncommand G3@FRMMAKETEXT 34 42 22 23",
         "after", 0},
        {"command G3@FRMMAKETEXT 33 41 22 23", "KV0630", 2},
        {"command G3@FRMMAKETEXT 33 15 22 23", "KV0630", 2},
        {"command G3@FRMMAKETEXT 33 40 22 28", "KV0630", 2},
        {"command G3@FRMMAKETEXT 33 40 28 23", "KV0630", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        auto run = runSource(program(c.lines));
        std::vector<std::string> shown = boxTexts(run->run);
        ASSERT_EQ(shown.size(), 1u) << run->run.result.err;
        EXPECT_NE(shown[0].find(c.shown), std::string::npos) << shown[0];
        EXPECT_EQ(run->run.result.exitCode, c.exitCode);
    }
}

}  // namespace
