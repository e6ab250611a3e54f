/*
 * Computes the value commands' mathematics under fixed rounding and tie rules. Sine, cosine and
 * tangent stay in long double and round once at the end, whereas the inverse functions round to
 * float both before and after the conversion to degrees, so moving a cast can change the last bits
 * of a result.
 */
#include "builtins/math_functions.h"

#include <cmath>

namespace builtins {

namespace {

long double radiansOf(float degrees) { return (long double)degrees * piShort / 180.0L; }

// The radians are stored as single precision before the conversion, and the
// conversion runs in double precision as the rest of the arithmetic does.
float degreesOf(double radians)
{
    float stored = float(radians);
    return float(double(stored) * 180.0 / double(piShort));
}

}  // namespace

float sinDegrees(float degrees) { return float(std::sin(radiansOf(degrees))); }
float cosDegrees(float degrees) { return float(std::cos(radiansOf(degrees))); }
float tanDegrees(float degrees) { return float(std::tan(radiansOf(degrees))); }

float asinDegrees(float value) { return degreesOf(std::asin(double(value))); }
float acosDegrees(float value) { return degreesOf(std::acos(double(value))); }
float atanDegrees(float value) { return degreesOf(std::atan(double(value))); }
float atan2Degrees(float y, float x) { return degreesOf(std::atan2(double(y), double(x))); }

int32_t signOf(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }
// Not-a-number fails both comparisons and so ends at 0.
int32_t signOf(float value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// On a tie b is returned, which shows with signed zeros: maxOf(0.0, -0.0) is -0.0.
float maxOf(float a, float b) { return b >= a ? b : a; }
float minOf(float a, float b) { return b <= a ? b : a; }

// Advances the shared generator by one step. From the starting state 1 the new state is 2745024,
// the draw is 41 and the result about 0.00125.
float drawUnit(RandomGenerator& random) { return float(double(random.draw()) / 32767.0); }

int32_t dateField(const platform::CalendarTime& time, int32_t item)
{
    switch (item) {
    case 0: return time.year;
    case 1: return time.month;
    case 2: return time.dayOfWeek;
    case 3: return time.day;
    case 4: return time.hour;
    case 5: return time.minute;
    case 6: return time.second;
    case 7: return time.millisecond;
    default: return 0;
    }
}

}  // namespace builtins
