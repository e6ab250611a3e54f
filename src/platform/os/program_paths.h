// File names as programs give them, and the host files they stand for.
//
// Programs were written for a system whose names are Shift-JIS bytes,
// separated by backslashes, sometimes start with a drive letter, and ignore
// case. Every command that takes a file name (files, folders, images, sounds,
// models) turns it into a host path here, so they all agree on what a name
// means:
//
// - Shift-JIS becomes UTF-8 where it converts both ways; other bytes stay as
//   they are (sjisNameToHost), so distinct names stay distinct files, and
//   names given back to programs are the names they gave. '\' and '/' both
//   separate components.
// - There is one drive, C:, and the game's own folder is its root: "C:\x" and
//   "\x" name the file x in the game folder, and ".." stops at that root, as it
//   stops at a drive's root. Absolute names in programs are rare and point at
//   the author's own machine; rooting them in the game folder keeps every name
//   a program writes inside the game's tree and lets a user satisfy such a name
//   by making the folder there. Other drive letters name nothing. "C:x" and
//   names without a drive start at the current folder, and their ".." stops at
//   the root folder: the game folder, or a folder above it that the user named
//   for a game whose data lies above its executable's folder. No name reaches
//   a host entry outside the root folder, except through a symbolic link the
//   user put inside it (programs cannot make one).
// - "." and ".." are applied to the text before anything is looked up;
//   trailing dots and blanks of the last component are dropped.
// - Each component that does not exist as spelt is matched ignoring case
//   (ASCII, Latin-1, Greek, Cyrillic, full-width Latin letters, Roman
//   numerals); when several host names differ only in case, the exact
//   spelling wins, else the first in sorted order. An entry whose host name
//   no program name maps to (a Latin-1 name, Shift-JIS bytes unpacked as they
//   were) is matched by the name a folder search gives for it.
// - A new entry keeps the program's spelling of its last component, unless an
//   entry with that name in another case already exists (it is that entry).
//
// Folder listings used for case-insensitive lookups are cached per folder and
// revalidated by the folder's identity and times. Not thread-safe:
// commands run on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// Longest name a program may give, in bytes (the platform's path limit less
// its terminating zero). Longer names name nothing.
constexpr size_t maxProgramNameBytes = 259;

// What a resolved name is for.
enum class NameUse {
    Existing,  // an entry that must exist
    NewEntry,  // an entry about to be made (or opened when it already exists)
};

// A program's name resolved on the host.
struct HostName {
    std::string path;        // absolute host path (bytes, UTF-8 where the name converts)
    bool exists = false;     // an entry is there (its host spelling is in path)
    bool isFolder = false;   // the entry is a folder (false when it does not exist)
    bool driveRoot = false;  // the name is the drive's root ("C:\", "\")
    std::string spelling;    // the last component as the program gave it, in host form ("" for a root)
};

// One entry of a folder listing.
struct FolderEntry {
    std::string name;  // host spelling (bytes; hostNameToSjis gives the program's)
    bool isFolder = false;
};

class ProgramPaths {
public:
    // driveRoot stands for the root of drive C:; relative names start at
    // currentFolder; ".." never leaves rootFolder (empty: driveRoot; a folder
    // that does not hold driveRoot counts as empty). All are absolute host
    // paths of existing folders, without symbolic links.
    ProgramPaths(std::string driveRoot, std::string currentFolder, std::string rootFolder = {});

    // The host entry a program's name (Shift-JIS) stands for. nullopt when the
    // name is empty, too long, holds characters names cannot hold, names
    // another drive, or, for Existing, nothing matches; for NewEntry, when the
    // folder that would hold the entry is missing. A trailing separator asks
    // for a folder: an existing file then does not match.
    std::optional<HostName> resolve(std::string_view sjisName, NameUse use);

    // The entries a folder search with `sjisPattern` reports: the pattern's
    // folder part names the folder, its last component is matched with
    // wildcards (see matchesWildcard). "." and ".." come first when the folder
    // is not the drive root; then the entries in case-insensitive order.
    // nullopt when the folder does not exist or the pattern is malformed;
    // an empty list when nothing matches.
    std::optional<std::vector<FolderEntry>> findMatches(std::string_view sjisPattern);

    const std::string& driveRoot() const { return driveRoot_; }
    const std::string& rootFolder() const { return rootFolder_; }
    // Whether `hostPath` is the drive's root or a folder holding it: such a
    // folder is in use while the program runs and is never renamed or removed.
    bool holdsDriveRoot(const std::string& hostPath) const;
    const std::string& currentFolder() const { return currentFolder_; }
    // Makes an existing host folder (from resolve) the current folder.
    void setCurrentFolder(std::string hostFolder) { currentFolder_ = std::move(hostFolder); }

    // Forgets what is cached about the entries of `hostFolder`; called after
    // this program added, removed or renamed entries there.
    void forgetFolder(const std::string& hostFolder);
    // Forgets the cached listing of the folder that holds `hostPath`.
    void forgetParentOf(const std::string& hostPath);

private:
    struct Listing {
        uint64_t device = 0, inode = 0;
        // The folder's times: entries added, removed or renamed move both,
        // and tools that put the modification time back still move the other.
        int64_t modifiedNs = 0, changedNs = 0;
        // Made so soon after the folder last changed that a change within the
        // same tick of the file system's clock may be missing from it: a miss
        // is then checked by listing the folder again.
        bool racy = false;
        std::vector<FolderEntry> entries;           // sorted by folded name, then spelling
        std::unordered_map<std::string, size_t> byFoldedName;  // first entry of each folded name
        uint64_t lastUse = 0;
    };
    struct ParsedName;

    std::optional<ParsedName> parse(std::string_view sjisName, bool pattern) const;
    std::optional<HostName> walk(const ParsedName& parsed, size_t count, NameUse use);
    // The listing of `folder`; when `current`, a racy listing is made again.
    const Listing* listing(const std::string& folder, bool current);
    // The entry of `folder` whose name folds like `component`, or null.
    const FolderEntry* findFolded(const std::string& folder, std::string_view component);

    std::string driveRoot_;
    std::string currentFolder_;
    std::string rootFolder_;
    std::unordered_map<std::string, Listing> listings_;
    uint64_t useCounter_ = 0;
};

// Whether `name` matches the folder-search `pattern` (both in host form), ignoring
// case, as searches on the platform programs were written for match:
// '*' matches any run of characters; '?' matches one character, or nothing at
// a '.' or at the end of the name ("data?.dat" matches "data.dat"); a '*'
// before a '.' stops at the name's last dot; a '.' before '*' or '?' or at the
// end of the pattern also matches the end of a name, so "*.*" matches every
// name and "*." the names without a dot.
bool matchesWildcard(std::string_view pattern, std::string_view name);

// `name` (host form) with every letter in upper case, by the same folding that
// resolve uses; the key under which names that differ only in case meet.
std::string foldNameCase(std::string_view name);

}  // namespace platform
