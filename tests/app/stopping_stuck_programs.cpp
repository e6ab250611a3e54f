// A player can always be stopped: Ctrl+C, SIGTERM and a window close end a
// program stuck in one native chunk or in a loop that never yields, within a
// second, with what it wrote kept; a run that is not stuck ends through the
// ordinary close.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Writes a line into kept.txt and leaves it buffered in the open file, makes
// ready.txt to say it got there, then runs `stuck` for ever.
std::string stuckProgram(const std::string& stuck)
{
    return R"(.func main frame=40
.const 9 "kept.txt"
.const 10 "written before the program got stuck"
.const 11 "ready.txt"
.const 14 "flipping.txt"
native
  mov dword ptr [ebx+48], 3
  mov dword ptr [ebx+52], 1
  vmgoto go
endnative
go:
command F@OPEN 20 9 12 13
command F@WRITES 0 20 10
command F@OPEN 21 11 12 13
command F@CLOSE 0 21
)" + stuck;
}

const std::string nativeChunk = "native\nspin:\n  jmp spin\nendnative\n";
const std::string loopThatNeverYields = "top:\ncommand ABS 30 31\nnative\n  vmgoto top\nendnative\n";

// Waits until the program has made `name` in its folder.
bool waitForFile(const fs::path& path)
{
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path)) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

TEST(StoppingStuckPrograms, StopSignalsAbandonAStuckProgramWithinASecond)
{
    struct Case {
        const char* what;
        const std::string& stuck;
        const char* engine;  // "" = the run's default (the suite's second pass compares both)
        int signal;
        int count;
        std::string where;  // the message between "abandoned the program, " and " (its open files..."
    };
    const Case cases[] = {
        {"chunk, translator, SIGTERM", nativeChunk, "translator", SIGTERM, 1,
         "stuck in native code, 0.5 s after SIGTERM"},
        {"chunk, emulator, SIGTERM", nativeChunk, "unicorn", SIGTERM, 1, "stuck in native code, 0.5 s after SIGTERM"},
        {"chunk, translator, SIGINT", nativeChunk, "translator", SIGINT, 1, "stuck in native code, 0.5 s after SIGINT"},
        {"chunk, emulator, SIGINT", nativeChunk, "unicorn", SIGINT, 1, "stuck in native code, 0.5 s after SIGINT"},
        {"VM loop, SIGTERM", loopThatNeverYields, "", SIGTERM, 1,
         "stuck in a loop that never yields, 0.5 s after SIGTERM"},
        {"VM loop, SIGINT twice", loopThatNeverYields, "", SIGINT, 2,
         "stuck in a loop that never yields, at a second SIGINT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(assemble(stuckProgram(c.stuck), dir / "game.vxi").exitCode, 0);
        std::map<std::string, std::string> env;
        if (*c.engine != 0)
            env["VINDARA_NATIVE_ENGINE"] = c.engine;
        auto player = startPlayer(dir / "game.vxi", env);
        ASSERT_TRUE(waitForFile(dir / "ready.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Clock::time_point signalled = Clock::now();
        for (int i = 0; i < c.count; ++i) {
            // A signal sent while the same one is pending would merge with it.
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            player->sendSignal(c.signal);
        }
        RunResult result = player->finish(30);
        EXPECT_LT(secondsSince(signalled), 1.0);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "vindara: abandoned the program, " + c.where + " (its open files were written out)\n");
        EXPECT_EQ(readFile(dir / "kept.txt"), "written before the program got stuck\n");
    }
}

// The desktop's close cannot be scripted without a display; the input
// script's close takes the same way once the program is seen stuck (a stuck
// program presents no frames, so the script's next events come at once).
TEST(StoppingStuckPrograms, AWindowCloseAbandonsAStuckProgram)
{
    struct Case {
        const char* what;
        const std::string& stuck;
        const char* engine;
        const char* where;
    };
    const Case cases[] = {
        {"chunk, translator", nativeChunk, "translator", "stuck in native code"},
        {"chunk, emulator", nativeChunk, "unicorn", "stuck in native code"},
        {"VM loop", loopThatNeverYields, "", "stuck in a loop that never yields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(assemble(stuckProgram(c.stuck), dir / "game.vxi").exitCode, 0);
        writeFile(dir / "input.txt", "3 close\n");
        std::map<std::string, std::string> env = {{"VINDARA_INPUT_SCRIPT", (dir / "input.txt").string()}};
        if (*c.engine != 0)
            env["VINDARA_NATIVE_ENGINE"] = c.engine;
        auto player = startPlayer(dir / "game.vxi", env);
        ASSERT_TRUE(waitForFile(dir / "ready.txt"));
        Clock::time_point stuck = Clock::now();
        RunResult result = player->finish(30);
        // 0.4 s of the program's processor time to be seen stuck (longer in
        // wall time on a busy machine), half a second for the window's thread.
        EXPECT_LT(secondsSince(stuck), 3.0);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, std::string("vindara: abandoned the program, ") + c.where +
                                  ", 0.5 s after the input script's close (its open files were written out)\n");
        EXPECT_EQ(readFile(dir / "kept.txt"), "written before the program got stuck\n");
    }
}

// A program that comes back to its window ends through the ordinary close:
// no message, the teardown writes the screenshot and the open file. Setting
// the graphics up may take longer than a close waits for a stuck program: a
// command is given its time.
TEST(StoppingStuckPrograms, AStopSignalClosesARunThatIsNotStuck)
{
    const std::string flipping = stuckProgram(R"(native
  mov dword ptr [ebx+120], 160
  mov dword ptr [ebx+124], 120
  mov dword ptr [ebx+128], 32
  mov dword ptr [ebx+132], 1
  vmgoto setup
endnative
setup:
command G@SETUP 22 30 31 32 33 33
command G@FLIP 0
command F@OPEN 21 14 12 13
command F@CLOSE 0 21
flip:
command G@FLIP 0
native
  vmgoto flip
endnative
)");
    struct Case {
        const char* what;
        const char* script;
        int signal;
    };
    const Case cases[] = {
        {"running, SIGTERM", "", SIGTERM},
        {"running, SIGINT", "", SIGINT},
        {"paused by a lost focus", "2 focus lost\n", SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(assemble(flipping, dir / "game.vxi").exitCode, 0);
        writeFile(dir / "input.txt", c.script);
        auto player = startPlayer(dir / "game.vxi", {{"VINDARA_INPUT_SCRIPT", (dir / "input.txt").string()},
                                                     {"VINDARA_SCREENSHOT", (dir / "shot.png").string()}});
        ASSERT_TRUE(waitForFile(dir / "flipping.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        player->sendSignal(c.signal);
        RunResult result = player->finish(30);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(fs::exists(dir / "shot.png"));
        EXPECT_EQ(readFile(dir / "kept.txt"), "written before the program got stuck\n");
    }
}
