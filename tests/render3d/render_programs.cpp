// G3@RENDER, G3@FRMMAKEBOARD and G3@FRMGETCHR in whole programs run by the
// player: a board drawn on with a 2D command shows in the rendered screen,
// and refused handles end the program with 660.
#include <gtest/gtest.h>

#include <string>

#include "formats/image_codec.h"
#include "support/test_support.h"

namespace {

using testsupport::boxTexts;
using testsupport::runSource;

// Slots: 10..14 the setup (64 x 48, windowed, effects switch), 15 = 0 (and
// 0.0f), 16..19 = 255, 200, 100, 50, 20 = 3, 21 = 1.0f, 29 = 3 (PNG);
// 24 the screen, 25 a board of 64 x 48 pixels (6.4 x 4.8 units) under the
// root, 26 an image over its texture, 32 a directional light shining along
// +z, 33 a sphere never added, 34 a released frame, 36 = 100000.
std::string program(int effectsSwitch, const std::string& lines)
{
    return R"(.func main frame=60
.const 27 "shot.png"
.const 30 "after"
native
  mov dword ptr [ebx+40], 64
  mov dword ptr [ebx+44], 48
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], )" +
           std::to_string(effectsSwitch) + R"(
  mov dword ptr [ebx+60], 0
  mov dword ptr [ebx+64], 255
  mov dword ptr [ebx+68], 200
  mov dword ptr [ebx+72], 100
  mov dword ptr [ebx+76], 50
  mov dword ptr [ebx+80], 3
  mov dword ptr [ebx+84], 0x3f800000
  mov dword ptr [ebx+116], 3
  mov dword ptr [ebx+144], 100000
  vmgoto go
endnative
go:
command G@SETUP 24 10 11 12 13 14
command G3@FRMMAKEBOARD 25 10 11
command G3@FRMGETCHR 26 25
command G@CHRCLEAR 0 26 17 18 19 15
command G3@ADD 0 25 15
command G3@LIGHTMAKE 32 20 21 21 21 21
command G3@LIGHTSETDIR 0 32 15 15 21
command G3@ADD 0 32 15
command G3@FRMMAKESPHERE 33 21 20 20
command G3@FRMMAKE 34
command G3@RELEASE 0 34
)" + lines + R"(
command S@MSG 31 30 0 0 0 0
return
)";
}

TEST(RenderPrograms, ABoardShowsWhatTheProgramDrewOnItInTheRenderedScreen)
{
    const std::string lines = "command G3@RENDER 0 15 15\ncommand G@CHRSAVE 0 24 27 0 29";
    for (int effectsSwitch : {0, 1}) {
        SCOPED_TRACE("effects switch " + std::to_string(effectsSwitch));
        auto run = runSource(program(effectsSwitch, lines));
        EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
        EXPECT_EQ(boxTexts(run->run), std::vector<std::string>{"after"});
        std::string file = testsupport::readFile(run->dir / "shot.png");
        std::optional<formats::PixelImage> shot =
            formats::decodeImageFile(std::vector<uint8_t>(file.begin(), file.end()));
        ASSERT_TRUE(shot);
        ASSERT_EQ(shot->argb.size(), 64u * 48u);
        // Fully lit (diffuse 1 plus emissive and ambient, saturated): the texture itself.
        EXPECT_EQ(shot->argb[24 * 64 + 32] & 0x00FFFFFF, 0xC86432u) << std::hex << shot->argb[24 * 64 + 32];
        EXPECT_EQ(shot->argb[1 * 64 + 1] & 0x00FFFFFF, 0u) << "outside the board";
    }
}

TEST(RenderPrograms, RefusedHandlesNameTheCommandAndEndTheProgram)
{
    struct RefusedCase {
        const char* line;
        const char* command;
    };
    const RefusedCase cases[] = {
        {"command G3@RENDER 0 34 15", "G3@RENDER"},  // a released frame
        {"command G3@RENDER 0 32 15", "G3@RENDER"},  // a light is no frame
        {"command G3@RENDER 0 15 34", "G3@RENDER"},  // a target that is no image
        {"command G3@RENDER 0 15 25", "G3@RENDER"},  // a board is not its image
        {"command G3@FRMGETCHR 31 33", "G3@FRMGETCHR"},  // a sphere has no board texture
        {"command G3@FRMGETCHR 31 34", "G3@FRMGETCHR"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.line);
        auto run = runSource(program(0, c.line));
        std::vector<std::string> shown = boxTexts(run->run);
        ASSERT_EQ(shown.size(), 1u) << run->run.result.err;
        EXPECT_NE(shown[0].find("KV0660"), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(c.command), std::string::npos) << shown[0];
        EXPECT_EQ(run->run.result.exitCode, 2);
    }
}

TEST(RenderPrograms, BoardsOfNoWidthAndReleasedBoardImagesAreHarmless)
{
    // A board 0 pixels wide draws as nothing; an image over a released
    // board's texture can still be drawn on; a board too big for a texture is 630.
    const std::string lines = R"(command G3@FRMMAKEBOARD 35 15 11
command G3@ADD 0 35 15
command G3@RELEASE 0 25
command G@CHRCLEAR 0 26 17 18 19 15
command G3@RENDER 0 15 15
command G3@RENDER 0 15 26
command G@RELEASE 0 26
command G3@RENDER 0 15 15)";
    auto run = runSource(program(0, lines));
    EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
    EXPECT_EQ(boxTexts(run->run), std::vector<std::string>{"after"});

    auto huge = runSource(program(0, "command G3@FRMMAKEBOARD 35 10 36\n"));
    std::vector<std::string> shown = boxTexts(huge->run);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("KV0630"), std::string::npos) << shown[0];
}

}  // namespace
