// Files and folder searches held by handle: what each open mode may do to a
// file, handles after close, teardown, and searches running out.
#include "builtins/file_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "platform/os/text_codec.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using builtins::FileTable;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// What openFile and startSearch give when they open nothing. As a signed number it is -1.
constexpr uint32_t failed = 0xFFFFFFFFu;

// The order of the members matters: paths is built from dir, and table holds on to handles and
// paths. Destruction runs backwards, so the table goes first, while the handle table and the
// folder it works in still exist.
struct Files {
    TempDir dir;
    vm::HandleTable handles;
    platform::ProgramPaths paths{dir.path().string(), dir.path().string()};
    FileTable table{handles, paths};
};

TEST(FileHandles, OnlyModeThreeCreatesAndNoModeTruncates)
{
    Files f;
    struct Case {
        int32_t mode;
        bool opensMissing;
    };
    // Numbers outside 0 to 3 must fail like a missing file, not be taken as mode 3.
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, false}, {-1, false}, {INT_MIN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        uint32_t handle = builtins::openFile(f.table, "Missing.txt", c.mode, false);
        EXPECT_EQ(handle != failed, c.opensMissing);
        EXPECT_EQ(fs::exists(f.dir / "Missing.txt"), c.opensMissing);
        // For every mode but 3 this closes the failed value, which must be harmless. Closing and
        // removing the file lets the next mode start with the name missing again; otherwise mode 4
        // would find what mode 3 made.
        builtins::closeFile(f.table, handle);
        fs::remove(f.dir / "Missing.txt");
    }

    for (int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        writeFile(f.dir / "ten.dat", "0123456789");
        uint32_t handle = builtins::openFile(f.table, "TEN.DAT", mode, true);
        builtins::FileHandleRecord* file = builtins::findFile(f.table, handle);
        ASSERT_NE(file, nullptr);
        file->stream.writeBytes("AB");
        // The two writes add up to 2 + 12 = 14 bytes, so all ten old bytes are replaced and four
        // are added.
        file->stream.writeBytes("CDEFGHIJKLMN");  // past the old end
        EXPECT_EQ(file->length, 10u);              // the length at open
        builtins::closeFile(f.table, handle);
        EXPECT_EQ(readFile(f.dir / "ten.dat"), "ABCDEFGHIJKLMN");

        writeFile(f.dir / "ten.dat", "0123456789");
        handle = builtins::openFile(f.table, "ten.dat", mode, true);
        builtins::findFile(f.table, handle)->stream.writeBytes("AB");
        builtins::closeFile(f.table, handle);
        // Only the first two bytes change. The other eight would be gone if opening or closing cut
        // the file to what was written.
        EXPECT_EQ(readFile(f.dir / "ten.dat"), "AB23456789");
    }

    fs::create_directory(f.dir / "folder");
    for (int32_t mode : {0, 1, 2, 3})
        EXPECT_EQ(builtins::openFile(f.table, "folder", mode, true), failed);
}

TEST(FileHandles, ClosedAndForeignValuesNameNoFile)
{
    Files f;
    writeFile(f.dir / "a.txt", "a");
    uint32_t handle = builtins::openFile(f.table, "a.txt", 0, false);
    uint32_t search = builtins::startSearch(f.table, "*");
    ASSERT_NE(handle, failed);
    ASSERT_NE(search, failed);
    EXPECT_NE(builtins::findFile(f.table, handle), nullptr);
    builtins::closeFile(f.table, handle);
    builtins::closeFile(f.table, handle);  // a second close does nothing
    builtins::closeFile(f.table, search);  // nor does closing a search
    // The closed handle, numbers never handed out, and a live handle of the other kind must all be
    // refused.
    for (uint32_t value : {handle, 0u, failed, 1000u, uint32_t(INT_MAX), search})
        EXPECT_EQ(builtins::findFile(f.table, value), nullptr) << value;
    // The search outlived the closeFile call above, and a lookup for one kind never answers with
    // the other.
    EXPECT_NE(builtins::findSearch(f.table, search), nullptr);
    EXPECT_EQ(builtins::findSearch(f.table, handle), nullptr);
}

TEST(FileHandles, TeardownWritesWhatProgramsLeftOpenAndReleasesTheirHandles)
{
    TempDir dir;
    vm::HandleTable handles;
    platform::ProgramPaths paths{dir.path().string(), dir.path().string()};
    {
        // The table has a scope of its own so that its destructor runs before the checks, while
        // handles lives on to be counted.
        FileTable table(handles, paths);
        uint32_t handle = builtins::openFile(table, "left.txt", 3, false);
        builtins::findFile(table, handle)->stream.writeBytes("open\n");
        builtins::startSearch(table, "*");
    }
    // Opened in text mode, so the line feed reaches the disk as CR LF: five characters become six
    // bytes.
    EXPECT_EQ(readFile(dir / "left.txt"), "open\r\n");
    EXPECT_EQ(handles.liveCount(vm::HandleKind::File), 0u);
    EXPECT_EQ(handles.liveCount(vm::HandleKind::FolderSearch), 0u);
}

TEST(FolderSearches, ReportShiftJisNamesThenEmptyForever)
{
    Files f;
    fs::create_directory(f.dir / "list");
    fs::create_directory(f.dir / "list" / "Sub");
    writeFile(f.dir / "list" / "表示.txt", "");
    writeFile(f.dir / "list" / "a.TXT", "");

    // A pattern without matches fails at the start, even in a folder that exists, instead of
    // giving a search that is already at its end.
    EXPECT_EQ(builtins::startSearch(f.table, "list\\*.none"), failed);
    EXPECT_EQ(builtins::startSearch(f.table, "missing\\*"), failed);
    uint32_t handle = builtins::startSearch(f.table, "LIST\\*");
    builtins::FindHandleRecord* search = builtins::findSearch(f.table, handle);
    ASSERT_NE(search, nullptr);
    std::vector<std::string> names;
    // Five names and two calls more, to see that the end stays the end.
    for (int i = 0; i < 7; ++i)
        names.push_back(builtins::nextSearchName(*search));
    std::string sjisName = platform::utf8ToSjis("表示.txt");
    // Files and folders are mixed in one order that ignores case: by plain bytes "Sub" (S is 0x53)
    // would come before "a.TXT" (a is 0x61).
    EXPECT_EQ(names, (std::vector<std::string>{"\\.", "\\..", "a.TXT", "\\Sub", sjisName, "", ""}));
}

}  // namespace
