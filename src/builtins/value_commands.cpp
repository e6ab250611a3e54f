#include "builtins/value_commands.h"

#include <cmath>
#include <string>

#include "builtins/command_results.h"
#include "builtins/math_functions.h"
#include "builtins/text_conversion.h"
#include "builtins/value_state.h"
#include "platform/os/host_clock.h"
#include "vm/error_codes.h"
#include "vm/program_image.h"
#include "vm/vm_context.h"

namespace builtins {

using platform::GuestAddr;
using vm::ErrorCode;
using vm::VmContext;

namespace {

constexpr uint32_t numberTextSize = 128;  // STR and STRF write into temporaries of this size

ValueState* valueState(VmContext& vm) { return vm.subsystem<builtins::ValueState>(); }
uint32_t floatResult(float f) { return VmContext::floatBits(f); }

}  // namespace

// STR: an integer as text in a radix (0 means 10).
uint32_t cmdStr(VmContext& vm)
{
    return tempHolding(vm, numberTextSize, formatInteger(vm.argInt(0), vm.argInt(1)));
}

// STRF: a float as text with six decimals.
uint32_t cmdStrF(VmContext& vm)
{
    return tempHolding(vm, numberTextSize, formatFloat(vm.argFloat(0)));
}

// RAND: one draw of the generator, 0..32767.
uint32_t cmdRand(VmContext& vm)
{
    ValueState* state = valueState(vm);
    return state == nullptr ? 0 : uint32_t(state->random.draw());
}

// RANDF: one draw scaled to 0.0..1.0, both ends included.
uint32_t cmdRandF(VmContext& vm)
{
    ValueState* state = valueState(vm);
    return floatResult(state == nullptr ? 0.0f : drawUnit(state->random));
}

// SYSTIME: milliseconds since the machine started. The host's counter has
// millisecond resolution already, so there is no timer period to set first.
uint32_t cmdSysTime(VmContext&)
{
    return platform::millisecondsSinceBoot();
}

// ABS: two's complement absolute value; the most negative integer stays as it is.
uint32_t cmdAbs(VmContext& vm)
{
    uint32_t v = vm.argWord(0);
    return int32_t(v) < 0 ? 0u - v : v;
}

// ABSF: a float's absolute value.
uint32_t cmdAbsF(VmContext& vm) { return floatResult(std::fabs(vm.argFloat(0))); }

// ASIN, ACOS, ATAN, ATAN2: angles in degrees.
uint32_t cmdAsin(VmContext& vm) { return floatResult(asinDegrees(vm.argFloat(0))); }
uint32_t cmdAcos(VmContext& vm) { return floatResult(acosDegrees(vm.argFloat(0))); }
uint32_t cmdAtan(VmContext& vm) { return floatResult(atanDegrees(vm.argFloat(0))); }
uint32_t cmdAtan2(VmContext& vm) { return floatResult(atan2Degrees(vm.argFloat(0), vm.argFloat(1))); }

// COS, SIN, TAN: of an angle in degrees.
uint32_t cmdCos(VmContext& vm) { return floatResult(cosDegrees(vm.argFloat(0))); }
uint32_t cmdSin(VmContext& vm) { return floatResult(sinDegrees(vm.argFloat(0))); }
uint32_t cmdTan(VmContext& vm) { return floatResult(tanDegrees(vm.argFloat(0))); }

// SGN, SGNF: -1, 0 or 1.
uint32_t cmdSgn(VmContext& vm) { return uint32_t(signOf(vm.argInt(0))); }
uint32_t cmdSgnF(VmContext& vm) { return uint32_t(signOf(vm.argFloat(0))); }

// POW, EXP, LOG, LOG10, SQRT: double precision on the widened arguments;
// outside their domains they give what the functions give, with no error.
uint32_t cmdPow(VmContext& vm)
{
    return floatResult(float(std::pow(double(vm.argFloat(0)), double(vm.argFloat(1)))));
}
uint32_t cmdExp(VmContext& vm) { return floatResult(float(std::exp(double(vm.argFloat(0))))); }
uint32_t cmdLog(VmContext& vm) { return floatResult(float(std::log(double(vm.argFloat(0))))); }
uint32_t cmdLog10(VmContext& vm) { return floatResult(float(std::log10(double(vm.argFloat(0))))); }
uint32_t cmdSqrt(VmContext& vm) { return floatResult(float(std::sqrt(double(vm.argFloat(0))))); }

// GETDATE: one field of the present date and time, local when the second
// argument is not 0, else UTC.
uint32_t cmdGetDate(VmContext& vm)
{
    return uint32_t(dateField(platform::calendarNow(vm.argInt(1) != 0), vm.argInt(0)));
}

// LENG: byte length of a text; values of 100 or less are no string.
uint32_t cmdLeng(VmContext& vm)
{
    if (vm.argWord(0) <= 100)
        return 0;
    return uint32_t(vm.argText(0).size());
}

// MID: a substring by byte position and count. Values below 100 are no
// string, and no result ends the program.
uint32_t cmdMid(VmContext& vm)
{
    if (vm.argWord(0) < 100)
        return 0;
    // Copied first: the text may itself be a temporary that the next one reuses.
    std::string text(vm.argText(0));
    GuestAddr temp = vm.makeTemp(uint32_t(text.size()) + 1);
    if (temp == 0)
        return 0;
    std::string_view part = midText(text, vm.argInt(1), vm.argInt(2));
    uint8_t* out = vm.memory().hostPointer(temp + vm::stringTextOffset, uint32_t(part.size()) + 1);
    if (!part.empty())
        std::memcpy(out, part.data(), part.size());
    out[part.size()] = 0;
    return temp;
}

// MAX: the first argument if it is greater, else the second.
uint32_t cmdMax(VmContext& vm) { return vm.argInt(0) > vm.argInt(1) ? vm.argWord(0) : vm.argWord(1); }

// MAXF: the second argument if it is greater or equal, else the first.
uint32_t cmdMaxF(VmContext& vm) { return floatResult(maxOf(vm.argFloat(0), vm.argFloat(1))); }

// MIN: the first argument if it is less, else the second.
uint32_t cmdMin(VmContext& vm) { return vm.argInt(0) < vm.argInt(1) ? vm.argWord(0) : vm.argWord(1); }

// MINF: the second argument if it is less or equal, else the first.
uint32_t cmdMinF(VmContext& vm) { return floatResult(minOf(vm.argFloat(0), vm.argFloat(1))); }

// ATOI: the integer a text starts with; no string gives 0.
uint32_t cmdAtoi(VmContext& vm) { return uint32_t(parseInteger(vm.argText(0))); }

// ATOF: the number a text starts with, as single precision; no string gives 0.
uint32_t cmdAtof(VmContext& vm) { return floatResult(float(parseFloat(vm.argText(0)))); }

// CHR: a one-byte text of a code 0..255 (0 gives ""); other codes end the program.
uint32_t cmdChr(VmContext& vm)
{
    int32_t code = vm.argInt(0);
    if (code < 0 || code > 255) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    char byte = char(code);
    return tempHolding(vm, 1, std::string_view(&byte, code == 0 ? 0 : 1));
}

// ASC: the first byte of a text, 0..255; no text reports and gives 0, and
// the program goes on.
uint32_t cmdAsc(VmContext& vm)
{
    std::string_view text = vm.argText(0);
    if (text.empty()) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return uint8_t(text[0]);
}

// REDIM: a zero-filled block of n 32-bit elements; its guest address is the
// array compiled code indexes. No memory gives 0, which ends the program
// without a message. Counts whose size does not fit 32 bits fail the same way
// rather than wrap around to a smaller block.
uint32_t cmdRedim(VmContext& vm)
{
    ValueState* state = valueState(vm);
    int32_t count = vm.argInt(0);
    uint64_t bytes = uint64_t(count) * 4u;
    if (state == nullptr || count < 0 || bytes > UINT32_MAX)
        return 0;
    GuestAddr block = vm.memory().allocateZeroed(uint32_t(bytes));
    if (block != 0)
        state->arrays.insert(block);
    return block;
}

// REDIMFREE: frees an array REDIM made; 0, and any other value, do nothing.
uint32_t cmdRedimFree(VmContext& vm)
{
    ValueState* state = valueState(vm);
    GuestAddr block = vm.argWord(0);
    if (state != nullptr && block != 0 && state->arrays.erase(block) == 1)
        vm.memory().release(block);
    return 0;
}

// RANDSET: seeds the generator; 0 seeds with the calendar time in seconds.
uint32_t cmdRandSet(VmContext& vm)
{
    ValueState* state = valueState(vm);
    if (state != nullptr)
        state->random.state = vm.argWord(0) != 0 ? vm.argWord(0) : uint32_t(platform::calendarSeconds());
    return 0;
}

// LSET: a text of exactly `width` bytes, left-aligned, padded with blanks or
// cut. A negative width gives "" (there is no field to fill). When the
// temporary cannot be had the variable becomes empty and the program goes on.
uint32_t cmdLSet(VmContext& vm)
{
    uint32_t width = vm.argInt(1) < 0 ? 0u : uint32_t(vm.argInt(1));
    std::string text(vm.argText(0));
    GuestAddr temp = vm.makeTemp(width);
    if (temp == 0)
        return 0;
    uint8_t* out = vm.memory().hostPointer(temp + vm::stringTextOffset, width + 1);
    fillFixedWidth(reinterpret_cast<char*>(out), width, text);
    return temp;
}

namespace {
constexpr vm::CommandBinder bind{vm::CommandFamily::Values};
constexpr vm::CommandBinding bindings[] = {
    bind("STR", cmdStr), bind("STRF", cmdStrF), bind("RAND", cmdRand), bind("RANDF", cmdRandF),
    bind("SYSTIME", cmdSysTime), bind("ABS", cmdAbs), bind("ABSF", cmdAbsF), bind("ASIN", cmdAsin),
    bind("ACOS", cmdAcos), bind("ATAN", cmdAtan), bind("ATAN2", cmdAtan2), bind("COS", cmdCos), bind("SIN", cmdSin),
    bind("TAN", cmdTan), bind("SGN", cmdSgn), bind("SGNF", cmdSgnF), bind("POW", cmdPow), bind("EXP", cmdExp),
    bind("LOG", cmdLog), bind("LOG10", cmdLog10), bind("SQRT", cmdSqrt), bind("GETDATE", cmdGetDate),
    bind("LENG", cmdLeng), bind("MID", cmdMid), bind("MAX", cmdMax), bind("MAXF", cmdMaxF), bind("MIN", cmdMin),
    bind("MINF", cmdMinF), bind("ATOI", cmdAtoi), bind("ATOF", cmdAtof), bind("CHR", cmdChr), bind("ASC", cmdAsc),
    bind("REDIM", cmdRedim), bind("REDIMFREE", cmdRedimFree), bind("RANDSET", cmdRandSet), bind("LSET", cmdLSet),
};
static_assert(vm::eachCommandOnce(bindings));
}  // namespace

std::span<const vm::CommandBinding> valueCommands() { return bindings; }

}  // namespace builtins
