// Programs speak Shift-JIS (code page 932); the host speaks UTF-8. Every
// text that crosses that boundary goes through these two functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Converts Shift-JIS bytes to UTF-8. Bytes that are not valid Shift-JIS
// become U+FFFD; byte 0x5C stays a backslash.
std::string sjisToUtf8(std::string_view sjis);

// Converts UTF-8 to Shift-JIS. Characters without a Shift-JIS form become
// '?'; *lossless (when given) tells whether every character converted.
std::string utf8ToSjis(std::string_view utf8, bool* lossless = nullptr);

// A program's file name (Shift-JIS) as the host file name (bytes) it stands
// for: each character with one Unicode form that converts back to the same
// bytes becomes UTF-8; every other byte (invalid sequences, unassigned codes,
// the duplicate codes of characters that have two, the user-defined area)
// stays as itself, so two different program names never become one host name.
std::string sjisNameToHost(std::string_view sjis);

// A host file name as programs see it: UTF-8 characters with a Shift-JIS form
// become it, every other byte stays as itself. Undoes sjisNameToHost exactly:
// hostNameToSjis(sjisNameToHost(n)) == n for every n.
std::string hostNameToSjis(std::string_view host);

// True when `byte` starts a double-byte Shift-JIS character.
constexpr bool isSjisLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace platform
