#include "runtime/program_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/program_image.h"

namespace runtime {

LoadStatus loadProgramFile(const std::string& path, platform::GuestMemory& memory, ProgramFile& file)
{
    file = {};
    file.path = path;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return LoadStatus::OpenFailed;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return S_ISDIR(info.st_mode) ? LoadStatus::OpenFailed : LoadStatus::ReadFailed;
    }
    if (info.st_size == 0) {
        close(fd);
        return LoadStatus::Empty;
    }
    if (uint64_t(info.st_size) >= platform::GuestMemory::heapLimit - platform::GuestMemory::heapStart) {
        close(fd);
        return LoadStatus::NoMemory;
    }
    uint32_t size = uint32_t(info.st_size);
    // The image's pages hold nothing else: the engines watch pages of code
    // for writes, and a frame or a string beside the code would be written
    // all the time.
    platform::GuestAddr buffer = memory.allocatePages(size + 1);
    if (buffer == 0) {
        close(fd);
        return LoadStatus::NoMemory;
    }
    uint8_t* bytes = memory.hostPointer(buffer, size + 1);
    // One read call for the whole file; a short read from a regular file
    // means it changed under us or the device failed.
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, bytes + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    if (done != size) {
        memory.release(buffer);
        return LoadStatus::ReadFailed;
    }
    auto magic = findMagic({bytes, size});
    if (!magic) {
        memory.release(buffer);
        return LoadStatus::NoMagic;
    }
    file.buffer = buffer;
    file.size = size;
    file.imageOffset = uint32_t(*magic) + magicLength;
    return LoadStatus::Loaded;
}

uint8_t instanceMode(const ProgramFile& file, const platform::GuestMemory& memory)
{
    const uint8_t* byte = memory.hostPointer(file.buffer + file.imageOffset - magicLength + 3, 1);
    return byte ? *byte : 0x20;
}

}  // namespace runtime
