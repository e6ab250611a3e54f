#include "platform/os/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace platform {

namespace {

// A file name for any lock name: the readable part kept (unsafe bytes
// replaced), the whole name hashed, so that two names never share a file.
std::string lockFileName(const std::string& name)
{
    std::string readable;
    for (unsigned char c : name) {
        if (readable.size() >= 60)
            break;
        readable += (std::isalnum(c) || c == '.' || c == '-' || c == '_') ? char(c) : '_';
    }
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "lock-" + readable + "-" + hex;
}

}  // namespace

std::string lockFolder()
{
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtimeDir && *runtimeDir ? std::string(runtimeDir) + "/vindara"
                                                   : "/tmp/vindara-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    return folder;
}

LockResult claimNamedLock(const std::string& name)
{
    std::string path = lockFolder() + "/" + lockFileName(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return LockResult::Failed;
    // Each claim opens its own description, so a second claim in the same
    // process is refused just as one from another process is.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return LockResult::AlreadyHeld;
    }
    return LockResult::Claimed;  // the descriptor stays open until exit
}

}  // namespace platform
