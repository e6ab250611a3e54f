// Whole programs run headless through the player: every name climbing with
// ".." stays inside the root folder (the game's, or the one named by --root)
// while ".." inside it still works, and names the code page cannot convert
// stay files of their own that folder searches give back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Every file and folder under `root` with its contents, except those under `skip`.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        out[fs::relative(it->path(), root).string()] = it->is_directory() ? "<folder>" : readFile(it->path());
    }
    return out;
}

// A program whose names are slots 9.. (from `names`), with 45 = 3 (the open
// mode that makes files), 46 = 1 (binary, overwrite), 47 = 65 ('A'), 48 = 0.
std::string program(const std::vector<std::string>& names, const std::string& commands)
{
    std::string source = ".func main frame=50\n";
    for (size_t i = 0; i < names.size(); ++i)
        source += ".const " + std::to_string(9 + i) + " \"" + names[i] + "\"\n";
    return source + ".set 45 3\n.set 46 1\n.set 47 65\n.set 48 0\n" + commands + "return\n";
}

// Lines that make the file named by slot N and write 'A' into it.
std::string writeA(int slot)
{
    std::string s = std::to_string(slot);
    return "command F@OPEN 20 " + s + " 45 46\ncommand F@WRITE 0 20 47\ncommand F@CLOSE 0 20\n";
}

}  // namespace

TEST(FileNamePrograms, DotDotNamesStayInsideTheGameFolder)
{
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::string commands;
        std::map<std::string, std::string> changed;  // inside game/: entry -> contents ("" removed)
    };
    const std::string up4 = "..\\\\..\\\\..\\\\..\\\\";
    const Case cases[] = {
        {"F@OPEN", {up4 + "x.txt"}, writeA(9), {{"x.txt", "A"}}},
        {"a drive-relative name", {"C:" + up4 + "x.txt"}, writeA(9), {{"x.txt", "A"}}},
        {"a rooted name", {"C:\\\\..\\\\..\\\\x.txt"}, writeA(9), {{"x.txt", "A"}}},
        {"F@DELETE", {up4 + "victim.txt"}, "command F@DELETE 21 9\n", {{"victim.txt", ""}}},
        {"F@RENAME",
         {up4 + "victim.txt", "..\\\\..\\\\renamed.txt"},
         "command F@RENAME 21 9 10\n",
         {{"victim.txt", ""}, {"renamed.txt", "inner"}}},
        {"F@FILECOPY", {"victim.txt", up4 + "victim.txt"}, "command F@FILECOPY 21 9 10 46\n", {}},
        {"F@FILECOPY to a new name", {up4 + "victim.txt", up4 + "copy.txt"}, "command F@FILECOPY 21 9 10 46\n",
         {{"copy.txt", "inner"}}},
        {"F@DIRMAKE", {up4 + "made"}, "command F@DIRMAKE 21 9\n", {{"made", "<folder>"}}},
        {"F@DIRREL", {"..\\\\..\\\\empty"}, "command F@DIRREL 21 9\n", {{"empty", ""}}},
        {"CHDIR, then a write", {"..\\\\..", "x.txt"}, "command CHDIR 0 9\n" + writeA(10), {{"x.txt", "A"}}},
        {"CHDIR below, then '..' inside",
         {"sub", "..\\\\x.txt", "..\\\\sub\\\\y.txt"},
         "command CHDIR 0 9\n" + writeA(10) + writeA(11),
         {{"x.txt", "A"}, {"sub/y.txt", "A"}}},
        {"'..' after a folder", {"sub\\\\..\\\\x.txt", "sub\\\\..\\\\..\\\\..\\\\sub\\\\y.txt"}, writeA(9) + writeA(10),
         {{"x.txt", "A"}, {"sub/y.txt", "A"}}},
        // The search must find the game itself, two levels "up".
        {"F@FINDFIRST",
         {"..\\\\..\\\\*.vxi", "found.txt"},
         "command F@FINDFIRST 22 9\ncommand F@FINDNEXT 23 22\ncommand F@OPEN 20 10 45 46\n"
         "command F@WRITES 0 20 23\ncommand F@CLOSE 0 20\n",
         {{"found.txt", "game.vxi\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The game lies four folders down, each holding the same names, so a
        // name that climbs out lands on a file this test can see.
        TempDir dir;
        fs::path game = dir / "a" / "b" / "c" / "game";
        fs::create_directories(game / "sub");
        for (fs::path level = game; level != dir.path().parent_path(); level = level.parent_path()) {
            writeFile(level / "victim.txt", level == game ? "inner" : "outer");
            fs::create_directories(level / "empty");
        }
        ASSERT_EQ(assemble(program(c.names, c.commands), game / "game.vxi").exitCode, 0);
        std::map<std::string, std::string> outside = snapshot(dir.path(), game);
        std::map<std::string, std::string> inside = snapshot(game, {});

        PlayerRun run = runPlayer(game / "game.vxi");
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err << (run.boxes.empty() ? "" : run.boxes[0]);
        EXPECT_EQ(snapshot(dir.path(), game), outside);
        for (const auto& [entry, contents] : c.changed) {
            if (contents.empty())
                inside.erase(entry);
            else
                inside[entry] = contents;
        }
        inside.erase("boxes.jsonl");
        std::map<std::string, std::string> after = snapshot(game, {});
        after.erase("boxes.jsonl");
        EXPECT_EQ(after, inside);
    }
}

TEST(FileNamePrograms, RootOptionLetsDotDotReachUpToItsFolderOnly)
{
    TempDir dir;
    fs::path top = dir / "top", game = top / "game";
    fs::create_directories(game);
    fs::create_directories(top / "data");
    writeFile(top / "data" / "level.txt", "L");
    // Reads ..\data\level.txt, writes three levels up and below a rooted "..";
    // shows what it read and the argument it was given.
    std::string source = program({"..\\\\DATA\\\\Level.txt", "..\\\\..\\\\..\\\\up.txt", "\\\\..\\\\rooted.txt"},
                                 "command F@OPEN 21 9 48 46\ncommand F@READ 22 21\n" + showSlot(22) + writeA(10) +
                                     writeA(11) + "command S@PARAM 30\ncommand S@MSG 41 30 0 0 0 0\n");
    ASSERT_EQ(assemble(source, game / "game.vxi").exitCode, 0);
    fs::path log = dir / "boxes.jsonl";
    std::map<std::string, std::string> env = {{"VINDARA_HEADLESS", "1"}, {"VINDARA_MSGBOX_LOG", log.string()}};

    RunResult run = runProcess({VINDARA_PLAYER, "--root", top.string(), (game / "game.vxi").string(), "--root", "x"},
                               env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string boxes = readFile(log);
    EXPECT_NE(boxes.find("\"text\":\"76\""), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("\"text\":\"--root x\""), std::string::npos) << boxes;  // after the game: the program's
    EXPECT_EQ(readFile(top / "up.txt"), "A");
    EXPECT_EQ(readFile(game / "rooted.txt"), "A");
    EXPECT_FALSE(fs::exists(dir / "up.txt"));

    // Without the option the data above is out of reach, and a root that does
    // not hold the game is refused before anything runs.
    fs::remove(log);
    run = runProcess({VINDARA_PLAYER, (game / "game.vxi").string()}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(readFile(log).find("\"text\":\"0\""), std::string::npos) << readFile(log);
    for (const fs::path& bad : {top / "data", dir / "missing"}) {
        SCOPED_TRACE(bad);
        run = runProcess({VINDARA_PLAYER, "--root=" + bad.string(), (game / "game.vxi").string()}, env);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("--root"), std::string::npos) << run.err;
    }
}

TEST(FileNamePrograms, InvalidNamesStayTwoFilesAndComeBackFromASearch)
{
    // Four pairs of names the code page cannot convert, each file given its
    // own byte; a search writes back every name it finds.
    const std::vector<std::string> names = {"\\xFF\\xFE.n", "\\xFE\\xFF.n", "\\x81.n",    "\\x82.n",
                                            "\\xA0\\xA0.n", "\\xFD\\xFD.n", "\\x87\\x54.n", "\\xFA\\x4A.n"};
    const std::vector<std::string> bytes = {"\xFF\xFE.n",  "\xFE\xFF.n",  "\x81.n",     "\x82.n",
                                            "\xA0\xA0.n", "\xFD\xFD.n", "\x87\x54.n", "\xFA\x4A.n"};
    std::vector<std::string> constants = names;
    constants.push_back("*.n");
    constants.push_back("found.txt");
    std::string commands;
    for (size_t i = 0; i < names.size(); ++i)
        commands += "command F@OPEN 20 " + std::to_string(9 + i) + " 45 46\ncommand F@WRITE 0 20 " +
                    std::to_string(30 + i) + "\ncommand F@CLOSE 0 20\n";
    commands += "command F@FINDFIRST 22 17\ncommand F@OPEN 21 18 45 46\n";
    for (size_t i = 0; i < names.size() + 1; ++i)
        commands += "command F@FINDNEXT 23 22\ncommand F@WRITES 0 21 23\n";
    commands += "command F@CLOSE 0 21\n";
    std::string values;
    for (size_t i = 0; i < names.size(); ++i)
        values += ".set " + std::to_string(30 + i) + " " + std::to_string('0' + i) + "\n";

    TempDir dir;
    fs::path game = dir / "game.vxi";
    ASSERT_EQ(assemble(program(constants, values + commands), game).exitCode, 0);
    PlayerRun run = runPlayer(game);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;

    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".n")
            files[e.path().filename().string()] = readFile(e.path());
    EXPECT_EQ(files.size(), names.size());
    std::string found = readFile(dir / "found.txt");
    for (size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_NE(found.find(bytes[i] + "\n"), std::string::npos);
        std::string contents(1, char('0' + i));
        EXPECT_EQ(std::count_if(files.begin(), files.end(), [&](const auto& f) { return f.second == contents; }), 1);
    }
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), long(names.size() + 1));
}
