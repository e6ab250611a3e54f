// Host files and folders, by host path (a program's names become host paths
// through ProgramPaths::resolve). The player's own files (the program image,
// fonts, the registry) are opened here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// How a file is opened. None of them truncates; only ReadWriteCreate creates.
enum class HostOpen { Read, Write, ReadWrite, ReadWriteCreate };

// An open host file, read and written at explicit offsets. Only regular files
// open: folders, devices and pipes are refused.
class HostFile {
public:
    HostFile() = default;
    ~HostFile() { close(); }
    HostFile(HostFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    static std::optional<HostFile> open(const std::string& path, HostOpen how);

    bool isOpen() const { return fd_ >= 0; }
    // Current size in bytes, or -1.
    int64_t size() const;
    // Reads up to n bytes at `offset`: the count read, 0 at the end, -1 on error.
    int64_t readAt(int64_t offset, void* buffer, size_t n) const;
    // Writes all n bytes at `offset`; false on any failure.
    bool writeAt(int64_t offset, const void* buffer, size_t n) const;
    void close();

private:
    int fd_ = -1;
};

// Renames or moves an entry; fails when `to` exists (entries are never replaced).
bool renameHostEntry(const std::string& from, const std::string& to);
// Deletes a file (never a folder).
bool removeHostFile(const std::string& path);
// Copies a regular file with its permissions and modification time. An
// existing target is replaced only when `overwrite`; a file is never copied
// onto itself. A target left half-written by a failure is removed.
bool copyHostFile(const std::string& from, const std::string& to, bool overwrite);
// Makes a folder; fails when anything of that name exists.
bool makeHostFolder(const std::string& path);
// Removes an empty folder.
bool removeHostFolder(const std::string& path);
// Makes `path` the process's current folder.
bool enterHostFolder(const std::string& path);
// The process's current folder, absolute; empty when it cannot be read.
std::string currentHostFolder();

// What is at a host path (symbolic links followed).
enum class HostEntryKind { Missing, File, Folder, Other };
HostEntryKind hostEntryKind(const std::string& path);
// Modification time of what is at a host path, in nanoseconds since the
// epoch; 0 when nothing is there or it cannot be read.
int64_t hostModifiedNs(const std::string& path);

}  // namespace platform
