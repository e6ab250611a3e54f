// Listing of a function's VM instructions, native chunks included.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>

namespace vxdump {

// Lists the instructions from `start` up to `bound` (the next record or the
// image end). Zero bytes after a RETURN/END_FUNCTION are shown as padding, and
// bytes after a return that decode as no instruction are noted, not listed.
// Returns false after writing an "error: " line.
bool listCode(const uint8_t* image, uint32_t size, csh capstone, uint32_t start, uint32_t bound, std::string& out);

}  // namespace vxdump
