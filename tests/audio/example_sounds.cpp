// The star catcher's sounds: its tune plays from the start, stops while the
// game is paused and goes on after, and each caught star rings the chime.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "audio_analysis.h"
#include "support/test_support.h"

using namespace audiotest;
namespace fs = std::filesystem;

TEST(ExampleSounds, TuneAndChimesOfTheStarCatcher)
{
    testsupport::TempDir dir;
    for (const char* name : {"catch.vxi", "sky.png", "ship.bmp", "glow.png", "chime.wav", "music.mid"})
        fs::copy_file(fs::path(VINDARA_BINARY_DIR) / "examples" / name, dir / name);
    // Right for a while (stars are caught on the way), a pause of 120 frames, Q.
    testsupport::writeFile(dir / "input.txt",
                           "10 key down Right\n40 key up Right\n150 key down Space\n151 key up Space\n"
                           "270 key down Space\n271 key up Space\n400 key down Q\n401 key up Q\n");
    testsupport::PlayerRun run = testsupport::runPlayer(
        dir / "catch.vxi", {},
        {{"VINDARA_INPUT_SCRIPT", (dir / "input.txt").string()}, {"VINDARA_AUDIO_CAPTURE", (dir / "sound.wav").string()}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    std::vector<std::string> texts = testsupport::boxTexts(run);
    std::smatch m;
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_TRUE(std::regex_match(texts[0], m, std::regex("SCORE (\\d+) X (\\d+)")));
    Capture c = readCapture(dir / "sound.wav");
    ASSERT_EQ(c.rate, 48000);
    // 10 ms windows: the tune is heard, then a silent stretch (the pause),
    // then the tune again; chimes rise well above the tune.
    std::vector<double> level;
    for (size_t at = 0; at + 480 <= c.frames(); at += 480)
        level.push_back(db(rms(c.left, at, 480)));
    size_t firstSound = 0;
    while (firstSound < level.size() && level[firstSound] < -80)
        ++firstSound;
    ASSERT_LT(firstSound, level.size());
    size_t silentRun = 0, longestSilence = 0, afterSilence = 0;
    for (size_t i = firstSound; i < level.size(); ++i) {
        silentRun = level[i] < -100 ? silentRun + 1 : 0;
        if (silentRun > longestSilence) {
            longestSilence = silentRun;
            afterSilence = i + 1;
        }
    }
    EXPECT_GE(longestSilence, 10u);  // 120 paused frames take well over 0.1 s
    ASSERT_LT(afterSilence, level.size());
    EXPECT_GT(level[afterSilence + 5], -80.0);  // the tune goes on after the pause
    double loudest = *std::max_element(level.begin(), level.end());
    if (std::stoi(m[1]) > 0) {
        EXPECT_GT(loudest, -20.0);  // a chime
    }
}
