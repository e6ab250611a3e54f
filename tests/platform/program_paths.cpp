// Names as programs give them: drive letters, backslashes, case, "." and ".."
// against the root folder, Shift-JIS and bytes it cannot convert; wildcard
// searches; the listing cache against outside changes; and the host
// operations whose host behaviour differs from the programs'.
#include "platform/os/program_paths.h"
#include "platform/os/host_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/text_codec.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::NameUse;
using platform::ProgramPaths;
using testsupport::TempDir;
using testsupport::writeFile;

// game/ is drive C:'s root; the current folder is game/save.
struct GameTree {
    TempDir dir;
    fs::path game = dir / "game";
    GameTree()
    {
        fs::create_directories(game / "Data" / "Sub");
        fs::create_directories(game / "save");
        writeFile(game / "Data" / "Image.BMP", "img");
        writeFile(game / "表示.txt", "sjis");  // 表 is 0x95 0x5C: its second byte is a backslash
        writeFile(game / "ｓａｖｅ.dat", "fw");
        writeFile(game / "αβ.txt", "greek");
        writeFile(game / "twin.txt", "lower");
        writeFile(game / "TWIN.TXT", "upper");
    }
    ProgramPaths paths() const { return ProgramPaths(game.string(), (game / "save").string()); }
};

std::string sjis(const std::string& utf8) { return platform::utf8ToSjis(utf8); }

TEST(ProgramPaths, ResolvesNamesAsProgramsWriteThem)
{
    GameTree t;
    ProgramPaths paths = t.paths();
    struct Case {
        const char* name;  // UTF-8 here, given to the layer as Shift-JIS
        const char* found; // relative to game/, or null when nothing matches
    };
    const Case cases[] = {
        {"..\\data\\image.bmp", "Data/Image.BMP"},
        {"../DATA/IMAGE.bmp", "Data/Image.BMP"},
        {"C:\\Data\\Image.BMP", "Data/Image.BMP"},
        {"c:/data/image.bmp", "Data/Image.BMP"},
        {"\\Data\\\\Sub\\..\\.\\image.bmp", "Data/Image.BMP"},
        {"\\..\\..\\..\\Data\\Image.BMP", "Data/Image.BMP"},  // ".." stops at the drive's root
        {"C:..\\Data\\Image.BMP", "Data/Image.BMP"},          // drive-relative: from the current folder
        {"..\\Data\\Image.BMP. . ", "Data/Image.BMP"},        // trailing dots and blanks go
        {"..\\..\\..\\data\\image.bmp", "Data/Image.BMP"},      // relative names stop at the root too
        {"\\表示.TXT", "表示.txt"},
        {"\\ＳＡＶＥ.DAT", "ｓａｖｅ.dat"},
        {"\\ΑΒ.TXT", "αβ.txt"},
        {"\\twin.txt", "twin.txt"},  // an exact spelling wins over its twin
        {"\\TWIN.TXT", "TWIN.TXT"},
        {"\\Twin.txt", "TWIN.TXT"},  // otherwise the first in sorted order
        {".", "save"},
        {"C:\\", ""},
        {"D:\\Data\\Image.BMP", nullptr},   // the only drive is C:
        {"..\\Data\\Image.BMP\\", nullptr},  // a trailing separator asks for a folder
        {"..\\Data\\Missing.bmp", nullptr},
        {"..\\Data\\Image.BMP\\x", nullptr},
        {"", nullptr},
        {"..\\Data\\Im?ge.BMP", nullptr},
        {"..\\Data\\Image.BMP:stream", nullptr},
        {"..\\Data|Image.BMP", nullptr},
        {"..\\Data\\\x01Image", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<platform::HostName> name = paths.resolve(sjis(c.name), NameUse::Existing);
        if (c.found == nullptr) {
            EXPECT_FALSE(name.has_value()) << name->path;
            continue;
        }
        ASSERT_TRUE(name.has_value());
        EXPECT_TRUE(name->exists);
        EXPECT_EQ(name->path, *c.found ? (t.game / c.found).string() : t.game.string());
        EXPECT_EQ(name->isFolder, fs::is_directory(name->path));
    }
    EXPECT_FALSE(paths.resolve(std::string(platform::maxProgramNameBytes + 1, 'a'), NameUse::Existing));
    EXPECT_FALSE(paths.resolve(std::string(100000, 'a'), NameUse::NewEntry));
    EXPECT_TRUE(paths.resolve("C:\\", NameUse::Existing)->driveRoot);
    EXPECT_FALSE(paths.resolve(".", NameUse::Existing)->driveRoot);
}

TEST(ProgramPaths, DotDotNeverLeavesTheRootFolder)
{
    // top/game is drive C:, top/game/save the current folder; the root folder
    // is the game's, or top when the user named it.
    TempDir dir;
    fs::path top = dir / "top", game = top / "game";
    fs::create_directories(game / "save");
    fs::create_directories(game / "Data");
    fs::create_directories(top / "data");
    ProgramPaths jailed(game.string(), (game / "save").string());
    ProgramPaths wider(game.string(), (game / "save").string(), top.string());
    struct Case {
        const char* name;
        const char* jailed;  // the entry, relative to dir, with the game's folder as root
        const char* wider;   // with top as root
    };
    const Case cases[] = {
        {"..\\..\\..\\..\\x", "top/game/x", "top/x"},
        {"C:..\\..\\..\\x", "top/game/x", "top/x"},
        {"..\\..\\Data\\..\\..\\..\\x", "top/game/x", "top/x"},
        {".\\..\\.\\..\\x", "top/game/x", "top/x"},
        {"..\\..\\data\\x", "top/game/Data/x", "top/data/x"},
        {"..\\x", "top/game/x", "top/game/x"},  // ".." inside still climbs
        {"x\\..\\y", "top/game/save/y", "top/game/save/y"},
        {"\\..\\..\\x", "top/game/x", "top/game/x"},  // rooted names stay at C:\ ...
        {"C:\\..\\x", "top/game/x", "top/game/x"},    // ... whatever the root folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<platform::HostName> a = jailed.resolve(c.name, NameUse::NewEntry);
        std::optional<platform::HostName> b = wider.resolve(c.name, NameUse::NewEntry);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->path, (dir / c.jailed).string());
        EXPECT_EQ(b->path, (dir / c.wider).string());
    }

    // A current folder reached by ".." is a floor too.
    std::optional<platform::HostName> up = jailed.resolve("..\\..\\..", NameUse::Existing);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->path, game.string());
    jailed.setCurrentFolder(up->path);
    EXPECT_EQ(jailed.resolve("..\\..\\x", NameUse::NewEntry)->path, (game / "x").string());
    auto found = jailed.findMatches("..\\..\\*");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->back().name, "save");

    // The folders that hold C:\ stay put; a root folder that does not hold C:\ is none.
    EXPECT_TRUE(wider.holdsDriveRoot(top.string()));
    EXPECT_TRUE(wider.holdsDriveRoot(game.string()));
    EXPECT_FALSE(wider.holdsDriveRoot((game / "save").string()));
    ProgramPaths stray(game.string(), game.string(), (dir / "elsewhere").string());
    EXPECT_EQ(stray.resolve("..\\x", NameUse::NewEntry)->path, (game / "x").string());
}

TEST(ProgramPaths, NamesOutsideTheCodePageAreEntriesOfTheirOwn)
{
    TempDir dir;
    ProgramPaths paths(dir.path().string(), dir.path().string());
    const std::string given[] = {"\xFF\xFE.txt", "\xFE\xFF.txt", "\x81", "\x82", "\xA0\xA0", "\xFD\xFD"};
    for (const std::string& name : given) {
        std::optional<platform::HostName> host = paths.resolve(name, NameUse::NewEntry);
        ASSERT_TRUE(host);
        EXPECT_FALSE(host->exists) << host->path;  // no name before it took this one
        writeFile(host->path, name);
        paths.forgetParentOf(host->path);
    }
    // Made outside: a Latin-1 name, and Shift-JIS bytes unpacked as they were.
    writeFile(dir / "\xE9t\xE9.bin", "latin");
    writeFile(dir / "\x95\x5C\x8E\xA6.bin", "sjis");

    auto all = paths.findMatches("\\*");  // the drive's root: no dot entries
    ASSERT_TRUE(all);
    std::vector<std::string> listed;
    for (const platform::FolderEntry& e : *all)
        listed.push_back(platform::hostNameToSjis(e.name));
    for (const std::string& name : given) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1);
        std::optional<platform::HostName> host = paths.resolve(name, NameUse::Existing);
        ASSERT_TRUE(host);
        EXPECT_EQ(testsupport::readFile(host->path), name);
    }
    // Every name a search gives opens the entry it listed.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "\xE9t\xE9.bin"), 1);
    for (const std::string& name : listed) {
        SCOPED_TRACE(name);
        std::optional<platform::HostName> host = paths.resolve(name, NameUse::Existing);
        ASSERT_TRUE(host);
        EXPECT_EQ(platform::hostNameToSjis(fs::path(host->path).filename().string()), name);
    }
    EXPECT_EQ(testsupport::readFile(paths.resolve(sjis("表示.BIN"), NameUse::Existing)->path), "sjis");
    auto wild = paths.findMatches(sjis("表*"));
    ASSERT_TRUE(wild);
    ASSERT_EQ(wild->size(), 1u);
}

TEST(ProgramPaths, NewEntriesKeepTheProgramsSpellingUnlessTheEntryExists)
{
    GameTree t;
    ProgramPaths paths = t.paths();
    auto fresh = paths.resolve("\\DATA\\sub\\NewFile.Txt", NameUse::NewEntry);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->exists);
    EXPECT_EQ(fresh->path, (t.game / "Data" / "Sub" / "NewFile.Txt").string());

    auto existing = paths.resolve("\\data\\IMAGE.BMP", NameUse::NewEntry);
    ASSERT_TRUE(existing);
    EXPECT_TRUE(existing->exists);
    EXPECT_EQ(existing->path, (t.game / "Data" / "Image.BMP").string());
    EXPECT_EQ(existing->spelling, "IMAGE.BMP");

    EXPECT_FALSE(paths.resolve("\\NoFolder\\new.txt", NameUse::NewEntry));
    EXPECT_FALSE(paths.resolve("\\data\\image.bmp\\new.txt", NameUse::NewEntry));
}

TEST(ProgramPaths, SeesEntriesMadeOutsideAfterItListedTheFolder)
{
    GameTree t;
    ProgramPaths paths = t.paths();
    fs::path data = t.game / "Data";
    EXPECT_FALSE(paths.resolve("\\data\\LATER.TXT", NameUse::Existing));  // lists Data/

    // Another program adds a file and puts the folder's modification time
    // back, as archive and copy tools do.
    struct stat before {};
    ASSERT_EQ(stat(data.c_str(), &before), 0);
    writeFile(data / "later.txt", "x");
    timespec keep[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), keep, 0), 0);
    auto later = paths.resolve("\\data\\LATER.TXT", NameUse::Existing);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->path, (data / "later.txt").string());

    // A rename outside changes the folder's time.
    fs::rename(data / "later.txt", data / "Renamed.txt");
    EXPECT_FALSE(paths.resolve("\\data\\later.txt", NameUse::Existing));
    EXPECT_TRUE(paths.resolve("\\data\\RENAMED.TXT", NameUse::Existing));
}

TEST(ProgramPaths, WildcardsMatchAsFolderSearchesAlwaysHave)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*", "anything.at.all", true},   {"*.*", "README", true},        {"*.*", "a.b", true},
        {"*.*", ".", true},               {"*.*", "..", true},            {"*.", "README", true},
        {"*.", "a.txt", false},           {"*.txt", "A.TXT", true},       {"*.txt", "a.b.txt", true},
        {"*.txt", "a.txt.bak", false},    {"*.txt", ".", false},          {"data?.dat", "data.dat", true},
        {"data?.dat", "data1.dat", true}, {"data?.dat", "data12.dat", false}, {"???", "ab", true},
        {"???", "abcd", false},           {"a?b", "a.b", false},          {"a?c", "abc", true},
        {"save*", "SAVE01.DAT", true},    {"*1.dat", "save1.dat", true},  {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},         {"*.t?t", "a.TXT", true},       {"file.", "file", true},
        {"file.", "file.txt", false},     {"ｓ*", "Ｓave", true},          {"表*", "表示.txt", true},
        {"表?.txt", "表示.txt", true},    {"*", "", true},                {"x", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(ProgramPaths, FolderSearchesListDotsFoldersAndFilesInOrder)
{
    GameTree t;
    ProgramPaths paths = t.paths();
    fs::path data = t.game / "Data";
    writeFile(data / "b.bmp", "");
    writeFile(data / "a.txt", "");
    auto names = [](const std::optional<std::vector<platform::FolderEntry>>& found) {
        std::vector<std::string> out;
        for (const platform::FolderEntry& e : *found)
            out.push_back((e.isFolder ? "\\" : "") + e.name);
        return out;
    };
    using Names = std::vector<std::string>;

    auto all = paths.findMatches("..\\DATA\\*");
    ASSERT_TRUE(all);
    EXPECT_EQ(names(all), (Names{"\\.", "\\..", "a.txt", "b.bmp", "Image.BMP", "\\Sub"}));
    auto bitmaps = paths.findMatches("\\data\\*.BMP");
    ASSERT_TRUE(bitmaps);
    EXPECT_EQ(names(bitmaps), (Names{"b.bmp", "Image.BMP"}));
    auto root = paths.findMatches("C:\\*.*");  // a drive's root has no dot entries
    ASSERT_TRUE(root);
    EXPECT_EQ(names(root).front(), "\\Data");

    auto none = paths.findMatches("\\data\\*.wav");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(paths.findMatches("\\missing\\*"));
    EXPECT_FALSE(paths.findMatches("\\data\\image.bmp\\*"));
    EXPECT_FALSE(paths.findMatches("\\data\\"));
    EXPECT_FALSE(paths.findMatches(std::string(100000, '*')));
}

TEST(HostFiles, RefuseWhatProgramsCouldNeverDo)
{
    TempDir dir;
    std::string a = (dir / "a").string(), b = (dir / "b").string();
    writeFile(a, "aaa");
    writeFile(b, "bb");

    EXPECT_FALSE(platform::renameHostEntry(a, b));  // never replaces
    EXPECT_EQ(testsupport::readFile(b), "bb");
    EXPECT_FALSE(platform::copyHostFile(a, b, false));
    EXPECT_FALSE(platform::copyHostFile(a, a, true));  // onto itself: would empty it
    EXPECT_EQ(testsupport::readFile(a), "aaa");
    EXPECT_TRUE(platform::copyHostFile(a, b, true));
    EXPECT_EQ(testsupport::readFile(b), "aaa");
    EXPECT_FALSE(platform::removeHostFile(dir.path().string()));  // not a folder

    // Folders and pipes do not open as files (a pipe would block the player).
    EXPECT_FALSE(platform::HostFile::open(dir.path().string(), platform::HostOpen::Read));
    std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(platform::HostFile::open(fifo, platform::HostOpen::Read));
    EXPECT_FALSE(platform::copyHostFile(fifo, (dir / "c").string(), true));
}

}  // namespace
