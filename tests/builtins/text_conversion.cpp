// Numbers to text and back, substrings and fixed-width fields.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "builtins/text_conversion.h"

using namespace builtins;

namespace {

// Copying the four bytes keeps the bit pattern, where a cast would convert the number instead. The
// tables can then name values no plain literal spells, such as a particular not-a-number.
// 0x3FC00000 has exponent field 127 and the top fraction bit set, so it comes back as 1.5.
float fromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

TEST(TextConversion, IntegersInEveryRadix)
{
    // Radix 0 gives the same text as radix 10, sign included. In other radices the 32 bits are
    // read as unsigned: -5 becomes 4294967291, which is 37777777773 in octal. Digits above 9 are
    // lowercase letters, and a radix outside the accepted ones yields an empty text, not an error.
    struct Case {
        int32_t value, radix;
        const char* text;
    };
    const Case cases[] = {
        {-255, 0, "-255"},          {-255, 10, "-255"},       {-255, 16, "ffffff01"},  // unsigned outside radix 10
        {255, 2, "11111111"},       {INT_MIN, 0, "-2147483648"}, {INT_MIN, 16, "80000000"},
        {-5, 8, "37777777773"},     {-1, 36, "1z141z3"},      {35, 36, "z"},
        {0, 0, "0"},                {INT_MAX, 10, "2147483647"},
        {5, 1, ""},                 {5, 37, ""},              {5, -10, ""},  // no such radix
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatInteger(c.value, c.radix), c.text) << c.value << " radix " << c.radix;
}

TEST(TextConversion, FloatsWithSixDecimalsAndTheClassicNonFiniteForms)
{
    // Cases are keyed by bits because the sign and payload choose the text: 0xFFC00000 is IND,
    // while clearing its sign or setting its lowest bit makes it QNAN.
    struct Case {
        uint32_t bits;
        const char* text;
    };
    const Case cases[] = {
        {0x3FC00000, "1.500000"},  // 1.5
        {0x3DCCCCCD, "0.100000"},  // 0.1f widens to 0.10000000149
        {0x80000000, "-0.000000"},
        {0x33D6BF95, "0.000000"},  // 1e-7
        {0x7F7FFFFF, "340282346638528859811704183484516925440.000000"},
        {0x7F800000, "1.#INF00"},
        {0xFF800000, "-1.#INF00"},
        {0xFFC00000, "-1.#IND00"},  // the processor's default not-a-number
        {0x7FC00000, "1.#QNAN0"},
        {0xFFC00001, "-1.#QNAN0"},
        {0x7F800001, "1.#QNAN0"},  // signalling: widening quiets it
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFloat(fromBits(c.bits)), c.text) << std::hex << c.bits;
}

TEST(TextConversion, MidCountsBytesAndClampsToTheEnd)
{
    // Positions start at 1, and a start below that gives an empty text; it is not moved up to the
    // first byte. From start 3 only 5 - 2 = 3 bytes remain, so INT_MAX is cut to 3. Adding start
    // and count in 32 bits would overflow there.
    struct Case {
        const char* text;
        int32_t start, count;
        const char* result;
    };
    const Case cases[] = {
        {"ABCDE", 2, 10, "BCDE"}, {"ABCDE", 6, 1, ""},      {"ABCDE", 0, 3, ""},       {"ABCDE", 1, 0, ""},
        {"ABCDE", 5, 1, "E"},     {"ABCDE", 1, 5, "ABCDE"}, {"ABCDE", -1, 3, ""},      {"ABCDE", 2, -1, ""},
        {"", 1, 1, ""},           {"ABCDE", 3, INT_MAX, "CDE"}, {"ABCDE", INT_MAX, INT_MAX, ""},
        {"ABCDE", INT_MIN, 5, ""},
        {"\x82\xA0\x82\xA2", 2, 2, "\xA0\x82"},  // two double-byte characters, cut through both
    };
    for (const Case& c : cases)
        EXPECT_EQ(midText(c.text, c.start, c.count), c.result) << c.text << " " << c.start << " " << c.count;
}

TEST(TextConversion, FixedWidthFieldsPadOrCut)
{
    struct Case {
        const char* text;
        uint32_t width;
        const char* result;
    };
    const Case cases[] = {
        {"ABCDE", 3, "ABC"}, {"AB", 4, "AB  "}, {"", 2, "  "}, {"ABC", 0, ""}, {"ABC", 3, "ABC"},
        {"\x82\xA0", 1, "\x82"},  // half of a double-byte character stays
    };
    for (const Case& c : cases) {
        // The field needs width + 1 bytes, the last for the closing zero. With '#' as filler, a
        // missing zero shows up as an extra '#' in the text compared below.
        std::string out(c.width + 1, '#');
        fillFixedWidth(out.data(), c.width, c.text);
        EXPECT_EQ(std::string(out.c_str()), c.result) << c.text << " " << c.width;
        EXPECT_EQ(out.size(), c.width + 1);  // nothing written past the zero
    }
}

TEST(TextConversion, IntegersFromText)
{
    // Leading whitespace and one sign are accepted, then digits up to the first other character.
    // Text without digits gives 0. Overflow keeps the low 32 bits: 4294967297 is 2^32 + 1 and
    // yields 1.
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"42", 42},           {"  -12abc", -12},          {"+7", 7},           {"\t\n\v\f\r 9", 9},
        {"abc", 0},           {"", 0},                    {"- 5", 0},          {"12 34", 12},
        {"-2147483648", INT_MIN}, {"2147483648", INT_MIN}, {"4294967297", 1},  // beyond 32 bits: wraps
        {"\x82\x4F" "5", 0},  // a double-byte character is not a digit
        {"0x1F", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
}

TEST(TextConversion, FloatsFromText)
{
    // An exponent counts only when it has digits, so "1e+" is 1. Too large a result becomes
    // infinity and too small a one becomes 0, even when the exponent itself exceeds any integer
    // type.
    struct Case {
        const char* text;
        double value;
    };
    const double inf = INFINITY;
    const Case cases[] = {
        {"1.5", 1.5},    {"  -2.5e2x", -250.0}, {".5", 0.5},     {"1.", 1.0},     {".", 0.0},
        {"1e", 1.0},     {"1e+", 1.0},          {"1e-2", 0.01},  {"7E1", 70.0},   {"+3", 3.0},
        {"", 0.0},       {"abc", 0.0},          {"inf", 0.0},    {"nan", 0.0},    {"0x10", 0.0},
        {"1e400", inf},  {"-1e400", -inf},      {"1e-400", 0.0}, {"0.000001e-399", 0.0},
        {"1e99999999999999999999", inf},        {"1.2.3", 1.2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFloat(c.text), c.value) << c.text;
    // -0.0 compares equal to 0.0, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(parseFloat("-0")));
    EXPECT_EQ(parseFloat(std::string(400, '9')), inf);
    EXPECT_EQ(float(parseFloat("3.4e39")), float(inf));  // fits a double, not a float
}
