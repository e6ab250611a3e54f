/*
 * Converts numbers to text and text to numbers, and cuts or pads byte strings. The functions share
 * no state and do not call one another; each works from its arguments, with small helpers for
 * white space, digits and non-finite values. Unusable arguments give an empty string, and a text
 * without digits gives zero, so callers get no separate error signal. The two parsers read the
 * longest prefix that fits, ignore what follows it and do not report where they stopped.
 */
#include "builtins/text_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace builtins {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The forms the classic run-time printed for values "%f" cannot show.
std::string formatNonFinite(double value)
{
    if (std::isinf(value))
        return value < 0 ? "-1.#INF00" : "1.#INF00";
    // The bits are compared because a not-a-number is unequal even to itself. Widening a float
    // keeps its sign and payload, so the float default 0xFFC00000 arrives here as the pattern
    // tested below.
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // The processor's default not-a-number (sign set, no payload) is "indefinite".
    if (bits == 0xFFF8000000000000ull)
        return "-1.#IND00";
    return std::signbit(value) ? "-1.#QNAN0" : "1.#QNAN0";
}

}  // namespace

std::string formatInteger(int32_t value, int32_t radix)
{
    if (radix == 0)
        radix = 10;
    if (radix < 2 || radix > 36)
        return {};
    // Radix 2 needs the most digits, 32 for a 32-bit value. Digits are stored lowest first and
    // read back in reverse.
    char digits[33];
    int n = 0;
    bool negative = radix == 10 && value < 0;
    // Negating as unsigned stays defined for the lowest value: -2147483648 becomes 2147483648. In
    // other radixes the bits count as unsigned, so -1 in radix 16 gives "ffffffff".
    uint32_t rest = negative ? 0u - uint32_t(value) : uint32_t(value);
    do {
        uint32_t d = rest % uint32_t(radix);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        rest /= uint32_t(radix);
    } while (rest != 0);
    std::string out = negative ? "-" : "";
    while (n > 0)
        out += digits[--n];
    return out;
}

std::string formatFloat(float value)
{
    double widened = value;
    if (!std::isfinite(widened))
        return formatNonFinite(widened);
    char text[64];  // the largest float needs 39 digits, a sign, a point and six decimals
    int length = std::snprintf(text, sizeof text, "%f", widened);
    return std::string(text, size_t(length > 0 ? length : 0));
}

std::string_view midText(std::string_view text, int32_t start, int32_t count)
{
    int64_t n = int64_t(text.size());
    if (start <= 0 || count <= 0 || n <= 0 || start > n)
        return {};
    // The sum is done in 64 bits so a huge count cannot overflow. With 5 bytes, start 4 and count
    // 10, the end would be 13, so 5 - 4 + 1 = 2 bytes are taken.
    int64_t take = count;
    if (int64_t(start) + count - 1 > n)
        take = n - start + 1;
    return text.substr(size_t(start - 1), size_t(take));
}

void fillFixedWidth(char* out, uint32_t width, std::string_view text)
{
    // The blanks go in first, so `text` must not point into `out`.
    std::memset(out, ' ', width);
    if (!text.empty())
        std::memcpy(out, text.data(), std::min<size_t>(text.size(), width));
    out[width] = 0;
}

int32_t parseInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Unsigned arithmetic makes the wrap-around well defined: "4294967297" gives 1.
    uint32_t total = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        total = total * 10u + uint32_t(text[i] - '0');
    return int32_t(negative ? 0u - total : total);
}

double parseFloat(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Collect the number in the one form the converter is given: digits, a
    // point, digits, and an exponent only when digits follow its letter.
    std::string number;
    int64_t leadingPlaces = 0;  // decimal places of the first nonzero digit, for out-of-range results
    bool seenNonzero = false, seenPoint = false, anyDigit = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (c != '0' && !seenNonzero)
                seenNonzero = true;
            if (seenNonzero && !seenPoint)
                ++leadingPlaces;
            if (!seenNonzero && seenPoint)
                --leadingPlaces;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
        number += c;
    }
    if (!anyDigit)
        return 0.0;
    int64_t exponent = 0;
    // A letter without digits after it is left out, so "12e+" reads as 12.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            negativeExponent = text[j++] == '-';
        if (j < text.size() && isDigit(text[j])) {
            // The cap keeps a long run of exponent digits from overflowing.
            for (; j < text.size() && isDigit(text[j]); ++j)
                exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), 1000000000);
            if (negativeExponent)
                exponent = -exponent;
            number += 'e' + std::to_string(exponent);
        }
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The converter reports too large and too small alike, so the magnitude decides: "1e400" gives
    // 1 + 400 > 0, an infinity, while "0.001e-400" gives -2 - 400, zero.
    if (error == std::errc::result_out_of_range)
        value = seenNonzero && leadingPlaces + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

}  // namespace builtins
