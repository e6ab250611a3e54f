// Whole programs run headless through the player: the bytes they write in
// text and binary mode, CR LF files read back, open modes, folder listings,
// names in any case and in Shift-JIS, CHDIR and CHDRIVE, and the errors that
// end a program, with their exact texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// vxasm lines that show the text in slot N in a box.
std::string showText(int slot) { return "command S@MSG 41 " + std::to_string(slot) + " 0 0 0 0\n"; }

}  // namespace

TEST(FilePrograms, WrittenBytesAreExactInTextAndBinaryMode)
{
    // Slot 12 is the open mode, 3, which may create the file; slots 13 and 14 choose text and
    // binary. Slot 15 is a line feed, and slot 16 is wider than a byte: of 0x341 only the low byte
    // 0x41, 'A', is written.
    auto p = runSource(R"(
.func main frame=50
.const 9 "out.txt"
.const 10 "OUT.BIN"
.const 11 "ab"
.set 12 3
.set 13 0
.set 14 1
.set 15 10
.set 16 0x341
command F@OPEN 20 9 12 13
command F@WRITES 0 20 11
command F@WRITE 0 20 15
command F@WRITE 0 20 16
command F@CLOSE 0 20
command F@OPEN 21 10 12 14
command F@WRITES 0 21 11
command F@WRITE 0 21 15
command F@WRITE 0 21 16
command F@WRITES 0 21 0
return
)");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // F@WRITES ends its text with a line break, and text mode turns each line feed into CR LF, the
    // single one from F@WRITE included: "ab" CR LF, then CR LF, then 'A'.
    EXPECT_EQ(readFile(p->dir / "out.txt"), "ab\r\n\r\nA");
    // Left open: the player's teardown writes what was buffered.
    EXPECT_EQ(readFile(p->dir / "OUT.BIN"), "ab\n\nA\n");
}

TEST(FilePrograms, CrLfFilesReadBackAsLinesAndBytes)
{
    // The same file is opened twice at once, first as text for whole lines, then as binary for
    // single bytes. The lambda puts it in the folder before the program runs, spelt in another
    // case than the program uses.
    auto p = runSource(R"(
.func main frame=50
.const 9 "In.txt"
.set 12 1
command F@OPEN 20 9 0 0
command F@READS 30 20 0
command F@READS 31 20 0
command F@READS 32 20 0
)" + showText(30) + showText(31) + showText(32) + R"(
command F@LENG 33 20
)" + showSlot(33) + R"(
command F@OPEN 21 9 0 12
command F@READ 34 21
command F@READ 35 21
command F@READ 36 21
)" + showSlot(34) + showSlot(35) + showSlot(36) + R"(
return
)",
                       {}, [](const TempDir& d) { writeFile(d / "in.txt", "a\r\nb\r\n"); });
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // The third F@READS is past the end and gives an empty text. F@LENG counts the bytes on disk,
    // CRs included: 2 lines of 3 bytes are 6. In binary the CR comes through as 13 between 97 and
    // 10.
    EXPECT_EQ(boxTexts(p->run), (Texts{"a", "b", "", "6", "97", "13", "10"}));
}

TEST(FilePrograms, OpenModesCreateOnlyWithThreeAndKeepTheBytesBeyondTheWrite)
{
    // Some slots serve twice: slot 11 is open mode 1 and later the binary flag, slot 12 is open
    // mode 2 and later the seek's origin, the end of the file. Slot 13 is mode 3, used on an
    // existing file first and on a missing one last.
    auto p = runSource(R"(
.func main frame=50
.const 9 "ten.dat"
.const 10 "new.dat"
.set 11 1
.set 12 2
.set 13 3
.set 14 65
command F@OPEN 20 10 11 0
command F@OPEN 21 10 12 0
)" + showSlot(20) + showSlot(21) + R"(
command F@OPEN 22 9 13 11
command F@WRITE 0 22 14
command F@WRITE 0 22 14
command F@LENG 23 22
)" + showSlot(23) + R"(
command F@SEEK 24 22 0 12
command F@READ 25 22
)" + showSlot(24) + showSlot(25) + R"(
command F@CLOSE 0 22
command F@OPEN 26 10 13 0
command F@CLOSE 0 26
return
)",
                       {}, [](const TempDir& d) { writeFile(d / "ten.dat", "0123456789"); });
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // Modes 1 and 2 need the file; F@LENG keeps the length at open; a seek to the end reads -1.
    EXPECT_EQ(boxTexts(p->run), (Texts{"-1", "-1", "10", "0", "-1"}));
    // Two writes of 65 replace the first two bytes; mode 3 creates a missing file but does not
    // empty an existing one.
    EXPECT_EQ(readFile(p->dir / "ten.dat"), "AA23456789");
    // Made by the last F@OPEN, the only one of the three on this name with mode 3.
    EXPECT_TRUE(fs::exists(p->dir / "new.dat"));
}

TEST(FilePrograms, FolderListingsGiveDotsAndFoldersWithABackslashThenEmpty)
{
    // Six entries are expected, so eight calls also show that the end repeats.
    std::string nexts;
    for (int i = 0; i < 8; ++i)
        nexts += "command F@FINDNEXT 30 20\n" + showText(30);
    // The raw string hands both backslashes to the assembler, which reads them as an escape for
    // one; the program sees LIST\*.
    auto p = runSource(R"(
.func main frame=50
.const 9 "LIST\\*"
.const 10 "list\\*.TXT"
.const 11 "list\\none*"
command F@FINDFIRST 20 9
)" + nexts + R"(
command F@FINDFIRST 21 10
command F@FINDNEXT 31 21
command F@FINDNEXT 32 21
command F@FINDNEXT 33 21
)" + showText(31) + showText(32) + showText(33) + R"(
command F@FINDFIRST 22 11
)" + showSlot(22) + R"(
return
)",
                       {}, [](const TempDir& d) {
                           fs::create_directories(d / "list" / "sub");
                           writeFile(d / "list" / "b.txt", "");
                           writeFile(d / "list" / "A.dat", "");
                           writeFile(d / "list" / "表示.txt", "");
                       });
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // The first eight texts are the full listing. "*.TXT" then matches two files in any case but
    // neither the dots nor A.dat, so its third call is already empty. The pattern without matches
    // gives -1 in place of a handle.
    EXPECT_EQ(boxTexts(p->run), (Texts{"\\.", "\\..", "A.dat", "b.txt", "\\sub", "表示.txt", "", "", "b.txt",
                                       "表示.txt", "", "-1"}));
}

TEST(FilePrograms, NameCommandsReturnTheirOwnSuccessValuesInAnyCase)
{
    // The commands build on each other. The second rename finds its source gone, the second copy
    // finds its target there with overwriting off, and the second F@DIRMAKE finds the folder made.
    // F@DIRREL is aimed at a folder that still holds a file.
    auto p = runSource(R"(
.func main frame=50
.const 9 "OLD.TXT"
.const 10 "new.txt"
.const 11 "c:\\DATA\\SAVE.DAT"
.const 12 "copy.dat"
.const 13 "セーブ"
.const 14 "セーブ\\表示.txt"
.const 15 "data"
.set 16 3
command F@RENAME 20 9 10
command F@RENAME 21 9 10
command F@FILECOPY 22 11 12 0
command F@FILECOPY 23 11 12 0
command F@DELETE 24 12
command F@DIRMAKE 25 13
command F@DIRMAKE 26 13
command F@DIRREL 27 15
)" + showSlot(20) + showSlot(21) + showSlot(22) + showSlot(23) + showSlot(24) + showSlot(25) + showSlot(26) +
                           showSlot(27) + R"(
command F@OPEN 28 14 16 0
command F@CLOSE 0 28
command F@OPEN 29 11 0 0
command F@READ 30 29
)" + showSlot(30) + R"(
return
)",
                       {}, [](const TempDir& d) {
                           writeFile(d / "old.txt", "o");
                           fs::create_directory(d / "Data");
                           writeFile(d / "Data" / "Save.DAT", "Z");
                       });
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // F@FILECOPY and F@DIRREL give -1 for success, the others 0.
    EXPECT_EQ(boxTexts(p->run), (Texts{"0", "-1", "-1", "0", "0", "0", "-1", "0", "90"}));
    EXPECT_EQ(readFile(p->dir / "new.txt"), "o");
    EXPECT_FALSE(fs::exists(p->dir / "old.txt"));
    EXPECT_FALSE(fs::exists(p->dir / "copy.dat"));
    // Both the folder and the file keep their Japanese names on disk, though the program handles
    // them in Shift-JIS.
    EXPECT_TRUE(fs::exists(p->dir / "セーブ" / "表示.txt"));
}

TEST(FilePrograms, ChdirMovesRelativeNamesAndChdriveKnowsOnlyC)
{
    // The same relative name is opened in "SUB" and again after "..", so each CHDIR shows in where
    // the file appears. CHDRIVE 3 is C and lets the program go on; the CHDIR to "missing" ends it
    // before the last F@OPEN.
    auto p = runSource(R"(
.func main frame=50
.const 9 "SUB"
.const 10 "made.txt"
.const 11 ".."
.const 12 "missing"
.set 13 3
command CHDIR 0 9
command F@OPEN 20 10 13 0
command F@CLOSE 0 20
command CHDIR 0 11
command CHDRIVE 0 13
command F@OPEN 21 10 13 0
command CHDIR 0 12
command F@OPEN 22 10 13 0
return
)",
                       {}, [](const TempDir& d) { fs::create_directory(d / "Sub"); });
    // An error that ends the program makes the player exit with 2, and its box is the only one
    // shown.
    EXPECT_EQ(p->run.result.exitCode, 2);
    EXPECT_EQ(boxTexts(p->run), (Texts{"KV0730\n\nCHDIRで指定したディレクトリがありません"}));
    // Files made before the error stay on disk.
    EXPECT_TRUE(fs::exists(p->dir / "Sub" / "made.txt"));
    EXPECT_TRUE(fs::exists(p->dir / "made.txt"));
}

TEST(FilePrograms, BadHandlesAndDrivesEndTheProgramWithTheirErrors)
{
    struct Case {
        const char* argument;  // in slot 12
        const char* command;
        const char* text;
    };
    const Case cases[] = {
        {"-1", "F@FINDNEXT 20 12", "KV0660\n\nF@FINDNEXTに指定したひとつ以上のパラメータが正しくありません"},
        {"4", "CHDRIVE 0 12", "KV0740\n\nCHDRIVEで指定したドライブがありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The program would show "after" if it went on past the failing command.
        auto p = runSource(std::string(".func main frame=50\n.const 9 \"after\"\n.set 12 ") + c.argument +
                           "\ncommand " + c.command + "\n" + showText(9) + "return\n");
        EXPECT_EQ(p->run.result.exitCode, 2);
        // Exactly one box means that the error was shown and "after" was not. It is an ASSERT
        // because the next lines read boxes[0].
        ASSERT_EQ(p->run.boxes.size(), 1u);
        EXPECT_EQ(boxField(p->run.boxes[0], "text"), c.text);
        EXPECT_EQ(boxField(p->run.boxes[0], "caption"), "Vindara４ ver 01.05 ERROR");
    }
}
