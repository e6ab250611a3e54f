// The 3D example played through input scripts: the keys turn the camera by
// known angles, S takes the soft shadows away, D blurs what lies out of
// focus and a click on the walker stops or starts it; Q ends with the
// camera's angle (and whether the walker stands still) in a box.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

struct Played {
    TempDir dir;
    testsupport::PlayerRun run;
    int angle = -100000;
    bool walkerStopped = false;
    std::vector<unsigned char> rgba;
    int width = 0, height = 0;

    int grey(int x, int y) const
    {
        const unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return (p[0] + p[1] + p[2]) / 3;
    }
    // The mean grey of a rectangle, and how much neighbouring pixels differ in it.
    double meanGrey(int x0, int y0, int x1, int y1) const
    {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += grey(x, y);
        return sum / double((x1 - x0) * (y1 - y0));
    }
    double edges(int x0, int y0, int x1, int y1) const
    {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x + 1 < x1; ++x)
                sum += std::abs(grey(x + 1, y) - grey(x, y));
        return sum;
    }
};

std::unique_ptr<Played> play(const std::string& script)
{
    auto played = std::make_unique<Played>();
    for (const char* file : {"garden.vxi", "cool_guy.x"})
        fs::copy_file(fs::path(VINDARA_BINARY_DIR) / "examples" / file, played->dir / file);
    testsupport::writeFile(played->dir / "input.txt", script);
    played->run = testsupport::runPlayer(played->dir / "garden.vxi", {},
                                         {{"VINDARA_INPUT_SCRIPT", (played->dir / "input.txt").string()},
                                          {"VINDARA_SCREENSHOT", (played->dir / "shot.png").string()},
                                          {"VINDARA_MAX_FRAMES", "600"}});
    std::vector<std::string> texts = testsupport::boxTexts(played->run);
    std::smatch m;
    if (texts.size() == 1 && std::regex_match(texts[0], m, std::regex("ANGLE (-?\\d+)( STOPPED)?"))) {
        played->angle = std::stoi(m[1]);
        played->walkerStopped = m[2].matched;
    }
    int channels = 0;
    unsigned char* pixels = stbi_load((played->dir / "shot.png").c_str(), &played->width, &played->height, &channels, 4);
    if (pixels != nullptr) {
        played->rgba.assign(pixels, pixels + size_t(played->width) * size_t(played->height) * 4);
        stbi_image_free(pixels);
    }
    return played;
}

TEST(GardenScene, TheKeysTurnTheCameraAroundTheGarden)
{
    // Half a degree a frame on its own, two more a frame while a key is held.
    auto still = play("60 key down Q\n");
    auto left = play("10 key down Left\n40 key up Left\n60 key down Q\n");
    auto right = play("10 key down Right\n40 key up Right\n60 key down Q\n");
    for (const Played* p : {still.get(), left.get(), right.get()})
        EXPECT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(left->angle - still->angle, 60);
    EXPECT_EQ(right->angle - still->angle, -60);
    EXPECT_GT(still->angle, 20);
}

TEST(GardenScene, ShadowsDarkenTheLawnAndDepthOfFieldBlursTheFarBoard)
{
    // After 40 frames the torus stands at the lower right with its shadow
    // on the lawn below it, the board with the frame count at the top.
    auto plain = play("40 key down Q\n");
    auto noShadows = play("1 key down S\n2 key up S\n40 key down Q\n");
    auto blurred = play("1 key down D\n2 key up D\n40 key down Q\n");
    for (const Played* p : {plain.get(), noShadows.get(), blurred.get()}) {
        EXPECT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
        ASSERT_EQ(p->width, 640);
        ASSERT_EQ(p->height, 480);
    }
    EXPECT_LT(plain->meanGrey(400, 345, 480, 370), noShadows->meanGrey(400, 345, 480, 370) - 15)
        << "the lawn under the torus";
    EXPECT_NEAR(plain->meanGrey(20, 20, 200, 60), noShadows->meanGrey(20, 20, 200, 60), 1) << "the sky";
    EXPECT_LT(blurred->edges(270, 85, 460, 125), plain->edges(270, 85, 460, 125) / 2) << "the board's text";
}

TEST(GardenScene, ClickingTheWalkerStopsAndStartsIt)
{
    // Around frame 30 the walker stands left of the teapot, its middle at
    // (195, 245); the sky is empty at (100, 60).
    const std::string click = "mouse move 195 245\n";
    auto once = play("29 " + click + "30 mouse down left\n31 mouse up left\n40 key down Q\n");
    auto twice = play("29 " + click + "30 mouse down left\n31 mouse up left\n34 mouse down left\n"
                      "35 mouse up left\n40 key down Q\n");
    auto sky = play("29 mouse move 100 60\n30 mouse down left\n31 mouse up left\n40 key down Q\n");
    auto held = play("29 " + click + "30 mouse down left\n40 key down Q\n");
    for (const Played* p : {once.get(), twice.get(), sky.get(), held.get()})
        ASSERT_EQ(p->angle, 20) << p->run.result.err;
    EXPECT_TRUE(once->walkerStopped);
    EXPECT_FALSE(twice->walkerStopped);
    EXPECT_FALSE(sky->walkerStopped);
    EXPECT_TRUE(held->walkerStopped) << "a held button is one click";
}

}  // namespace
