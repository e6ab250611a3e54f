// Whole programs through the player: G@SETUP, drawing, G@FLIP and the last
// presented frame written as the screenshot; the display commands' errors.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <memory>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::boxTexts;
using testsupport::runSource;

using testsupport::displayPrologue;

// Slots 10..14 hold G@SETUP's arguments for a 160 x 120 window (the screen
// image's handle goes to 22); 15 = 0, 16 = 255, 17 = 16, 18 = 1.0f, 19 = -1,
// 20 = 40, 21 = 30.
const char* const values = R"(.set 15 0
.set 16 255
.set 17 16
.set 18 1.0
.set 19 -1
.set 20 40
.set 21 30
)";

// Owns the decoded pixels and frees them with stbi_image_free, the counterpart of stbi_load. rgba
// is null when the file couldn't be read, so it has to be checked before at() is called.
struct Picture {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> rgba{nullptr, stbi_image_free};
    // Turns the stored byte order R, G, B, A into a 0xAARRGGBB value. In a picture 160 wide, (41,
    // 31) starts at byte (31 * 160 + 41) * 4 = 20004. The coordinates are not checked against the
    // size.
    uint32_t at(int x, int y) const
    {
        const unsigned char* p = rgba.get() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

Picture readPng(const std::filesystem::path& path)
{
    Picture picture;
    int channels = 0;
    // Asking for 4 channels makes stb_image expand the file to four bytes per pixel, which at()
    // relies on; channels only receives the count found in the file.
    picture.rgba.reset(stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4));
    return picture;
}

TEST(DisplaySetupAndFlip, LastPresentedFrameShowsTheScreenImage)
{
    // Image 23 is a 16 x 16 green square, copied on each turn to (40, 30) of the blue screen
    // image. Both are cleared with alpha 0, and the probes still expect opaque colours.
    std::string source = displayPrologue({.declarations = values}) + R"(
command G@CHRMAKE 23 17 17 15
command G@CHRCLEAR 0 23 15 16 15 15
command G@CHRSETBLEND 0 23 19 19
command G@CHRRECT 0 22 20 21 20 21
loop:
command G@CHRCLEAR 0 22 15 15 16 15
command G@CHRCOPYF 0 23 22 15 18 15
command G@FLIP 0
native
  vmgoto loop
endnative
)";
    // The program loops without end, so the limit of 3 frames is what lets the run finish and the
    // screenshot be read.
    auto run = runSource(source, {{"VINDARA_MAX_FRAMES", "3"}, {"VINDARA_SCREENSHOT", "shot.png"}});
    EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
    EXPECT_TRUE(run->run.boxes.empty());
    Picture shot = readPng(run->dir / "shot.png");
    ASSERT_NE(shot.rgba, nullptr) << run->run.result.err;
    EXPECT_EQ(shot.width, 160);
    EXPECT_EQ(shot.height, 120);
    // The flip quad reaches half a pixel beyond the picture, so the presented
    // frame shows the screen image one pixel to the right and down; the
    // window shows no alpha.
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    // Moved by one pixel, the square covers x 41 to 56 and y 31 to 46. The green probes are two
    // opposite corners and an inner point; (40, 38), (57, 38), (48, 30) and (48, 47) lie one pixel
    // outside each side.
    const Probe probes[] = {
        {100, 100, 0xFF0000FF}, {41, 31, 0xFF00FF00}, {56, 46, 0xFF00FF00}, {48, 38, 0xFF00FF00},
        {40, 38, 0xFF0000FF},   {57, 38, 0xFF0000FF}, {48, 30, 0xFF0000FF}, {48, 47, 0xFF0000FF},
        {159, 119, 0xFF0000FF},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(shot.at(p.x, p.y), p.colour) << "at " << p.x << ", " << p.y;
}

TEST(DisplaySetupAndFlip, DisplayModesAndTheirBadQueries)
{
    // The arguments are slot numbers, not values. Slot 30 receives the count and is then used as
    // an index, one past the last mode; slots 34 and 35 only hold the item numbers 2 and 4.
    std::string source = displayPrologue({.declarations = values, .beforeSetup = "command G@WINDOWSET 0 16\n"}) + R"(
command G@DISPMODECOUNT 30
command G@DISPMODEGET 31 30 15
command G@DISPMODEGET 32 15 17
command G@DISPMODEGET 33 15 15
.set 34 2
.set 35 4
command G@DISPMODEGET 36 15 34
command G@DISPMODEGET 37 15 35
)" + testsupport::showSlot(30) +
                         testsupport::showSlot(31) + testsupport::showSlot(32) + testsupport::showSlot(33) +
                         testsupport::showSlot(36) + testsupport::showSlot(37) + "return\n";
    auto run = runSource(source);
    EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
    // The boxes come in the order of the showSlot calls, so shown[4] is slot 36 and shown[5] is
    // slot 37.
    std::vector<std::string> shown = boxTexts(run->run);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_GE(std::stoi(shown[0]), 1) << "the host's desktop mode at least";
    EXPECT_EQ(shown[1], "-1") << "index = count";
    EXPECT_EQ(shown[2], "-1") << "item 16";
    EXPECT_GT(std::stoi(shown[3]), 0) << "width of mode 0";
    int bits = std::stoi(shown[4]);
    EXPECT_TRUE(bits == 16 || bits == 24 || bits == 32) << bits;
    EXPECT_EQ(shown[5], "-1") << "item 4";
}

TEST(DisplaySetupAndFlip, SetupAndFlipErrors)
{
    struct ErrorCase {
        const char* what;
        const char* line;
        const char* code;
        const char* command;
    };
    // The first two lines run with no display set up. The third calls G@SETUP itself, with slot 17
    // as the window mode, and that slot holds 16.
    const ErrorCase cases[] = {
        {"G@FLIP before G@SETUP", "command G@FLIP 0", "KV0615", "G@FLIP"},
        {"G@DISPMODECOUNT before G@SETUP", "command G@DISPMODECOUNT 30", "KV0615", "G@DISPMODECOUNT"},
        {"a window mode other than 0 or 1", "command G@SETUP 22 10 11 12 17 14", "KV0660", "G@SETUP"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = runSource(displayPrologue({.declarations = values, .setUp = false}) + c.line + "\nreturn\n");
        EXPECT_EQ(run->run.result.exitCode, 2);
        std::vector<std::string> shown = boxTexts(run->run);
        // Exactly one box is expected: the error ends the program before anything else is shown.
        // Code and command are searched for separately, so the wording around them is free to
        // change.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(c.code), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(c.command), std::string::npos) << shown[0];
    }
}

}  // namespace
