// The one UTF-8 coder under file names, fonts and messages: which bytes are a
// character, how far a reader steps past bytes that are not, and encoding
// that reads back as it was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/text_codec_utf8.h"

namespace {

using platform::decodeUtf8Char;
using platform::Utf8Char;

TEST(Utf8Coding, DecodesWellFormedAndRefusesTheRestByteByByte)
{
    struct Case {
        const char* what;
        std::string_view bytes;
        char32_t codePoint;  // U+FFFD: refused
        size_t length;
    };
    const Case cases[] = {
        {"ASCII", "A", U'A', 1},
        {"NUL", std::string_view("\0", 1), 0, 1},
        {"two bytes, lowest", "\xC2\x80", 0x80, 2},
        {"three bytes", "\xE3\x81\x82", 0x3042, 3},
        {"four bytes, highest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"stray continuation", "\x80", 0xFFFD, 1},
        {"overlong two-byte (C0)", "\xC0\xAF", 0xFFFD, 1},
        {"overlong two-byte (C1)", "\xC1\x81", 0xFFFD, 1},
        {"overlong three-byte", "\xE0\x80\xAF", 0xFFFD, 1},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0xFFFD, 1},
        {"surrogate", "\xED\xA0\x80", 0xFFFD, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1},
        {"lead F5", "\xF5\x80\x80\x80", 0xFFFD, 1},
        {"cut at the end", "\xE3\x81", 0xFFFD, 1},
        {"ASCII where a continuation belongs", "\xE3" "A\x82", 0xFFFD, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Utf8Char got = decodeUtf8Char(c.bytes, 0);
        EXPECT_EQ(uint32_t(got.codePoint), uint32_t(c.codePoint));
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.wellFormed, c.codePoint != 0xFFFD);
    }
    // A reader stepping by `length` meets what follows a refused byte on its own.
    EXPECT_TRUE(platform::decodeUtf8("\xE3" "A\x80z") == U"\uFFFDA\uFFFDz");
}

TEST(Utf8Coding, EveryScalarValueReadsBackAsWritten)
{
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string bytes;
        platform::appendUtf8(cp, bytes);
        Utf8Char got = decodeUtf8Char(bytes, 0);
        ASSERT_TRUE(got.wellFormed && got.codePoint == cp && got.length == bytes.size()) << std::hex << uint32_t(cp);
    }
}

}  // namespace
