// Listing of a program image: function table, records, constants and code.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>

namespace vxdump {

// Appends the listing of the image (`size` bytes after the magic) to `out`.
// Everything readable is listed; each problem adds a line starting with
// "error: ". Returns false when there was any such line.
bool listImage(const uint8_t* image, uint32_t size, csh capstone, std::string& out);

}  // namespace vxdump
