// Deterministic runs: time moves by presented frames and loop turns alone,
// so a run is a function of its image, files and input, and its frame
// hashes are the same every time and on either native engine.
#include <gtest/gtest.h>


#include "support/test_support.h"

using namespace testsupport;

namespace {

// Runs the player as a child process and judges it by the files it leaves behind. The clock test
// assembles a small program, runs it twice in fresh directories and reads its time and random
// values from the message box log. The hash test plays the catch example three times under one
// input script and compares the whole hash files.
TEST(DeterministicRuns, TheClockMovesByFramesAndSleepsFromAFixedStart)
{
    // Six flips because 6 * 1000 / 60 is exactly 100 ms, so the check below needs no allowance for
    // rounding.
    std::string flips;
    for (int i = 0; i < 6; ++i)
        flips += "command G@FLIP 0\n";
    // Slots 30, 31 and 32 take the clock before the flips, after them and after the sleep; slot 43
    // holds the 250 that the sleep check expects back.
    std::string program = displayPrologue({.declarations = ".set 13 0\n.set 43 250\n", .screenSlot = 9}) +
                          "command SYSTIME 30\n" + flips +
                          "command SYSTIME 31\ncommand S@SLEEP 0 43\ncommand SYSTIME 32\n"
                          "command RANDSET 0 13\ncommand RAND 33\n" +
                          showSlot(30) + showSlot(31) + showSlot(32) + showSlot(33) + "return\n";
    std::vector<std::vector<std::string>> seen;
    for (int run = 0; run < 2; ++run) {
        TempDir dir;
        ASSERT_EQ(assemble(program, dir / "game.vxi").exitCode, 0);
        RunResult r = runProcess({VINDARA_PLAYER, "--deterministic", (dir / "game.vxi").string()},
                                 {{"VINDARA_HEADLESS", "1"}, {"VINDARA_MSGBOX_LOG", (dir / "boxes.jsonl").string()}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> texts;
        for (const std::string& box : textLines(readFile(dir / "boxes.jsonl")))
            texts.push_back(boxField(box, "text"));
        // Stops here on a short log, since the indexing and stoll calls below need the texts to be
        // there.
        ASSERT_EQ(texts.size(), 4u);
        seen.push_back(texts);
    }
    long long start = std::stoll(seen[0][0]), afterFlips = std::stoll(seen[0][1]), afterSleep = std::stoll(seen[0][2]);
    EXPECT_EQ(afterFlips - start, 100);  // six frames of 1000/60 ms
    EXPECT_EQ(afterSleep - afterFlips, 250);
    EXPECT_EQ(seen[0], seen[1]);  // the counter's start and the calendar seed are fixed too
}

TEST(DeterministicRuns, FrameHashesRepeatOnBothEngines)
{
    TempDir dir;
    writeFile(dir / "play.txt", "10 key down Right\n40 key up Right\n45 key down Left\n70 key up Left\n");
    std::vector<std::string> hashFiles;
    // The translator runs twice so that file 1 against file 0 shows repeatability, while file 2
    // against file 0 shows that the engines agree.
    for (const char* engine : {"translator", "translator", "unicorn"}) {
        SCOPED_TRACE(engine);
        // Numbered by the count of finished runs (hashes0, hashes1, hashes2), because two runs
        // share an engine name and would otherwise write to one file.
        std::string hashes = (dir / ("hashes" + std::to_string(hashFiles.size()) + ".txt")).string();
        RunResult r = runProcess({VINDARA_PLAYER, "--deterministic", "--frame-hashes", hashes,
                                  VINDARA_BINARY_DIR "/examples/catch.vxi"},
                                 {{"VINDARA_HEADLESS", "1"},
                                  {"VINDARA_MAX_FRAMES", "80"},
                                  {"VINDARA_NATIVE_ENGINE", engine},
                                  {"VINDARA_INPUT_SCRIPT", (dir / "play.txt").string()}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        hashFiles.push_back(readFile(hashes));
    }
    std::vector<std::string> first = textLines(hashFiles[0]);
    ASSERT_EQ(first.size(), 80u);
    EXPECT_TRUE(first[0].starts_with("1 ")) << first[0];
    EXPECT_TRUE(first[79].starts_with("80 ")) << first[79];
    // The part before the space is the frame number, which differs between any two lines, so only
    // the rest is compared.
    EXPECT_NE(first[10].substr(first[10].find(' ')), first[60].substr(first[60].find(' ')));  // the ship moved
    EXPECT_EQ(hashFiles[1], hashFiles[0]);
    EXPECT_EQ(hashFiles[2], hashFiles[0]);
}

}  // namespace
