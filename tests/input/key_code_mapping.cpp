// USB usage codes (as the window reports keys) to the key codes programs test
// with I@KEYBTN and read from I@KEYBTN2.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "input/key_codes.h"
#include "platform/window/window.h"

using input::keyCodeForScancode;

// Pairs that look alike must stay apart: Return is 0x1C and keypad Enter 0x9C, left Ctrl 0x1D and
// right Ctrl 0x9D, "/" 0x35 and keypad "/" 0xB5. In these pairs the second code is the first plus
// 0x80.
TEST(KeyCodeMapping, KeysMapToTheirScanCodes)
{
    struct KeyCase {
        const char* key;
        uint32_t usage;
        uint8_t code;
    };
    const KeyCase cases[] = {
        {"A", 4, 0x1E},          {"Q", 20, 0x10},          {"Z", 29, 0x2C},         {"M", 16, 0x32},
        {"1", 30, 0x02},         {"9", 38, 0x0A},          {"0", 39, 0x0B},         {"Return", 40, 0x1C},
        {"Escape", 41, 0x01},    {"Backspace", 42, 0x0E},  {"Tab", 43, 0x0F},       {"Space", 44, 0x39},
        {"-", 45, 0x0C},         {"= (^ on 106 keys)", 46, 0x0D}, {"[ (@)", 47, 0x1A}, {"]", 48, 0x1B},
        {"backslash", 49, 0x2B}, {";", 51, 0x27},          {"' (:)", 52, 0x28},     {"半角/全角 (grave)", 53, 0x29},
        {"/", 56, 0x35},         {"Caps Lock", 57, 0x3A},  {"F1", 58, 0x3B},        {"F10", 67, 0x44},
        {"F11", 68, 0x57},       {"F12", 69, 0x58},        {"F13", 104, 0x64},      {"F15", 106, 0x66},
        {"Print Screen", 70, 0xB7}, {"Scroll Lock", 71, 0x46}, {"Pause", 72, 0xC5},  {"Insert", 73, 0xD2},
        {"Home", 74, 0xC7},      {"Page Up", 75, 0xC9},    {"Delete", 76, 0xD3},    {"End", 77, 0xCF},
        {"Page Down", 78, 0xD1}, {"Right", 79, 0xCD},      {"Left", 80, 0xCB},      {"Down", 81, 0xD0},
        {"Up", 82, 0xC8},        {"Num Lock", 83, 0x45},   {"keypad /", 84, 0xB5},  {"keypad *", 85, 0x37},
        {"keypad -", 86, 0x4A},  {"keypad +", 87, 0x4E},   {"keypad Enter", 88, 0x9C}, {"keypad 1", 89, 0x4F},
        {"keypad 5", 93, 0x4C},  {"keypad 9", 97, 0x49},   {"keypad 0", 98, 0x52},  {"keypad .", 99, 0x53},
        {"102nd key", 100, 0x56}, {"Application", 101, 0xDD}, {"keypad =", 103, 0x8D}, {"keypad ,", 133, 0xB3},
        {"ろ", 135, 0x73},       {"カタカナ/ひらがな", 136, 0x70}, {"¥", 137, 0x7D},  {"変換", 138, 0x79},
        {"無変換", 139, 0x7B},   {"left Ctrl", 224, 0x1D}, {"left Shift", 225, 0x2A}, {"left Alt", 226, 0x38},
        {"left Windows", 227, 0xDB}, {"right Ctrl", 228, 0x9D}, {"right Shift", 229, 0x36}, {"right Alt", 230, 0xB8},
        {"right Windows", 231, 0xDC}, {"mute", 127, 0xA0}, {"volume up", 128, 0xB0}, {"volume down", 129, 0xAE},
        {"next track", 258, 0x99}, {"play/pause", 261, 0xA2}, {"media stop", 260, 0xA4}, {"sleep", 282, 0xDF},
    };
    for (const KeyCase& c : cases) {
        // Names the key in a failure message, which would otherwise show just two numbers.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(keyCodeForScancode(c.usage), c.code);
    }
}

// Zero is the answer for "no code", so callers can pass whatever the window reports. The values
// cover gaps between known keys, both sides of 256 and 512, and the largest 32-bit number, which
// must not be used as an index unchecked.
TEST(KeyCodeMapping, KeysWithoutACodeGiveZero)
{
    const uint32_t usages[] = {0, 1, 3, 107 /* F16 */, 115 /* F24 */, 144 /* language 1 */, 232, 255, 256, 511,
                               512, 100000, 0xFFFFFFFFu};
    for (uint32_t usage : usages) {
        SCOPED_TRACE(usage);
        EXPECT_EQ(keyCodeForScancode(usage), 0);
    }
}

// Every key also known by a virtual-key code has a key code, and no two keys
// share one except where they are the same key to the keyboard controller.
TEST(KeyCodeMapping, KeysWithAVirtualKeyHaveDistinctCodes)
{
    // These keys have a virtual key but no key code, so the non-zero check below passes over them.
    // F13 to F15 are not listed because they do have codes.
    const std::set<uint32_t> noCode = {107, 108, 109, 110, 111, 112, 113, 114, 115,  // F16..F24
                                       144, 145};                                   // language keys
    // Groups are compared as whole sets: 49 and 50 may share a code, but a third usage joining
    // them would fail the test.
    const std::set<std::set<uint32_t>> shared = {{49, 50}, {127, 262}, {264, 269}};
    // The mapping turned round: for each code, the usages that give it.
    std::map<uint8_t, std::set<uint32_t>> usagesByCode;
    for (uint32_t usage = 0; usage < 512; ++usage) {
        uint8_t code = keyCodeForScancode(usage);
        // Checks one direction only. A usage with a code but no virtual key passes here and still
        // takes part in the sharing check below.
        if (platform::virtualKeyForScancode(usage) != 0 && noCode.count(usage) == 0) {
            SCOPED_TRACE(usage);
            EXPECT_NE(code, 0);
        }
        // Zero is left out, otherwise the keys without a code would gather into one large group
        // and count as sharing.
        if (code != 0)
            usagesByCode[code].insert(usage);
    }
    for (const auto& [code, usages] : usagesByCode) {
        // Converted to int so that the trace prints a number; a uint8_t would print as a
        // character.
        SCOPED_TRACE(int(code));
        // A code with a single usage is distinct already; larger groups must be among the allowed
        // ones.
        if (usages.size() > 1) {
            EXPECT_TRUE(shared.count(usages) == 1);
        }
    }
}
