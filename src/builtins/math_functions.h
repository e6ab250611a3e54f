// The mathematics of the value commands: angles in degrees, signs, the
// comparison rules of MAXF and MINF, the random generator and date fields.
#pragma once

#include <cstdint>

#include "platform/os/host_clock.h"

namespace builtins {

// Degree conversion has always used this shortened value of pi, not the
// full double-precision one; results differ from an exact conversion in the
// last bits, and programs have been tuned against them.
constexpr long double piShort = 3.1415926535L;

// SIN, COS, TAN: the argument in degrees, converted and evaluated in extended precision.
float sinDegrees(float degrees);
float cosDegrees(float degrees);
float tanDegrees(float degrees);

// ASIN, ACOS, ATAN, ATAN2: the angle in radians is rounded to single precision
// before it is turned into degrees. ATAN2 takes y first; range -180..180.
float asinDegrees(float value);
float acosDegrees(float value);
float atanDegrees(float value);
float atan2Degrees(float y, float x);

// SGN and SGNF: -1, 0 or 1; not-a-number gives 0.
int32_t signOf(int32_t value);
int32_t signOf(float value);

// MAXF: b when b >= a, else a. MINF: b when b <= a, else a. So ties and
// not-a-numbers fall to a fixed side: MAXF(nan, 1) is nan, MAXF(1, nan) is 1.
float maxOf(float a, float b);
float minOf(float a, float b);

// The random generator programs have always had: one 32-bit state, 1 at
// start; each draw is state = state * 214013 + 2531011 and yields bits 16..30.
struct RandomGenerator {
    uint32_t state = 1;

    int32_t draw()
    {
        state = state * 214013u + 2531011u;
        return int32_t((state >> 16) & 0x7FFFu);
    }
};

// RANDF: one draw divided by 32767, so 0.0 and 1.0 are both possible.
float drawUnit(RandomGenerator& random);

// GETDATE: 0 year, 1 month, 2 day of the week (0 = Sunday), 3 day of the
// month, 4 hour, 5 minute, 6 second, 7 millisecond; any other item gives 0.
int32_t dateField(const platform::CalendarTime& time, int32_t item);

}  // namespace builtins
