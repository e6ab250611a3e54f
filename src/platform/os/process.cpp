#include "platform/os/process.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace platform {

std::string ownExecutablePath()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

void yieldProcessor() { usleep(0); }

}  // namespace platform
