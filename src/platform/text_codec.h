// Programs speak Shift-JIS (code page 932); the host speaks UTF-8. Every
// text that crosses that boundary goes through these two functions.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Converts Shift-JIS bytes to UTF-8. Bytes that are not valid Shift-JIS
// become U+FFFD; byte 0x5C stays a backslash.
std::string sjisToUtf8(std::string_view sjis);

// Converts UTF-8 to Shift-JIS. Characters without a Shift-JIS form become
// '?'; *lossless (when given) tells whether every character converted.
std::string utf8ToSjis(std::string_view utf8, bool* lossless = nullptr);

// True when `byte` starts a double-byte Shift-JIS character.
constexpr bool isSjisLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace platform
