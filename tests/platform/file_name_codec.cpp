// Program names to host names and back: names the code page cannot convert
// keep their bytes, so different names never meet in one host file, and every
// name comes back from the host exactly as the program gave it.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/os/text_codec.h"
#include "platform/os/text_codec_utf8.h"

namespace {

using platform::hostNameToSjis;
using platform::sjisNameToHost;

// Bytes as hex, for messages about names that are not text.
std::string hex(const std::string& bytes)
{
    std::string out;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        out += buffer;
    }
    return out;
}

TEST(FileNameCodec, NamesTheCodePageCannotConvertStayApart)
{
    struct Case {
        const char* what;
        std::string first, second;
    };
    const Case cases[] = {
        {"invalid bytes, swapped", "\xFF\xFE.txt", "\xFE\xFF.txt"},
        {"lone lead bytes", "\x81", "\x82"},
        {"bytes that are no character", "\xA0\xA0", "\xFD\xFD"},
        {"unassigned pairs", "\x85\x40", "\x86\x40"},
        {"a lead byte before a separator", "\xEB\\x", "\xEC\\x"},
        {"one character, its NEC and IBM codes", "\x87\x54", "\xFA\x4A"},  // Roman numeral one
        {"user-defined characters", "\xF0\x40", "\xF0\x41"},
        // Kept bytes that spell well-formed UTF-8 of characters without a Shift-JIS form.
        {"kept bytes spelling Hangul", "\xEB\x80\x80", "\xEC\x80\x80"},
        {"kept bytes spelling private use", "\xEE\x80\x80", "\xEF\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string first = sjisNameToHost(c.first), second = sjisNameToHost(c.second);
        EXPECT_NE(first, second) << hex(first);
        EXPECT_EQ(hostNameToSjis(first), c.first) << hex(first);
        EXPECT_EQ(hostNameToSjis(second), c.second) << hex(second);
    }
    // Of a character's two codes, the one it converts back to is the readable one.
    EXPECT_TRUE(sjisNameToHost("\x87\x54") == "Ⅰ" || sjisNameToHost("\xFA\x4A") == "Ⅰ");
}

TEST(FileNameCodec, ConvertibleNamesBecomeUtf8)
{
    struct Case {
        std::string sjis;
        const char* host;
    };
    const Case cases[] = {
        {"DATA\\save.dat", "DATA\\save.dat"},
        {"\x95\x5C\x8E\xA6.txt", "表示.txt"},  // 表's second byte is a backslash
        {"\xB1\xB2", "ｱｲ"},
        {"\x82\x60\x82\x81", "Ａａ"},
        {"\x83\xBF\x84\x40", "αА"},
        {"\x81\x40", "\u3000"},  // the ideographic space, whose UTF-8 is all high bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(sjisNameToHost(c.sjis), c.host);
        EXPECT_EQ(hostNameToSjis(c.host), c.sjis);
    }
}

TEST(FileNameCodec, EveryNameComesBackAsItWasGiven)
{
    // Every character that converts, then every byte that could follow it:
    // the only way a kept byte could be misread is as the start of one of
    // these, so this covers what random names would find by luck.
    std::vector<std::string> convertible;
    for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string utf8;
        platform::appendUtf8(cp, utf8);
        if (hostNameToSjis(utf8) != utf8)
            convertible.push_back(utf8);
    }
    EXPECT_GT(convertible.size(), 7000u);
    int failures = 0;
    for (const std::string& c : convertible)
        for (int next = -1; next < 256 && failures < 5; ++next) {
            std::string name = next < 0 ? c : c + char(next);
            std::string back = hostNameToSjis(sjisNameToHost(name));
            if (back != name) {
                ADD_FAILURE() << hex(name) << "came back as " << hex(back);
                ++failures;
            }
        }

    std::mt19937 random(20240611);
    for (int i = 0; i < 200000 && failures < 5; ++i) {
        std::string name(random() % 12, '\0');
        for (char& b : name)
            b = char(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
        std::string back = hostNameToSjis(sjisNameToHost(name));
        if (back != name) {
            ADD_FAILURE() << hex(name) << "came back as " << hex(back);
            ++failures;
        }
    }
}

TEST(FileNameCodec, HostNamesOutsideTheCodePageComeBackAsTheirBytes)
{
    const std::string names[] = {
        "caf\xE9.txt",     // Latin-1
        "\xFF\xFE",        // no UTF-8 at all
        "\xC3(",           // a sequence cut short
        "\xC0\xAF",        // an overlong slash
        "\xED\xA0\x80",    // a surrogate
        "\xE6\x97",        // a character cut off at the end
        "한국.txt",        // well-formed, without a Shift-JIS form
        "caf\xC3\xA9",     // é, the same
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(hex(name));
        EXPECT_EQ(hostNameToSjis(name), name);
    }
}

}  // namespace
