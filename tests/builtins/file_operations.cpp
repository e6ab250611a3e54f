// Renaming, deleting, copying, making and removing folders by the names
// programs give, and the drives there are.
#include "builtins/file_operations.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using builtins::FileTable;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Members are destroyed in reverse, so the table goes before the handles, the paths and the folder
// it depends on.
struct Files {
    TempDir dir;
    vm::HandleTable handles;
    platform::ProgramPaths paths{dir.path().string(), dir.path().string()};
    FileTable table{handles, paths};
    // Compares the spelling the folder itself lists, since fs::exists would accept any case on a
    // file system that ignores it. Looks at the top level only.
    bool has(const char* name) const
    {
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() == name)
                return true;
        return false;
    }
};

TEST(FileOperations, RenameNeverReplacesButMayChangeOnlyTheCase)
{
    Files f;
    writeFile(f.dir / "a.txt", "a");
    writeFile(f.dir / "b.txt", "b");
    fs::create_directory(f.dir / "Sub");

    // "B.TXT" names the existing b.txt, so the rename is refused and both files stay; the next
    // rename still needs a.txt.
    EXPECT_FALSE(builtins::renameEntry(f.table, "a.txt", "B.TXT"));
    EXPECT_EQ(readFile(f.dir / "b.txt"), "b");
    // Here the name already taken belongs to the file being renamed, so nothing would be replaced.
    EXPECT_TRUE(builtins::renameEntry(f.table, "a.txt", "A.Txt"));
    EXPECT_TRUE(f.has("A.Txt"));
    EXPECT_FALSE(f.has("a.txt"));
    EXPECT_TRUE(builtins::renameEntry(f.table, "A.TXT", "A.Txt"));  // already spelt so
    // The folder part is matched without regard to case too, and the file moves into the existing
    // "Sub".
    EXPECT_TRUE(builtins::renameEntry(f.table, "a.txt", "sub\\moved.txt"));
    EXPECT_EQ(readFile(f.dir / "Sub" / "moved.txt"), "a");
    EXPECT_TRUE(builtins::renameEntry(f.table, "SUB", "Folder"));
    EXPECT_TRUE(fs::is_directory(f.dir / "Folder"));

    // Four ways to fail: no source, a target folder that is not there and is not made, the root as
    // source, and an empty new name.
    EXPECT_FALSE(builtins::renameEntry(f.table, "missing.txt", "c.txt"));
    EXPECT_FALSE(builtins::renameEntry(f.table, "b.txt", "nowhere\\c.txt"));
    EXPECT_FALSE(builtins::renameEntry(f.table, "C:\\", "c"));
    EXPECT_FALSE(builtins::renameEntry(f.table, "b.txt", ""));
}

TEST(FileOperations, DeleteAndCopyWorkOnFilesOnly)
{
    Files f;
    writeFile(f.dir / "Src.dat", "source");
    fs::create_directory(f.dir / "Folder");

    EXPECT_TRUE(builtins::copyFile(f.table, "src.dat", "copy.dat", false));
    EXPECT_EQ(readFile(f.dir / "copy.dat"), "source");
    // Different contents make a copy that wrongly went ahead visible below.
    writeFile(f.dir / "copy.dat", "changed");
    EXPECT_FALSE(builtins::copyFile(f.table, "src.dat", "COPY.DAT", false));
    EXPECT_EQ(readFile(f.dir / "copy.dat"), "changed");
    EXPECT_TRUE(builtins::copyFile(f.table, "src.dat", "COPY.DAT", true));
    EXPECT_EQ(readFile(f.dir / "copy.dat"), "source");
    // Overwriting keeps the spelling of the existing file, not the one the caller gave.
    EXPECT_FALSE(f.has("COPY.DAT"));
    // Refused even with overwriting allowed, because emptying the target first would destroy the
    // source.
    EXPECT_FALSE(builtins::copyFile(f.table, "SRC.DAT", "src.dat", true));  // onto itself
    EXPECT_EQ(readFile(f.dir / "Src.dat"), "source");
    EXPECT_FALSE(builtins::copyFile(f.table, "src.dat", "folder", true));
    EXPECT_FALSE(builtins::copyFile(f.table, "folder", "f2", true));
    EXPECT_FALSE(builtins::copyFile(f.table, "src.dat", "nowhere\\x", true));

    // A folder is not deleted as a file, though the name is found.
    EXPECT_FALSE(builtins::deleteFile(f.table, "folder"));
    EXPECT_FALSE(builtins::deleteFile(f.table, "missing"));
    EXPECT_TRUE(builtins::deleteFile(f.table, "COPY.dat"));
    EXPECT_FALSE(f.has("copy.dat"));
}

TEST(FileOperations, FoldersAreMadeOnceAndRemovedOnlyWhenEmptyAndNotInUse)
{
    Files f;
    EXPECT_TRUE(builtins::makeFolder(f.table, "New"));
    EXPECT_FALSE(builtins::makeFolder(f.table, "NEW"));
    // A backslash at the end is accepted, but only the last folder of a name is made, so the
    // parent has to exist.
    EXPECT_TRUE(builtins::makeFolder(f.table, "new\\Inner\\"));
    EXPECT_FALSE(builtins::makeFolder(f.table, "missing\\x"));
    EXPECT_TRUE(fs::is_directory(f.dir / "New" / "Inner"));

    EXPECT_FALSE(builtins::removeFolder(f.table, "new"));  // not empty
    // The inner folder has to go first; only then is the outer one empty and removable.
    EXPECT_TRUE(builtins::removeFolder(f.table, "NEW\\INNER"));
    EXPECT_TRUE(builtins::removeFolder(f.table, "new"));
    EXPECT_FALSE(f.has("New"));
    EXPECT_FALSE(builtins::removeFolder(f.table, "."));    // the current folder
    EXPECT_FALSE(builtins::removeFolder(f.table, "C:\\"));
    writeFile(f.dir / "file", "");
    EXPECT_FALSE(builtins::removeFolder(f.table, "file"));
}

TEST(FileOperations, TheOnlyDriveIsC)
{
    // Drives count from 1 for A, so 3 is C. The refused values include both sides of the range 1
    // to 26 and the extreme integers.
    EXPECT_TRUE(builtins::changeDrive(3));
    for (int32_t drive : {0, 1, 2, 4, 26, 27, -1, INT_MIN, INT_MAX})
        EXPECT_FALSE(builtins::changeDrive(drive)) << drive;
}

}  // namespace
