// The example game played through input scripts: keys and the mouse steer
// the ship, Space pauses over the blurred, tinted last frame, Q ends with the
// score and the ship's position in a box.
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
    int score = -1, shipX = -1;

    // Reads a pixel of the last frame as 0xRRGGBB; -1 when there is none.
    int64_t pixel(int x, int y) const
    {
        int w = 0, h = 0, channels = 0;
        unsigned char* rgba = stbi_load((dir / "shot.png").c_str(), &w, &h, &channels, 4);
        if (rgba == nullptr || x >= w || y >= h)
            return -1;
        const unsigned char* p = rgba + (size_t(y) * size_t(w) + size_t(x)) * 4;
        int64_t colour = int64_t(p[0]) << 16 | int64_t(p[1]) << 8 | p[2];
        stbi_image_free(rgba);
        return colour;
    }
};

std::unique_ptr<Played> play(const std::string& script)
{
    // A copy of the game folder per run: runs in parallel keep their own
    // message-box logs.
    auto played = std::make_unique<Played>();
    for (const char* name : {"catch.vxi", "sky.png", "ship.bmp", "glow.png", "chime.wav", "music.mid"})
        fs::copy_file(fs::path(VINDARA_BINARY_DIR) / "examples" / name, played->dir / name);
    testsupport::writeFile(played->dir / "input.txt", script);
    fs::path game = played->dir / "catch.vxi";
    played->run = testsupport::runPlayer(game, {},
                                         {{"VINDARA_INPUT_SCRIPT", (played->dir / "input.txt").string()},
                                          {"VINDARA_SCREENSHOT", (played->dir / "shot.png").string()},
                                          {"VINDARA_MAX_FRAMES", "600"}});
    std::vector<std::string> texts = testsupport::boxTexts(played->run);
    std::smatch m;
    if (texts.size() == 1 && std::regex_match(texts[0], m, std::regex("SCORE (\\d+) X (\\d+)"))) {
        played->score = std::stoi(m[1]);
        played->shipX = std::stoi(m[2]);
    }
    return played;
}

TEST(CatchGame, KeysAndTheMouseSteerTheShip)
{
    // Right held for 30 frames: 8 pixels a frame from the middle (320).
    auto keys = play("10 key down Right\n40 key up Right\n50 key down Q\n");
    EXPECT_EQ(keys->run.result.exitCode, 0) << keys->run.result.err;
    EXPECT_EQ(keys->shipX, 560);
    EXPECT_GE(keys->score, 0);

    // Held left button: at most 12 pixels a frame towards the cursor, and
    // never past the edge; the button released, the ship stays.
    auto mouse = play("5 mouse move 100 240\n6 mouse down left\n16 mouse up left\n30 mouse move 0 240\n"
                      "31 mouse down left\n71 mouse up left\n80 key down Q\n");
    EXPECT_EQ(mouse->run.result.exitCode, 0) << mouse->run.result.err;
    EXPECT_EQ(mouse->shipX, 32);

    auto partly = play("5 mouse move 100 240\n6 mouse down left\n16 mouse up left\n30 key down Q\n");
    EXPECT_EQ(partly->shipX, 320 - 10 * 12);
}

TEST(CatchGame, StarsAreCaughtOnlyByAShipUnderThem)
{
    // The stars fall at fixed columns from a seeded sequence: sweeping the
    // ship across the screen for a while catches some of them; standing still
    // at the edge catches fewer.
    std::string sweep;
    for (int f = 0; f < 400; f += 80)
        sweep += std::to_string(f) + " key down Right\n" + std::to_string(f + 40) + " key up Right\n" +
                 std::to_string(f + 40) + " key down Left\n" + std::to_string(f + 80) + " key up Left\n";
    auto moving = play(sweep + "400 key down Q\n");
    auto still = play("0 key down Left\n400 key down Q\n");
    EXPECT_EQ(moving->run.result.exitCode, 0) << moving->run.result.err;
    EXPECT_GT(moving->score, still->score);
    EXPECT_EQ(still->shipX, 32);
}

TEST(CatchGame, PauseFreezesTheGameOverABlurredTintedFrame)
{
    auto running = play("30 close\n");
    // Space goes down at frame 30: the game pauses, Right does nothing
    // until Space goes down again.
    auto paused = play("30 key down Space\n31 key up Space\n32 key down Right\n60 close\n");
    auto resumed = play("30 key down Space\n31 key up Space\n32 key down Right\n40 key down Space\n"
                        "41 key up Space\n42 key down Right\n47 key down Q\n");
    EXPECT_EQ(paused->run.result.exitCode, 0) << paused->run.result.err;
    EXPECT_EQ(resumed->shipX, 320 + 7 * 8);  // the turns after frames 40 to 46 moved it

    // The hills (green in play) turn towards the blue-grey tint: the
    // monotone keeps 0.3 of the colour and tints the rest by (0.6, 0.7, 1.0),
    // so green gains less over red and blue catches up with green.
    int64_t before = running->pixel(100, 440), after = paused->pixel(100, 440);
    ASSERT_GE(before, 0);
    ASSERT_GE(after, 0);
    int rb = int(before >> 16), gb = int(before >> 8 & 255), bb = int(before & 255);
    int ra = int(after >> 16), ga = int(after >> 8 & 255), ba = int(after & 255);
    EXPECT_GT(gb - bb, 30) << std::hex << before;
    EXPECT_LT(ga - ba, 10) << std::hex << after;
    EXPECT_GT(ba, ra + 10) << std::hex << after;
    EXPECT_LT(ga - ra, (gb - rb) / 2) << std::hex << before << " " << after;
}

}  // namespace
