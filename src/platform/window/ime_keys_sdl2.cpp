/*
 * Describes a pressed or released key to an input method as an X keysym and modifier bits. The
 * keysym is looked up by the key's place, then by its toolkit code, and last taken from its
 * character; it stays 0 when none fits. The window asks for this when it routes a key, and again
 * when it types a key the input method passed over.
 */
#include <SDL2/SDL.h>

#include "platform/window/window_sdl2.h"

namespace platform {

namespace {

struct KeysymRow {
    SDL_Keycode key;
    uint32_t keysym;
};

// Keys whose toolkit code is not their X keysym.
constexpr KeysymRow keysymRows[] = {
    {SDLK_RETURN, 0xFF0D},    {SDLK_KP_ENTER, 0xFF8D}, {SDLK_BACKSPACE, 0xFF08}, {SDLK_TAB, 0xFF09},
    {SDLK_ESCAPE, 0xFF1B},    {SDLK_DELETE, 0xFFFF},   {SDLK_INSERT, 0xFF63},    {SDLK_HOME, 0xFF50},
    {SDLK_END, 0xFF57},       {SDLK_PAGEUP, 0xFF55},   {SDLK_PAGEDOWN, 0xFF56},  {SDLK_LEFT, 0xFF51},
    {SDLK_UP, 0xFF52},        {SDLK_RIGHT, 0xFF53},    {SDLK_DOWN, 0xFF54},      {SDLK_LSHIFT, 0xFFE1},
    {SDLK_RSHIFT, 0xFFE2},    {SDLK_LCTRL, 0xFFE3},    {SDLK_RCTRL, 0xFFE4},     {SDLK_LALT, 0xFFE9},
    {SDLK_RALT, 0xFFEA},      {SDLK_CAPSLOCK, 0xFFE5}, {SDLK_F1, 0xFFBE},        {SDLK_F2, 0xFFBF},
    {SDLK_F3, 0xFFC0},        {SDLK_F4, 0xFFC1},       {SDLK_F5, 0xFFC2},        {SDLK_F6, 0xFFC3},
    {SDLK_F7, 0xFFC4},        {SDLK_F8, 0xFFC5},       {SDLK_F9, 0xFFC6},        {SDLK_F10, 0xFFC7},
    {SDLK_F11, 0xFFC8},       {SDLK_F12, 0xFFC9},
};

// The Japanese keyboard's conversion keys, known to the toolkit by place only.
constexpr struct {
    SDL_Scancode scancode;
    uint32_t keysym;
} scancodeRows[] = {
    {SDL_SCANCODE_INTERNATIONAL4, 0xFF23},  // Henkan
    {SDL_SCANCODE_INTERNATIONAL5, 0xFF22},  // Muhenkan
    {SDL_SCANCODE_INTERNATIONAL2, 0xFF27},  // Hiragana_Katakana
    {SDL_SCANCODE_LANG5, 0xFF2A},           // Zenkaku_Hankaku
};

}  // namespace

ImeKey imeKeyFor(uint32_t scancode, bool released)
{
    ImeKey key;
    key.released = released;
    for (const auto& row : scancodeRows)
        if (uint32_t(row.scancode) == scancode)
            key.keysym = row.keysym;
    // The code follows the current keyboard layout; a match in the table below replaces one made
    // by place above.
    SDL_Keycode code = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
    for (const KeysymRow& row : keysymRows)
        if (row.key == code)
            key.keysym = row.keysym;
    // Printable keys: the toolkit's code is the character, as the keysym is.
    if (key.keysym == 0 && code >= 0x20 && code < 0x7F)
        key.keysym = uint32_t(code);
    // These are the modifiers held at the time of this call, not ones stored with the event.
    SDL_Keymod mod = SDL_GetModState();
    key.modifiers = ((mod & KMOD_SHIFT) ? 1u : 0u) | ((mod & KMOD_CAPS) ? 2u : 0u) | ((mod & KMOD_CTRL) ? 4u : 0u) |
                    ((mod & KMOD_ALT) ? 8u : 0u);
    // Letter codes come in lower case: with Shift, 'a' (0x61) becomes 'A' (0x41); with Ctrl alone
    // it stays 0x61.
    if ((key.modifiers & 1u) && key.keysym >= 'a' && key.keysym <= 'z')
        key.keysym -= 0x20;
    return key;
}

}  // namespace platform
