// Degree trigonometry with the shortened pi, signs, the MAXF/MINF tie rules,
// the random generator and the date fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "builtins/math_functions.h"

using namespace builtins;

namespace {

uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

TEST(MathFunctions, DegreesUseTheShortenedPi)
{
    EXPECT_EQ(sinDegrees(90.0f), 1.0f);
    EXPECT_EQ(cosDegrees(0.0f), 1.0f);
    EXPECT_EQ(atan2Degrees(1.0f, -1.0f), 135.0f);
    EXPECT_EQ(atan2Degrees(0.0f, -1.0f), 180.0f);
    EXPECT_EQ(atan2Degrees(-1.0f, 0.0f), -90.0f);
    EXPECT_EQ(asinDegrees(1.0f), 90.0f);
    EXPECT_EQ(acosDegrees(-1.0f), 180.0f);
    EXPECT_EQ(atanDegrees(1.0f), 45.0f);
    // 180 degrees is 3.1415926535 radians, whose sine is 8.98e-11 and not the
    // 1.2e-16 of the full pi; the same holds for the cosine of 90.
    EXPECT_NEAR(sinDegrees(180.0f), 8.9793e-11f, 1e-14f);
    EXPECT_NEAR(cosDegrees(90.0f), 4.4897e-11f, 1e-14f);
    EXPECT_NEAR(tanDegrees(45.0f), 1.0f, 1e-6f);
    EXPECT_TRUE(std::isnan(asinDegrees(2.0f)));  // outside the domain: what the function gives
}

TEST(MathFunctions, SignsAndTieRules)
{
    const float nan = NAN;
    EXPECT_EQ(signOf(-7), -1);
    EXPECT_EQ(signOf(0), 0);
    EXPECT_EQ(signOf(INT32_MIN), -1);
    EXPECT_EQ(signOf(0.5f), 1);
    EXPECT_EQ(signOf(-0.0f), 0);
    EXPECT_EQ(signOf(nan), 0);

    struct Case {
        float a, b;
        uint32_t maxBits, minBits;
    };
    const Case cases[] = {
        {1.0f, 2.0f, bitsOf(2.0f), bitsOf(1.0f)},
        {0.0f, -0.0f, bitsOf(-0.0f), bitsOf(-0.0f)},  // equal: the second wins both ways
        {-0.0f, 0.0f, bitsOf(0.0f), bitsOf(0.0f)},
        {nan, 1.0f, bitsOf(nan), bitsOf(nan)},        // comparisons with nan fail: the first stays
        {1.0f, nan, bitsOf(1.0f), bitsOf(1.0f)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(maxOf(c.a, c.b)), c.maxBits) << c.a << " " << c.b;
        EXPECT_EQ(bitsOf(minOf(c.a, c.b)), c.minBits) << c.a << " " << c.b;
    }
}

TEST(MathFunctions, RandomSequenceFromStartAndReseeding)
{
    RandomGenerator random;
    const int32_t first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int32_t expected : first)
        EXPECT_EQ(random.draw(), expected);
    random.state = 1;
    EXPECT_EQ(random.draw(), 41);
}

TEST(MathFunctions, UnitDrawsReachExactlyOne)
{
    RandomGenerator random;
    uint32_t before = random.state;
    while (random.draw() != 32767)
        before = random.state;
    random.state = before;
    EXPECT_EQ(drawUnit(random), 1.0f);
    random.state = 1;
    EXPECT_EQ(drawUnit(random), float(41 / 32767.0));
}

TEST(MathFunctions, DateFieldsOfASunday)
{
    // 2024-06-02 13:45:30.250 UTC, a Sunday.
    platform::CalendarTime t = platform::calendarTimeAt(1717335930, 250, false);
    const int32_t expected[] = {2024, 6, 0, 2, 13, 45, 30, 250};
    for (int32_t item = 0; item < 8; ++item)
        EXPECT_EQ(dateField(t, item), expected[item]) << "item " << item;
    EXPECT_EQ(dateField(t, 8), 0);
    EXPECT_EQ(dateField(t, -1), 0);
}
