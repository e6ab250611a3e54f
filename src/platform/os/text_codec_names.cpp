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
#include "platform/os/text_codec_utf8.h"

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
    if (utf8.empty())
        return 0;
    Utf8Char cp = decodeUtf8Char(utf8, 0);
    if (!cp.wellFormed || cp.length != utf8.size() || cp.codePoint < 0x80 || cp.codePoint > 0xFFFF ||
        cp.codePoint == utf8Replacement)
        return 0;
    // A character with two codes (the NEC and IBM rows) converts only from the
    // one it converts back to; the other keeps its bytes.
    bool lossless = false;
    if (utf8ToSjis(utf8, &lossless) != bytes || !lossless)
        return 0;
    known = uint16_t(cp.codePoint);
    nameTables().fromUnicode[cp.codePoint] = code;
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
        Utf8Char cp = decodeUtf8Char(host, i);
        uint16_t code = !cp.wellFormed            ? 0
                        : cp.codePoint < 0x80     ? uint16_t(cp.codePoint)
                        : cp.codePoint <= 0xFFFF ? lookUpCodePoint(cp.codePoint)
                                                  : 0;
        if (code == 0) {
            out += host[i++];  // not a character programs can name: the byte itself
            continue;
        }
        if (code > 0xFF)
            out += char(code >> 8);
        out += char(code & 0xFF);
        i += cp.length;
    }
    return out;
}

}  // namespace platform
