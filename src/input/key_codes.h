// Key codes as programs see them: one code per physical key, the PC
// keyboard's set-1 scan code, with 0x80 added for the keys sent after an E0
// prefix (the arrows, the right-hand modifiers, the editing block...).
#pragma once

#include <cstdint>

namespace input {

// The key code of the key the window reports by USB usage code (the
// toolkit's scancode, which numbers the media keys past 255); 0 for a key
// that has no code, such as F16 or an unknown usage.
uint8_t keyCodeForScancode(uint32_t usage);

}  // namespace input
