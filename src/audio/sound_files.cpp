/*
 * Turns the Shift-JIS name a program gives into a host path, then opens or reads the file behind
 * that path.
 */
#include "audio/sound_files.h"

#include <algorithm>

#include "platform/os/program_paths.h"
#include "platform/os/host_files.h"
#include "platform/os/text_codec.h"

namespace audio {

std::optional<std::string> soundFilePath(platform::ProgramPaths* paths, std::string_view sjisName)
{
    if (paths != nullptr) {
        std::optional<platform::HostName> host = paths->resolve(sjisName, platform::NameUse::Existing);
        if (!host || host->isFolder)
            return std::nullopt;
        return host->path;
    }
    std::string path = platform::sjisToUtf8(sjisName);
    // Backslashes are replaced only after the conversion, because in Shift-JIS the same byte value
    // can be the second half of a two-byte character.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool canOpenSoundFile(const std::string& path)
{
    return platform::HostFile::open(path, platform::HostOpen::Read).has_value();
}

std::optional<std::vector<uint8_t>> readSoundFile(const std::string& path, uint64_t limit)
{
    std::optional<platform::HostFile> file = platform::HostFile::open(path, platform::HostOpen::Read);
    if (!file)
        return std::nullopt;
    int64_t size = file->size();
    // This test comes before the allocation: a negative size would turn into a huge one in the
    // cast.
    if (size < 0 || uint64_t(size) > limit)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    // A read may bring fewer bytes than asked for, so the offset advances by what arrived.
    while (done < bytes.size()) {
        int64_t n = file->readAt(int64_t(done), bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace audio
