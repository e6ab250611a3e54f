#include "vm/program_loader.h"

#include <optional>

#include "platform/os/host_files.h"
#include "vm/program_image.h"

namespace vm {

LoadStatus loadProgramFile(const std::string& path, platform::GuestMemory& memory, ProgramFile& file)
{
    file = {};
    file.path = path;
    std::optional<platform::HostFile> in = platform::HostFile::open(path, platform::HostOpen::Read);
    if (!in) {
        // A device or a pipe opens but cannot be read as an image; a folder
        // or a missing file does not open.
        return platform::hostEntryKind(path) == platform::HostEntryKind::Other ? LoadStatus::ReadFailed
                                                                               : LoadStatus::OpenFailed;
    }
    int64_t fileSize = in->size();
    if (fileSize < 0)
        return LoadStatus::ReadFailed;
    if (fileSize == 0)
        return LoadStatus::Empty;
    if (uint64_t(fileSize) >= platform::GuestMemory::heapLimit - platform::GuestMemory::heapStart)
        return LoadStatus::NoMemory;
    uint32_t size = uint32_t(fileSize);
    // The image's pages hold nothing else: the engines watch pages of code
    // for writes, and a frame or a string beside the code would be written
    // all the time.
    platform::GuestAddr buffer = memory.allocatePages(size + 1);
    if (buffer == 0)
        return LoadStatus::NoMemory;
    uint8_t* bytes = memory.hostPointer(buffer, size + 1);
    // One read call for the whole file; a short read from a regular file
    // means it changed under us or the device failed.
    size_t done = 0;
    while (done < size) {
        int64_t n = in->readAt(int64_t(done), bytes + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    in->close();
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

}  // namespace vm
