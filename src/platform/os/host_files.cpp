/*
 * Wraps POSIX calls for files and folders, with failures reported through return values. A
 * HostFile owns one descriptor, -1 meaning none, and reads and writes with pread and pwrite, so
 * its calls share no file position. Copying reads through a HostFile but writes through a plain
 * descriptor that it closes itself.
 */
#include "platform/os/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform {

HostFile& HostFile::operator=(HostFile&& other) noexcept
{
    // Without this check, self-assignment would close the descriptor and lose it.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<HostFile> HostFile::open(const std::string& path, HostOpen how)
{
    int flags = O_CLOEXEC | O_NONBLOCK;  // a pipe must not block the open
    switch (how) {
    case HostOpen::Read: flags |= O_RDONLY; break;
    case HostOpen::Write: flags |= O_WRONLY; break;
    case HostOpen::ReadWrite: flags |= O_RDWR; break;
    case HostOpen::ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return std::nullopt;
    // The check is made on the opened descriptor, so the entry judged is the one used. A folder
    // can be opened for reading and is turned away here.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    HostFile file;
    file.fd_ = fd;
    return file;
}

int64_t HostFile::size() const
{
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

// One successful pread ends the loop, so the count may be below n; an interrupted call is
// repeated.
int64_t HostFile::readAt(int64_t offset, void* buffer, size_t n) const
{
    if (fd_ < 0 || offset < 0)
        return -1;
    for (;;) {
        ssize_t got = pread(fd_, buffer, n, off_t(offset));
        if (got >= 0)
            return int64_t(got);
        if (errno != EINTR)
            return -1;
    }
}

bool HostFile::writeAt(int64_t offset, const void* buffer, size_t n) const
{
    if (fd_ < 0 || offset < 0)
        return false;
    const char* p = static_cast<const char*>(buffer);
    // pwrite may take fewer bytes than asked: with n = 10 and 4 written, the next turn writes 6 at
    // offset + 4. Bytes written before a failure stay in the file.
    while (n > 0) {
        ssize_t put = pwrite(fd_, p, n, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= size_t(put);
        offset += put;
    }
    return true;
}

void HostFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool renameHostEntry(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without no-replace renames: look first.
    struct stat st {};
    // lstat looks at a link itself, so a dangling link at `to` also counts as existing.
    if (lstat(to.c_str(), &st) == 0)
        return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeHostFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool copyHostFile(const std::string& from, const std::string& to, bool overwrite)
{
    std::optional<HostFile> source = HostFile::open(from, HostOpen::Read);
    if (!source)
        return false;
    struct stat sourceStat {}, targetStat {};
    if (::stat(from.c_str(), &sourceStat) != 0)
        return false;
    if (::stat(to.c_str(), &targetStat) == 0) {
        // Device and inode identify a file whatever its path, so links to the source are caught
        // too. This must precede the open below, whose O_TRUNC would empty the source.
        if (!overwrite || (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino))
            return false;
    }
    // O_EXCL fails the open if a target has appeared since the stat above.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
    int out = ::open(to.c_str(), flags, sourceStat.st_mode & 0777);
    if (out < 0)
        return false;
    struct stat outStat {};
    bool ok = fstat(out, &outStat) == 0 && S_ISREG(outStat.st_mode);
    std::vector<char> buffer(1 << 16);
    // A 100,000-byte file takes reads of 65,536 and 34,464 bytes, then one of 0 that leaves ok
    // true; -1 makes it false.
    for (int64_t offset = 0; ok;) {
        int64_t got = source->readAt(offset, buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (int64_t done = 0; ok && done < got;) {
            ssize_t put = write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += ok ? put : 0;
        }
        offset += got;
    }
    if (ok) {
        // The umask cuts the mode given to open, and an existing target ignores it, so it is set
        // again. Times follow the last write, which would change them.
        fchmod(out, sourceStat.st_mode & 0777);
        timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
        futimens(out, times);
    }
    ok = ::close(out) == 0 && ok;
    // outStat stays zero when fstat failed, so the target is then left alone, as a device or pipe
    // is.
    if (!ok && S_ISREG(outStat.st_mode))
        unlink(to.c_str());
    return ok;
}

bool makeHostFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool removeHostFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool enterHostFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string currentHostFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr)
            return buffer.data();
        // The size doubles from 4,096 bytes; 1,048,576 still passes this test, so the last try has
        // 2,097,152.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

HostEntryKind hostEntryKind(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return HostEntryKind::Missing;
    if (S_ISREG(st.st_mode))
        return HostEntryKind::File;
    return S_ISDIR(st.st_mode) ? HostEntryKind::Folder : HostEntryKind::Other;
}

int64_t hostModifiedNs(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace platform
