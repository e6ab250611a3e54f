// Reads the file that holds the program image into guest memory and finds
// the image in it.
#pragma once

#include <string>

#include "platform/cpu/guest_memory.h"
#include "vm/run_state.h"

namespace vm {

enum class LoadStatus {
    Loaded,
    OpenFailed,  // error 100
    Empty,       // error 101
    ReadFailed,  // error 102
    NoMemory,    // ends without a message
    NoMagic,     // the file holds no image: a message of the player's own
};

// Reads `path` whole with one read into one zero-filled guest buffer of
// length + 1 bytes and scans it for the magic. On success `file` holds the
// buffer, its size and the offset of the image start.
LoadStatus loadProgramFile(const std::string& path, platform::GuestMemory& memory, ProgramFile& file);

// The instance-mode byte of a loaded file (the fourth magic byte).
uint8_t instanceMode(const ProgramFile& file, const platform::GuestMemory& memory);

}  // namespace vm
