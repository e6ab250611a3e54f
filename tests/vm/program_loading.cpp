// Finding and loading the image: loader errors, appended images, the
// single-instance lock, and the player's own file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vm/program_image.h"
#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Waits (at most 30 s) until a running player has logged a box.
bool waitForBox(const fs::path& log)
{
    // 600 tries, 50 ms apart, make up the 30 seconds. Any content counts as a box, so the log must
    // be empty or new when the player starts.
    for (int i = 0; i < 600; ++i) {
        if (!readFile(log).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

// An image can be appended to the player binary, so a match among the player's own bytes could be
// mistaken for the start of that image.
TEST(ProgramLoading, PlayerBinaryHoldsNoMagicPattern)
{
    std::string bytes = readFile(VINDARA_PLAYER);
    // Guards against a wrong or empty file, in which finding no pattern would prove nothing.
    ASSERT_GT(bytes.size(), 100000u);
    auto found = vm::findMagic({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    // The streamed text is evaluated only when the check fails, that is when found holds a value,
    // so the dereference never meets an empty optional.
    EXPECT_FALSE(found.has_value()) << "at " << *found;
}

TEST(ProgramLoading, MagicScanMatchesOnlyItsFiveBytes)
{
    struct Case {
        std::string bytes;
        long expected;
    };
    // The compared bytes are KVX at offsets 0 to 2 and KO at offsets 14 and 15; 3 letters and 11
    // bytes of filler lead up to the second group.
    std::string magic = std::string("KVX") + " 040105(C) " + "KORIMETA";
    std::string other = std::string("KVX") + "*.........." + "KO" + "......";  // only the five letters compared
    // The short case has 15 bytes and ends before the O. In the last one the leading KV is a false
    // start, and the scan must still find the real magic at offset 2. An expected -1 stands for no
    // match.
    const Case cases[] = {
        {magic, 0},
        {"xx" + magic, 2},
        {other, 0},
        {"KVX 040105(C) K", -1},                  // shorter than a magic
        {std::string("KVY") + " 040105(C) KORIMETA", -1},
        {"KV" + magic, 2},
    };
    for (const Case& c : cases) {
        auto found = vm::findMagic({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
        EXPECT_EQ(found ? long(*found) : -1, c.expected) << c.bytes;
    }
}

TEST(ProgramLoading, LoaderErrorsShowTheirMessages)
{
    TempDir dir;
    // missing.vxi is deliberately not created, so the three inputs cover a file that cannot be
    // opened, one with no bytes and one with no magic.
    writeFile(dir / "empty.vxi", "");
    writeFile(dir / "plain.txt", "no image in here");
    struct Case {
        fs::path file;
        std::string text;
    };
    const Case cases[] = {
        {dir / "missing.vxi",
         "KV0100\n\nユーザプログラムファイルのオープンに失敗しました\n\n行番号  0\n\nﾌｧｲﾙ名  " + (dir / "missing.vxi").string()},
        {dir / "empty.vxi", "KV0101\n\nユーザプログラムファイルは空です\n\n行番号  "},
    };
    // The whole text is compared, including the spaces at its end. Only the open failure carries a
    // line number and the file name.
    for (const Case& c : cases) {
        PlayerRun run = runPlayer(c.file);
        EXPECT_EQ(run.result.exitCode, 2);
        ASSERT_EQ(run.boxes.size(), 1u) << c.file;
        EXPECT_EQ(boxField(run.boxes[0], "text"), c.text);
    }
    PlayerRun plain = runPlayer(dir / "plain.txt");
    EXPECT_EQ(plain.result.exitCode, 2);
    ASSERT_EQ(plain.boxes.size(), 1u);
    // Only part of this message is checked, so the rest of its wording may change.
    EXPECT_NE(boxField(plain.boxes[0], "text").find("no program image"), std::string::npos);
}

TEST(ProgramLoading, AppendedImageRunsWithAllItsArguments)
{
    TempDir dir;
    fs::create_directory(dir / "game");
    fs::path exe = dir / "game" / "mygame";
    RunResult built = assemble(".func main frame=50\ncommand S@PARAM 10\ncommand S@MSG 41 10 0 0 0 0\nreturn\n", exe,
                               {"--player"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // The file is started directly below, without naming the player, so it needs the execute bit.
    EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
    fs::path log = dir / "boxes.jsonl";
    RunResult run = runProcess({exe.string(), "first", "two words", "3"},
                               {{"VINDARA_HEADLESS", "1"}, {"VINDARA_MSGBOX_LOG", log.string()}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string boxes = readFile(log);
    // The program name is left out, and only the argument that contains a space is put in quotes.
    EXPECT_EQ(boxField(boxes, "text"), "first \"two words\" 3");
}

TEST(ProgramLoading, SingleInstanceImagesRunOncePerFile)
{
    // The program shows a box, then waits forever.
    std::string source = R"(
.instance L
.func main frame=50
.const 9 "started"
command S@MSG 41 9 0 0 0 0
loop:
command S@WAIT 0
native
  vmgoto loop
endnative
)";
    TempDir dir;
    fs::path game = dir / "single.vxi";
    ASSERT_EQ(assemble(source, game).exitCode, 0);
    // The copy is identical byte for byte, so the file name is the only thing that can tell the
    // two programs apart.
    fs::copy_file(game, dir / "renamed.vxi");
    auto env = [&](const char* log) {
        return std::map<std::string, std::string>{{"VINDARA_HEADLESS", "1"},
                                                  {"VINDARA_MSGBOX_LOG", (dir / log).string()}};
    };
    // The log is made at start-up; its first box says the lock is taken.
    ChildProcess first({VINDARA_PLAYER, game.string()}, env("first.jsonl"));
    // The second copy must not start before this, or it might take the lock itself and run on
    // forever.
    ASSERT_TRUE(waitForBox(dir / "first.jsonl"));

    // A second copy of the same file ends at once, silently and normally.
    auto start = std::chrono::steady_clock::now();
    RunResult second = runProcess({VINDARA_PLAYER, game.string()}, env("second.jsonl"), 30);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(readFile(dir / "second.jsonl"), "");
    // The first copy never ends by itself, so a second one that waited for the lock would go past
    // this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    // The same image under another name is another program.
    ChildProcess other({VINDARA_PLAYER, (dir / "renamed.vxi").string()}, env("other.jsonl"));
    // The first copy has not been told to stop, so a box here means that its lock does not cover
    // the renamed file.
    EXPECT_TRUE(waitForBox(dir / "other.jsonl"));
}

// The source has no .instance line. Both copies loop forever after their box, so neither has to
// finish for the other to start.
TEST(ProgramLoading, BlankInstanceModeAllowsManyCopies)
{
    TempDir dir;
    fs::path game = dir / "many.vxi";
    ASSERT_EQ(assemble(".func main frame=50\n.const 9 \"started\"\ncommand S@MSG 41 9 0 0 0 0\n"
                       "loop:\ncommand S@WAIT 0\nnative\n  vmgoto loop\nendnative\n",
                       game)
                  .exitCode,
              0);
    // Each copy gets its own log, so the box of one cannot pass for the box of the other.
    auto env = [&](const char* log) {
        return std::map<std::string, std::string>{{"VINDARA_HEADLESS", "1"},
                                                  {"VINDARA_MSGBOX_LOG", (dir / log).string()}};
    };
    ChildProcess first({VINDARA_PLAYER, game.string()}, env("a.jsonl"));
    ChildProcess second({VINDARA_PLAYER, game.string()}, env("b.jsonl"));
    EXPECT_TRUE(waitForBox(dir / "a.jsonl"));
    EXPECT_TRUE(waitForBox(dir / "b.jsonl"));
}
