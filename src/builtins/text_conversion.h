// Numbers to text and back, substrings and fixed-width fields, as the value
// commands give them to programs. Texts are Shift-JIS bytes; positions and
// lengths count bytes, so a double-byte character can be cut in half.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace builtins {

// STR: `value` in `radix` (0 means 10): signed with a leading "-" in radix
// 10, unsigned 32-bit in every other radix, lower-case digits above 9. A radix
// outside 2..36 gives "" (there is no conversion for it to follow).
std::string formatInteger(int32_t value, int32_t radix);

// STRF: the float widened to double in "%f" form (six decimals, no exponent).
// Infinities and not-a-numbers keep the forms programs have always received:
// "1.#INF00", "-1.#INF00", "-1.#IND00" (the default not-a-number), "1.#QNAN0".
std::string formatFloat(float value);

// MID: `count` bytes from byte `start` (1-based), cut at the end of the text;
// "" when start <= 0, count <= 0, the text is empty or start is past its end.
std::string_view midText(std::string_view text, int32_t start, int32_t count);

// LSET: writes exactly `width` bytes to `out` (which has room for width + 1):
// the text left-aligned, padded with blanks or cut after `width` bytes, then
// a terminating zero.
void fillFixedWidth(char* out, uint32_t width, std::string_view text);

// ATOI: leading white space, an optional sign, decimal digits up to the first
// other byte; "" and texts without digits give 0. Digits beyond the 32-bit
// range wrap around, as the classic run-time's conversion did.
int32_t parseInteger(std::string_view text);

// ATOF: leading white space, an optional sign, digits with an optional
// decimal point and an optional exponent (e or E); no digits give 0. Too
// large gives an infinity, too small 0. Hexadecimal forms, "inf" and "nan"
// are not numbers here, as they were not for the classic run-time.
double parseFloat(std::string_view text);

}  // namespace builtins
