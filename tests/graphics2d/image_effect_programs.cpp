// G@CHREFBLUR and G@CHREFMONO in whole programs: refused handles, and both
// commands with and without shader effects chosen at G@SETUP.
#include <gtest/gtest.h>

#include <string>

#include "formats/image_codec.h"
#include "support/test_support.h"

namespace {

using testsupport::boxTexts;
using testsupport::runSource;

// Slot 24 = the screen, 25 = a live 8 x 8 image, 26 = a released one; 14 =
// the effects switch; 15 = 0 (and 0.0f), 29 = 3 (PNG).
const char* const declarations = R"(.const 27 "mono.png"
.const 30 "after"
.set 15 0
.set 17 8
.set 18 0.5
.set 19 1.0
.set 20 12345
.set 21 200
.set 22 100
.set 23 50
.set 29 3
)";

// The lines under test run once slot 25 holds a live image and 26 has been released again. The
// closing S@MSG shows slot 30, "after", so that box appears only if none of the lines ended the
// program.
std::string program(int effectsSwitch, const std::string& lines)
{
    testsupport::DisplayPrologue prologue{.declarations = declarations, .width = 64, .height = 48,
                                          .effectsSwitch = effectsSwitch, .screenSlot = 24};
    return testsupport::displayPrologue(prologue) + R"(command G@CHRMAKE 25 17 17 15
command G@CHRMAKE 26 17 17 15
command G@RELEASE 0 26
)" + lines + R"(
command S@MSG 31 30 0 0 0 0
return
)";
}

// A refused handle must give one box, the error report. A second box would be the "after" message,
// meaning that the program ran on.
TEST(ImageEffectPrograms, RefusedImagesNameTheCommandAndEndTheProgram)
{
    struct RefusedCase {
        const char* line;
        const char* command;
    };
    // Three kinds of bad handle: 26 is released, 15 holds 0, and 20 holds 12345, which the program
    // never got from G@CHRMAKE.
    const RefusedCase cases[] = {
        {"command G@CHREFBLUR 0 26 15", "G@CHREFBLUR"},
        {"command G@CHREFBLUR 0 15 15", "G@CHREFBLUR"},
        {"command G@CHREFMONO 0 20 18 19 15 15", "G@CHREFMONO"},
        {"command G@CHREFMONO 0 26 18 19 15 15", "G@CHREFMONO"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.line);
        auto run = runSource(program(0, c.line));
        std::vector<std::string> shown = boxTexts(run->run);
        // A wrong count has to stop the test here, since shown[0] is read next.
        ASSERT_EQ(shown.size(), 1u) << run->run.result.err;
        EXPECT_NE(shown[0].find("KV0660"), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(c.command), std::string::npos) << shown[0];
        EXPECT_EQ(run->run.result.exitCode, 2);
    }
}

TEST(ImageEffectPrograms, BothCommandsWorkWithAndWithoutShaderEffects)
{
    // (200, 100, 50) with alpha 0, half towards a grey tinted (1, 0, 0.5):
    // grey = 350 / 255 * 0.3333, so red 158, green 50, blue 54, alpha 58.
    const std::string lines = R"(command G@CHRCLEAR 0 25 21 22 23 15
command G@CHREFMONO 0 25 18 19 15 18
command G@CHREFBLUR 0 24 15
command G@CHREFBLUR 0 25 19
command G@CHRSAVE 0 25 27 0 29)";
    // Both settings must save the same pixels. The last blur has amount 1.0, which in modelBlur's
    // terms is p * 1 + b * 0, the picture itself, and the blur before it goes to the screen, so
    // image 25 keeps what G@CHREFMONO wrote.
    for (int effectsSwitch : {0, 1}) {
        SCOPED_TRACE("effects switch " + std::to_string(effectsSwitch));
        auto run = runSource(program(effectsSwitch, lines));
        EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
        EXPECT_EQ(boxTexts(run->run), std::vector<std::string>{"after"});
        std::string file = testsupport::readFile(run->dir / "mono.png");
        std::optional<formats::PixelImage> saved =
            formats::decodeImageFile(std::vector<uint8_t>(file.begin(), file.end()));
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->argb.size(), 64u);
        // Packed from the top byte down: alpha 58 is 0x3A, red 158 is 0x9E, green 50 is 0x32, blue
        // 54 is 0x36.
        for (uint32_t argb : saved->argb)
            EXPECT_EQ(argb, 0x3A9E3236u) << std::hex << argb;
    }
}

}  // namespace
