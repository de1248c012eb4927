/*
 * Checks the angle constants against values computed by the standard math functions, first the
 * multiples of pi and then a table of degree and radian pairs converted in both directions.
 */
#include "foundation/Angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace VornDicomArithmetic;

namespace
{

TEST(AngleTest, PiAndItsPartsAreTheLibrarysOwn)
{
    // Compared for exact equality, unlike the conversions below, which may differ by a few units
    // in the last place.
    EXPECT_EQ(kPi, std::acos(-1.0));
    EXPECT_EQ(kHalfPi, std::acos(0.0));
    EXPECT_EQ(kTwoPi, 2.0 * std::acos(-1.0));
}

struct DegreesCase
{
    const char* name;
    double degrees;
    double radians;
};

class DegreesTest : public ::testing::TestWithParam<DegreesCase>
{
};

TEST_P(DegreesTest, ConvertsBothWays)
{
    const DegreesCase& c = GetParam();
    EXPECT_DOUBLE_EQ(c.degrees * kDegreesToRadians, c.radians);
    EXPECT_DOUBLE_EQ(c.radians * kRadiansToDegrees, c.degrees);
}

// Radians come from inverse functions, not from the constants under test: asin(0.5) is pi / 6,
// which is 30 degrees.
INSTANTIATE_TEST_SUITE_P(Table, DegreesTest,
                         ::testing::Values(DegreesCase{"Thirty", 30.0, std::asin(0.5)},
                                           DegreesCase{"MinusFortyFive", -45.0, -std::atan(1.0)},
                                           DegreesCase{"Right", 90.0, std::acos(0.0)},
                                           DegreesCase{"Straight", 180.0, std::acos(-1.0)},
                                           DegreesCase{"Full", 360.0, 2.0 * std::acos(-1.0)},
                                           DegreesCase{"TwoTurns", 720.0, 4.0 * std::acos(-1.0)}),
                         [](const ::testing::TestParamInfo<DegreesCase>& info) {
                             // Becomes part of the test name, so names must be unique and
                             // alphanumeric.
                             return std::string(info.param.name);
                         });

} // namespace
