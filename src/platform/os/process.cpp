/*
 * Finds the running executable and the user's folders, and measures how far an ELF file's own
 * contents reach. The folder lookups try environment variables first and fall back on the home
 * folder, which comes from HOME or the password database. Relative paths from the environment are
 * passed over, and an empty string means nothing was found.
 */
#include "platform/os/process.h"

#include <elf.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {

std::string ownExecutablePath()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    passwd* entry = getpwuid(geteuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

// XDG_PICTURES_DIR="$HOME/Pictures" as user-dirs.dirs writes it; empty when
// the line is missing or not of that shape.
std::string picturesFromUserDirs(const std::string& file, const std::string& home)
{
    std::ifstream in(file);
    const std::string prefix = "XDG_PICTURES_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        // The prefix itself ends in a quote, so the extra character in the size test keeps that
        // opening quote from passing as the closing one.
        if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // With home "/home/user", "$HOME/Pictures" becomes "/home/user/Pictures". The first
        // well-formed line decides, even when its value is relative and gives an empty result.
        if (value.starts_with("$HOME"))
            value = home + value.substr(5);
        return value.starts_with("/") ? value : std::string();
    }
    return {};
}

}  // namespace

std::string userConfigFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return config;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string userPicturesFolder()
{
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    if (pictures != nullptr && pictures[0] == '/')
        return pictures;
    std::string home = homeFolder();
    std::string config = userConfigFolder();
    if (!config.empty())
        if (std::string named = picturesFromUserDirs(config + "/user-dirs.dirs", home); !named.empty())
            return named;
    return home.empty() ? std::string() : home + "/Pictures";
}

uint64_t executableContentsEnd(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header{};
    // The entry sizes must equal the structs' sizes because the tables are read below as
    // consecutive structs.
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::string_view(reinterpret_cast<const char*>(header.e_ident), 4) != ELFMAG ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        (header.e_phnum != 0 && header.e_phentsize != sizeof(Elf64_Phdr)))
        return 0;
    uint64_t end = std::max<uint64_t>(sizeof header, header.e_phoff + uint64_t(header.e_phnum) * sizeof(Elf64_Phdr));
    // The section table often lies last: 30 headers of 64 bytes at offset 9,000 put the end at
    // 10,920 or later.
    end = std::max(end, header.e_shoff + uint64_t(header.e_shnum) * sizeof(Elf64_Shdr));
    in.seekg(std::streamoff(header.e_phoff));
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment))
            return 0;
        // p_filesz counts bytes in the file; the size in memory may be larger through zero-filled
        // space.
        end = std::max(end, segment.p_offset + segment.p_filesz);
    }
    in.seekg(std::streamoff(header.e_shoff));
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!in.read(reinterpret_cast<char*>(&section), sizeof section))
            return 0;
        // SHT_NOBITS sections such as .bss have a size but take no file bytes, so counting them
        // would put the end too far.
        if (section.sh_type != SHT_NOBITS)
            end = std::max(end, section.sh_offset + section.sh_size);
    }
    return end;
}

void yieldProcessor() { usleep(0); }

}  // namespace platform
