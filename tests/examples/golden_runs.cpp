// Golden runs: each example played deterministically from a stored input
// script, every presented frame's hash compared with the stored ones. A
// change in any drawing path shows as the first frame that differs, whose
// picture is saved beside the test's output. After an intended change,
// refresh the stored hashes with VINDARA_GOLDEN_UPDATE=1 (README, "Golden runs").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const fs::path goldenFolder = fs::path(VINDARA_SOURCE_DIR) / "tests" / "fixtures" / "golden";

// Plays `example` with its script for `frames` frames; the hash lines.
RunResult play(const std::string& example, int frames, const fs::path& hashes, const std::string& screenshot = "")
{
    std::map<std::string, std::string> env = {{"VINDARA_HEADLESS", "1"}, {"VINDARA_MAX_FRAMES", std::to_string(frames)}};
    if (!screenshot.empty())
        env["VINDARA_SCREENSHOT"] = screenshot;
    return runProcess({VINDARA_PLAYER, "--deterministic", "--replay", (goldenFolder / (example + ".input")).string(),
                       "--frame-hashes", hashes.string(), VINDARA_BINARY_DIR "/examples/" + example + ".vxi"},
                      env, 120);
}

struct Golden {
    const char* example;
    int frames;  // the 3D garden's frames cost the most on the software rasteriser
};

void PrintTo(const Golden& golden, std::ostream* out) { *out << golden.example; }

class GoldenRuns : public testing::TestWithParam<Golden> {};

TEST_P(GoldenRuns, EveryFrameAsStored)
{
    // The suite's second pass checks the native engines against each other;
    // run there, hundreds of frames take minutes and draw nothing new.
    if (const char* engine = std::getenv("VINDARA_NATIVE_ENGINE"); engine != nullptr && std::string(engine) == "compare")
        GTEST_SKIP() << "drawing is checked in the default engine's pass";
    std::string example = GetParam().example;
    const int frames = GetParam().frames;
    fs::path stored = goldenFolder / (example + ".hashes");
    TempDir dir;
    RunResult run = play(example, frames, dir / "hashes.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string got = readFile(dir / "hashes.txt");
    if (std::getenv("VINDARA_GOLDEN_UPDATE") != nullptr) {
        writeFile(stored, got);
        GTEST_SKIP() << "stored anew: " << stored;
    }
    std::vector<std::string> want = textLines(readFile(stored)), have = textLines(got);
    ASSERT_FALSE(want.empty()) << "no stored hashes in " << stored;
    for (size_t i = 0; i < std::max(want.size(), have.size()); ++i) {
        if (i < want.size() && i < have.size() && want[i] == have[i])
            continue;
        // The frame as it is now, kept for a look next to the one before the change.
        fs::path saved = fs::path(testing::TempDir()) / (example + "-frame" + std::to_string(i + 1) + ".png");
        play(example, int(i + 1), dir / "again.txt", saved.string());
        FAIL() << example << ": frame " << i + 1 << " differs (stored '" << (i < want.size() ? want[i] : "none")
               << "', now '" << (i < have.size() ? have[i] : "none") << "'); the frame now is in " << saved
               << "; git stash and run again for the frame before the change";
    }
}

// Every example a single player plays; the two-player duel needs a second player.
INSTANTIATE_TEST_SUITE_P(Examples, GoldenRuns,
                         testing::Values(Golden{"catch", 240}, Golden{"demo", 240}, Golden{"garden", 70},
                                         Golden{"name_entry", 40}),
                         [](const testing::TestParamInfo<Golden>& info) { return std::string(info.param.example); });

}  // namespace
