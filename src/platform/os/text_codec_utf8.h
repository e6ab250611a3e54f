// UTF-8, the host's text, one code point at a time. Every place that reads or
// writes UTF-8 by hand goes through these, so what counts as well-formed (no
// overlong forms, no surrogates, nothing above U+10FFFF) is decided once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr char32_t utf8Replacement = 0xFFFD;

// One character read from UTF-8 text.
struct Utf8Char {
    char32_t codePoint = utf8Replacement;  // U+FFFD when the bytes are not well-formed
    uint8_t length = 1;                    // bytes taken; 1 for a byte that starts no well-formed sequence
    bool wellFormed = false;
};

// True for the bytes 80..BF, which only ever continue a sequence.
constexpr bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length a sequence starting with `lead` announces by its high bits: 1 for
// ASCII and continuation bytes, else 2, 3 or 4 (F8..FF count as 4). Says
// nothing of whether the sequence is there or well-formed.
constexpr size_t utf8AnnouncedLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// The character at s[at] (at < s.size()). Bytes that start no well-formed
// sequence (a stray continuation, a cut or overlong sequence, a surrogate, a
// code point past U+10FFFF) give U+FFFD with length 1, so a caller that steps
// by `length` meets each following byte on its own.
constexpr Utf8Char decodeUtf8Char(std::string_view s, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    size_t extra = 0;
    char32_t cp = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        extra = 1, cp = lead & 0x1Fu, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        extra = 2, cp = lead & 0x0Fu, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        extra = 3, cp = lead & 0x07u, least = 0x10000;
    else
        return {};
    if (s.size() - at <= extra)
        return {};
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(s[at + k]);
        if (!isUtf8Continuation(next))
            return {};
        cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    return {cp, uint8_t(extra + 1), true};
}

// Appends `cp` (at most U+10FFFF, no surrogate) as UTF-8.
inline void appendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The code points of UTF-8 text; each byte that starts no well-formed
// sequence becomes one U+FFFD.
inline std::u32string decodeUtf8(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        Utf8Char c = decodeUtf8Char(utf8, i);
        out += c.codePoint;
        i += c.length;
    }
    return out;
}

}  // namespace platform
