// The host files behind the names programs give to sound commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ProgramPaths;
}

namespace audio {

// The host path of an existing file a program names (Shift-JIS), through the
// program's path rules when they are at hand; nullopt when nothing matches.
std::optional<std::string> soundFilePath(platform::ProgramPaths* paths, std::string_view sjisName);

// True when the file opens for reading.
bool canOpenSoundFile(const std::string& path);

// The whole file, or nullopt when it cannot be opened or read. Files larger
// than `limit` bytes are refused as unreadable.
std::optional<std::vector<uint8_t>> readSoundFile(const std::string& path, uint64_t limit = uint64_t(1) << 31);

}  // namespace audio
