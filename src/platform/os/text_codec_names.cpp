// File names between programs and the host.
//
// Why no name is lost: sjisNameToHost writes a name as pieces, each ASCII, the
// UTF-8 of a character that converts both ways, or one byte >= 0x80 kept as
// itself. UTF-8 sequences are prefix-free and the two lookups are each other's
// inverse, so hostNameToSjis reads each converted piece back as its bytes, and
// a kept byte as itself unless it starts, with kept bytes after it, a
// well-formed sequence of a convertible character. Kept bytes are never A1..DF
// (half-width katakana always convert), so such a run needs a lead E0..F4 kept
// because its pair does not convert, then kept bytes 80..A0: they spell Hangul,
// private-use code points and the planes beyond the first, none of which has a
// form in the code page once the user-defined area (which would claim private
// use) keeps its bytes. The codec tests check every convertible character in
// every context instead of trusting this.
#include <vector>

#include "platform/os/text_codec.h"

namespace platform {

namespace {

constexpr uint16_t unknown = 0xFFFF;  // not looked up yet (U+FFFF is no character)

// What is known of the code page, filled on first use of each code: a full
// table costs tens of milliseconds of conversions, while a game's names use a
// few dozen characters. Per thread, as the converters under it are.
struct NameTables {
    // By Shift-JIS code (one byte, or lead << 8 | trail): the code point, 0
    // when the bytes are kept as they are.
    std::vector<uint16_t> toUnicode = std::vector<uint16_t>(0x10000, unknown);
    // By code point: the Shift-JIS code, 0 when there is none.
    std::vector<uint16_t> fromUnicode = std::vector<uint16_t>(0x10000, unknown);
};

NameTables& nameTables()
{
    thread_local NameTables tables;
    return tables;
}

std::string_view codeBytes(uint16_t code, char (&buffer)[2])
{
    buffer[0] = char(code >> 8);
    buffer[1] = char(code & 0xFF);
    return code > 0xFF ? std::string_view(buffer, 2) : std::string_view(buffer + 1, 1);
}

// The code point `code` converts to when that character converts back to the
// same bytes, else 0.
uint16_t lookUpCode(uint16_t code)
{
    uint16_t& known = nameTables().toUnicode[code];
    if (known != unknown)
        return known;
    known = 0;
    unsigned lead = code > 0xFF ? code >> 8 : 0, trail = code & 0xFF;
    bool shaped = lead == 0 ? trail >= 0x80 && !isSjisLeadByte(static_cast<unsigned char>(trail))
                            : isSjisLeadByte(static_cast<unsigned char>(lead)) && trail >= 0x40 && trail <= 0xFC &&
                                  trail != 0x7F;
    // The user-defined area (F0..F9) maps to private-use code points that mean
    // nothing on the host; kept as bytes, it also stays apart from the
    // private-use sequences that kept bytes of the duplicate codes can spell.
    if (!shaped || (lead >= 0xF0 && lead <= 0xF9))
        return 0;
    char buffer[2];
    std::string_view bytes = codeBytes(code, buffer);
    std::string utf8 = sjisToUtf8(bytes);
    size_t at = 0;
    std::optional<uint32_t> cp = readUtf8(utf8, at);
    if (!cp || at != utf8.size() || *cp < 0x80 || *cp > 0xFFFF || *cp == 0xFFFD)
        return 0;
    // A character with two codes (the NEC and IBM rows) converts only from the
    // one it converts back to; the other keeps its bytes.
    bool lossless = false;
    if (utf8ToSjis(utf8, &lossless) != bytes || !lossless)
        return 0;
    known = uint16_t(*cp);
    nameTables().fromUnicode[*cp] = code;
    return known;
}

// The Shift-JIS code of code point `cp` (below 0x10000) when it converts both
// ways, else 0.
uint16_t lookUpCodePoint(uint32_t cp)
{
    uint16_t& known = nameTables().fromUnicode[cp];
    if (known != unknown)
        return known;
    known = 0;
    std::string utf8;
    appendUtf8(cp, utf8);
    bool lossless = false;
    std::string bytes = utf8ToSjis(utf8, &lossless);
    if (!lossless || bytes.empty() || bytes.size() > 2)
        return 0;
    uint16_t code = bytes.size() == 1 ? static_cast<unsigned char>(bytes[0])
                                      : uint16_t(static_cast<unsigned char>(bytes[0]) << 8 |
                                                 static_cast<unsigned char>(bytes[1]));
    // The code stands for cp only when it converts back to it.
    known = lookUpCode(code) == cp ? code : 0;
    return known;
}

bool isAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

}  // namespace

std::optional<uint32_t> readUtf8(std::string_view s, size_t& i)
{
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    size_t extra = 0;
    uint32_t cp = 0, least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, cp = b & 0x1Fu, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, cp = b & 0x0Fu, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, cp = b & 0x07u, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - i <= extra)
        return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    i += extra + 1;
    return cp;
}

void appendUtf8(uint32_t cp, std::string& out)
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

std::string sjisNameToHost(std::string_view sjis)
{
    if (isAscii(sjis))
        return std::string(sjis);
    std::string out;
    out.reserve(sjis.size() + sjis.size() / 2);
    for (size_t i = 0; i < sjis.size();) {
        unsigned char b = static_cast<unsigned char>(sjis[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        uint16_t cp = lookUpCode(b);
        size_t used = 1;
        if (cp == 0 && i + 1 < sjis.size()) {
            cp = lookUpCode(uint16_t(b << 8 | static_cast<unsigned char>(sjis[i + 1])));
            used = 2;
        }
        if (cp == 0) {
            out += char(b);  // no character of its own: the byte is the name
            ++i;
            continue;
        }
        appendUtf8(cp, out);
        i += used;
    }
    return out;
}

std::string hostNameToSjis(std::string_view host)
{
    if (isAscii(host))
        return std::string(host);
    std::string out;
    out.reserve(host.size());
    for (size_t i = 0; i < host.size();) {
        size_t next = i;
        std::optional<uint32_t> cp = readUtf8(host, next);
        uint16_t code = cp && *cp < 0x80 ? uint16_t(*cp) : cp && *cp <= 0xFFFF ? lookUpCodePoint(*cp) : 0;
        if (code == 0) {
            out += host[i++];  // not a character programs can name: the byte itself
            continue;
        }
        if (code > 0xFF)
            out += char(code >> 8);
        out += char(code & 0xFF);
        i = next;
    }
    return out;
}

}  // namespace platform
