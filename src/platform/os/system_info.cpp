/*
 * Asks the user database, the environment and the system for two names, with an empty string as
 * the answer when nothing is found.
 */
#include "platform/os/system_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::string hostUserName()
{
    // sysconf gives -1 when it sets no limit; 16384 bytes then hold the strings `entry` points
    // into.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != 0)
        return found->pw_name;
    // Containers often run as a user the database does not know.
    for (const char* variable : {"USER", "LOGNAME"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != 0)
            return value;
    }
    return {};
}

std::string hostComputerName()
{
    char name[256] = {};
    // Leaves the last zero in place, so a name of 255 bytes still ends.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace platform
