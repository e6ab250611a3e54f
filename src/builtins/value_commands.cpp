#include "builtins/value_commands.h"

#include "runtime/vm_context.h"

namespace builtins {

namespace {

// The C runtime's integer-to-text conversion: signed in radix 10, unsigned
// 32-bit in every other radix, lower-case digits. Radixes outside 2..36 give "".
int formatInteger(int32_t value, int radix, char* out)
{
    if (radix < 2 || radix > 36) {
        out[0] = 0;
        return 0;
    }
    char digits[40];
    int n = 0;
    bool negative = radix == 10 && value < 0;
    uint32_t rest = negative ? 0u - uint32_t(value) : uint32_t(value);
    do {
        uint32_t d = rest % uint32_t(radix);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        rest /= uint32_t(radix);
    } while (rest != 0);
    int length = 0;
    if (negative)
        out[length++] = '-';
    while (n > 0)
        out[length++] = digits[--n];
    out[length] = 0;
    return length;
}

}  // namespace

// STR: an integer as text in a radix (0 means 10).
uint32_t cmdStr(runtime::VmContext& vm)
{
    platform::GuestAddr temp = vm.makeTemp(128);
    if (temp == 0)
        return 0;
    int radix = vm.argInt(1) == 0 ? 10 : vm.argInt(1);
    char* text = reinterpret_cast<char*>(vm.memory().hostPointer(temp + 16, 128));
    formatInteger(vm.argInt(0), radix, text);
    return temp;
}

// ABS: two's complement absolute value; the most negative integer stays as it is.
uint32_t cmdAbs(runtime::VmContext& vm)
{
    uint32_t v = vm.argWord(0);
    return int32_t(v) < 0 ? 0u - v : v;
}

// MAX: the first argument if it is greater, else the second.
uint32_t cmdMax(runtime::VmContext& vm)
{
    return vm.argInt(0) > vm.argInt(1) ? vm.argWord(0) : vm.argWord(1);
}

// MIN: the first argument if it is less, else the second.
uint32_t cmdMin(runtime::VmContext& vm)
{
    return vm.argInt(0) < vm.argInt(1) ? vm.argWord(0) : vm.argWord(1);
}

// LENG: byte length of a text; values of 100 or less are no string.
uint32_t cmdLeng(runtime::VmContext& vm)
{
    if (vm.argWord(0) <= 100)
        return 0;
    return uint32_t(vm.argText(0).size());
}

namespace {
const runtime::CommandBinding bindings[] = {
    {114, cmdStr},
    {121, cmdAbs},
    {138, cmdLeng},
    {140, cmdMax},
    {142, cmdMin},
};
}  // namespace

std::span<const runtime::CommandBinding> valueCommands() { return bindings; }

}  // namespace builtins
