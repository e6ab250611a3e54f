#include <cstddef>

#include "platform/window/window.h"

namespace platform {

namespace {

// USB keyboard usage code -> Windows virtual-key code. Keys Windows reports
// by a generic code (both Shift keys as VK_SHIFT, both Enter keys as
// VK_RETURN) map to that code, as its key messages do.
struct KeyRow {
    uint16_t usage;
    uint8_t virtualKey;
};

constexpr KeyRow keyRows[] = {
    {40, 0x0D},   // Return
    {41, 0x1B},   // Escape
    {42, 0x08},   // Backspace
    {43, 0x09},   // Tab
    {44, 0x20},   // Space
    {45, 0xBD},   // - (OEM minus)
    {46, 0xBB},   // = (OEM plus); ^ on Japanese boards
    {47, 0xDB},   // [ ; @ on Japanese boards
    {48, 0xDD},   // ]
    {49, 0xDC},   // backslash
    {50, 0xDC},   // non-US # (reported as the backslash key)
    {51, 0xBA},   // ;
    {52, 0xDE},   // '
    {53, 0xC0},   // ` ; 半角/全角 on Japanese boards
    {54, 0xBC},   // ,
    {55, 0xBE},   // .
    {56, 0xBF},   // /
    {57, 0x14},   // Caps Lock
    {70, 0x2C},   // Print Screen
    {71, 0x91},   // Scroll Lock
    {72, 0x13},   // Pause
    {73, 0x2D},   // Insert
    {74, 0x24},   // Home
    {75, 0x21},   // Page Up
    {76, 0x2E},   // Delete
    {77, 0x23},   // End
    {78, 0x22},   // Page Down
    {79, 0x27},   // Right
    {80, 0x25},   // Left
    {81, 0x28},   // Down
    {82, 0x26},   // Up
    {83, 0x90},   // Num Lock
    {84, 0x6F},   // keypad /
    {85, 0x6A},   // keypad *
    {86, 0x6D},   // keypad -
    {87, 0x6B},   // keypad +
    {88, 0x0D},   // keypad Enter
    {98, 0x60},   // keypad 0
    {99, 0x6E},   // keypad .
    {100, 0xE2},  // non-US backslash (OEM 102)
    {101, 0x5D},  // Application (menu)
    {133, 0x6C},  // keypad , (separator)
    {135, 0xE2},  // ろ (international 1)
    {136, 0x15},  // カタカナ/ひらがな (international 2)
    {137, 0xDC},  // ¥ (international 3)
    {138, 0x1C},  // 変換 (international 4)
    {139, 0x1D},  // 無変換 (international 5)
    {144, 0x15},  // language 1
    {145, 0x19},  // language 2
    {224, 0x11},  // left Ctrl
    {225, 0x10},  // left Shift
    {226, 0x12},  // left Alt
    {227, 0x5B},  // left Windows
    {228, 0x11},  // right Ctrl
    {229, 0x10},  // right Shift
    {230, 0x12},  // right Alt
    {231, 0x5C},  // right Windows
};

}  // namespace

uint32_t virtualKeyForScancode(uint32_t usage)
{
    if (usage >= 4 && usage <= 29)  // A..Z
        return 0x41 + (usage - 4);
    if (usage >= 30 && usage <= 38)  // 1..9
        return 0x31 + (usage - 30);
    if (usage == 39)  // 0
        return 0x30;
    if (usage >= 58 && usage <= 69)  // F1..F12
        return 0x70 + (usage - 58);
    if (usage >= 104 && usage <= 115)  // F13..F24
        return 0x7C + (usage - 104);
    if (usage >= 89 && usage <= 97)  // keypad 1..9
        return 0x61 + (usage - 89);
    for (const KeyRow& row : keyRows)
        if (row.usage == usage)
            return row.virtualKey;
    return 0;
}

}  // namespace platform
