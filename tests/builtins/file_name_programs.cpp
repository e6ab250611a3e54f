// Whole programs run headless through the player: names the code page cannot
// convert stay files of their own that folder searches give back unchanged.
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

// A program whose names are slots 9.. (from `names`), with 45 = 3 (the open
// mode that makes files), 46 = 1 (binary, overwrite), 47 = 65 ('A'), 48 = 0.
std::string program(const std::vector<std::string>& names, const std::string& commands)
{
    std::string source = ".func main frame=50\n";
    for (size_t i = 0; i < names.size(); ++i)
        source += ".const " + std::to_string(9 + i) + " \"" + names[i] + "\"\n";
    return source + R"(native
  mov dword ptr [ebx+180], 3
  mov dword ptr [ebx+184], 1
  mov dword ptr [ebx+188], 65
  mov dword ptr [ebx+192], 0
  vmgoto go
endnative
go:
)" + commands + "return\n";
}

}  // namespace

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
    std::string values = "native\n";
    for (size_t i = 0; i < names.size(); ++i)
        values += "  mov dword ptr [ebx+" + std::to_string(4 * (30 + i)) + "], " + std::to_string('0' + i) + "\n";
    values += "  vmgoto written\nendnative\nwritten:\n";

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
