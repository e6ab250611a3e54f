// The player's own process: where its executable is, and its share of the
// processor.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Absolute path of the running executable; empty when the host does not say.
std::string ownExecutablePath();

// Where the contents of the executable file at `path` end (headers, every
// segment and section, the section table): whatever lies after it was
// appended. 0 when the file is not a 64-bit ELF file this host reads.
uint64_t executableContentsEnd(const std::string& path);

// The user's folder of settings: $XDG_CONFIG_HOME, or ~/.config when that
// is unset or not an absolute path; empty when no home is known.
std::string userConfigFolder();

// The user's pictures folder: $XDG_PICTURES_DIR, else the one named in
// user-dirs.dirs, else ~/Pictures; empty when no home is known.
std::string userPicturesFolder();

// Gives the processor up for a moment: other runnable threads go first.
void yieldProcessor();

}  // namespace platform
