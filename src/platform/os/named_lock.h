// System-wide named locks, held until the player ends. They stand in for
// named mutexes: a lock file per name in the user's runtime folder, held with
// an exclusive flock.
#pragma once

#include <string>

namespace platform {

enum class LockResult {
    Claimed,      // this process is the first holder of the name
    AlreadyHeld,  // another process, or this one, already holds it
    Failed,       // the name cannot be used as a lock
};

// Claims the lock `name` (any bytes) for the life of the process.
LockResult claimNamedLock(const std::string& name);

// Folder that holds the lock files.
std::string lockFolder();

}  // namespace platform
