// Disassembly of NATIVE chunks. The image does not store where a chunk ends,
// so the end is found from the code itself (see listNativeChunk).
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>

namespace vxdump {

struct ChunkEnd {
    uint32_t end = 0;  // image offset of the first byte after the chunk
    bool ok = true;    // false when some bytes could not be decoded
};

// Lists the x86-32 code from `start` (the byte after the opcode word) as
// indented lines, stopping at the chunk's end or at `bound` (the next record
// or the image end). `image` holds `size` bytes; `capstone` is an x86-32
// handle with details switched on.
ChunkEnd listNativeChunk(csh capstone, const uint8_t* image, uint32_t size, uint32_t start, uint32_t bound,
                         std::string& out);

// A, the signature length of command number `command`; -1 outside the table.
int signatureLength(uint32_t command);

}  // namespace vxdump
