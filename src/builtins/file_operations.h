// What programs do to files and folders by name: rename, delete, copy, make
// and remove folders, change the current folder and drive. Names are
// Shift-JIS as the program gave them; each function says whether it worked.
#pragma once

#include <cstdint>
#include <string_view>

#include "builtins/file_table.h"

namespace builtins {

// Renames or moves a file or folder. An existing entry of the new name is
// never replaced, except that a name may change only its case.
bool renameEntry(FileTable& table, std::string_view oldName, std::string_view newName);
// Deletes a file (never a folder).
bool deleteFile(FileTable& table, std::string_view name);
// Copies a file; an existing target is replaced only when `overwrite`.
bool copyFile(FileTable& table, std::string_view source, std::string_view target, bool overwrite);
// Makes a folder in an existing one; fails when the name is taken.
bool makeFolder(FileTable& table, std::string_view name);
// Removes an empty folder; the current folder and the drive's root stay.
bool removeFolder(FileTable& table, std::string_view name);
// Makes an existing folder the current one (for relative names and for the
// process, so every host path agrees).
bool changeFolder(FileTable& table, std::string_view name);

// Drive numbers count from 1 = A:; this player has one drive, C: (3), always
// current, so changing to it changes nothing.
constexpr int32_t onlyDrive = 3;
inline bool changeDrive(int32_t drive) { return drive == onlyDrive; }

}  // namespace builtins
