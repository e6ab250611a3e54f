/*
 * Carries out changes to files and folders by name: each program name is resolved through the
 * table's ProgramPaths, and the resulting host path goes to a platform call. A name that does not
 * resolve fails the operation before anything is changed. Once an entry has been added, removed or
 * renamed, its parent folder is passed to forgetParentOf, so later lookups do not rely on what was
 * known of it before.
 */
#include "builtins/file_operations.h"

namespace builtins {

namespace {

using platform::HostName;
using platform::NameUse;

std::string folderOf(const std::string& hostPath)
{
    // "/save/a.dat" gives "/save"; "/a.dat" (slash at 0) and a name without a slash both give "/".
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

}  // namespace

bool renameEntry(FileTable& table, std::string_view oldName, std::string_view newName)
{
    std::optional<HostName> from = table.paths.resolve(oldName, NameUse::Existing);
    std::optional<HostName> to = table.paths.resolve(newName, NameUse::NewEntry);
    // The game's folder and those holding it stay where they are while it runs.
    if (!from || !to || to->driveRoot || table.paths.holdsDriveRoot(from->path))
        return false;
    std::string target = to->path;
    if (to->exists) {
        // Equal paths mean the lookup of the new name found the very entry being renamed; any
        // other existing entry blocks the rename.
        if (to->path != from->path)
            return false;
        // The new name is the old one in another case: only the spelling changes.
        target = folderOf(to->path) + "/" + to->spelling;
        if (target == from->path)
            return true;
    }
    if (!platform::renameHostEntry(from->path, target))
        return false;
    // A move can touch two folders, so both parents are forgotten.
    table.paths.forgetParentOf(from->path);
    table.paths.forgetParentOf(target);
    return true;
}

bool deleteFile(FileTable& table, std::string_view name)
{
    std::optional<HostName> file = table.paths.resolve(name, NameUse::Existing);
    if (!file || file->isFolder || !platform::removeHostFile(file->path))
        return false;
    table.paths.forgetParentOf(file->path);
    return true;
}

bool copyFile(FileTable& table, std::string_view source, std::string_view target, bool overwrite)
{
    std::optional<HostName> from = table.paths.resolve(source, NameUse::Existing);
    std::optional<HostName> to = table.paths.resolve(target, NameUse::NewEntry);
    if (!from || !to || from->isFolder || to->isFolder)
        return false;
    if (!platform::copyHostFile(from->path, to->path, overwrite))
        return false;
    // The source was only read, so just the target's folder is out of date.
    table.paths.forgetParentOf(to->path);
    return true;
}

bool makeFolder(FileTable& table, std::string_view name)
{
    std::optional<HostName> folder = table.paths.resolve(name, NameUse::NewEntry);
    if (!folder || folder->exists || !platform::makeHostFolder(folder->path))
        return false;
    table.paths.forgetParentOf(folder->path);
    return true;
}

bool removeFolder(FileTable& table, std::string_view name)
{
    std::optional<HostName> folder = table.paths.resolve(name, NameUse::Existing);
    // The platform keeps a folder in use as the current one, and the game's.
    if (!folder || !folder->isFolder || table.paths.holdsDriveRoot(folder->path) ||
        folder->path == table.paths.currentFolder())
        return false;
    if (!platform::removeHostFolder(folder->path))
        return false;
    // Both the removed folder's own entry and its parent's listing are stale now.
    table.paths.forgetFolder(folder->path);
    table.paths.forgetParentOf(folder->path);
    return true;
}

bool changeFolder(FileTable& table, std::string_view name)
{
    std::optional<HostName> folder = table.paths.resolve(name, NameUse::Existing);
    // The process enters the folder first; if the host refuses, the recorded current folder stays
    // unchanged and the two still agree.
    if (!folder || !folder->isFolder || !platform::enterHostFolder(folder->path))
        return false;
    table.paths.setCurrentFolder(folder->path);
    return true;
}

}  // namespace builtins
