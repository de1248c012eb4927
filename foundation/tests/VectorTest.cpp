/*
 * Checks the 2D and 3D vector types: default values, arithmetic, normalising, angles and the
 * finite test. Normalising and finiteness run from tables, where each row is a struct handed to
 * the TEST_P body through GetParam and the closing lambda turns its name into the test's suffix.
 * Results that carry rounding go through Near with a tolerance, while exact comparisons are kept
 * for values that must match to the last bit.
 */
#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"

#include "foundation/Angle.h"
#include "foundation/testsupport/GeometryExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

using namespace VornDicomArithmetic;
using GeometryExpect::Near;

namespace
{

// A default vector is the unit vector along y, not zero, so code that sums into a vector has to
// start from explicit zeros.
TEST(VectorTest, DefaultsPointAlongY)
{
    const Vector2D v2;
    EXPECT_EQ(v2.x, 0.0);
    EXPECT_EQ(v2.y, 1.0);
    const Vector3D v3;
    EXPECT_EQ(v3.x, 0.0);
    EXPECT_EQ(v3.y, 1.0);
    EXPECT_EQ(v3.z, 0.0);
}

TEST(VectorTest, Arithmetic)
{
    const Vector3D a(1, 2, 3);
    const Vector3D b(4, -5, 6);
    EXPECT_TRUE(Near(a + b, {5, -3, 9}));
    EXPECT_TRUE(Near(a - b, {-3, 7, -3}));
    EXPECT_TRUE(Near(a * 2.0, {2, 4, 6}));
    EXPECT_TRUE(Near(2.0 * a, {2, 4, 6}));
    // (2*6 - 3*(-5), 3*4 - 1*6, 1*(-5) - 2*4)
    EXPECT_TRUE(Near(a.CrossProduct(b), {27, 6, -13}));
    EXPECT_TRUE(Near(CrossProduct(b, a), {-27, -6, 13}));
    EXPECT_DOUBLE_EQ(a.DotProduct(b), 4 - 10 + 18);

    // Negation has to flip the sign bit, giving -0.0, whereas 0.0 - 0.0 would give +0.0. Since
    // -0.0 == 0.0 holds, only signbit can tell them apart.
    const Vector3D zero(0, 0, 0);
    EXPECT_TRUE(std::signbit((-zero).x));

    EXPECT_TRUE(Near(Vector2D(1, 2) - Vector2D(3, 5), {-2, -3}));
    EXPECT_TRUE(Near(0.5 * Vector2D(4, -2), {2, -1}));
    EXPECT_TRUE(Near(-Vector2D(4, -2), {-4, 2}));
}

// A row where ok is false repeats the input as expected, because a refused Normalize must leave
// the vector as it was.
struct Normalize3Case
{
    // Becomes part of the GoogleTest test name, so it must be unique in its table and consist of
    // letters and digits.
    const char* name;
    Vector3D input;
    bool ok;
    Vector3D expected;
};

class Normalize3Test : public ::testing::TestWithParam<Normalize3Case>
{
};

TEST_P(Normalize3Test, ThresholdIs1e7)
{
    const Normalize3Case& c = GetParam();
    Vector3D v = c.input;
    EXPECT_EQ(v.Normalize(), c.ok);
    // The default tolerance of 1e-9 would be too coarse here: with an input of 1e-10, a vector
    // wrongly set to zero would still pass.
    EXPECT_TRUE(Near(v, c.expected, 1e-15));
}

// The limit is inclusive: a length of 1e-7 is normalised and 1e-8 is refused. {3, 4, 0} has length
// 5 and so becomes {0.6, 0.8, 0}.
INSTANTIATE_TEST_SUITE_P(
    Table, Normalize3Test,
    ::testing::Values(Normalize3Case{"Zero", {0, 0, 0}, false, {0, 0, 0}},
                      Normalize3Case{"BelowThreshold", {1e-8, 0, 0}, false, {1e-8, 0, 0}},
                      Normalize3Case{"TinyFailsIn3D", {1e-10, 0, 0}, false, {1e-10, 0, 0}},
                      Normalize3Case{"AtThreshold", {1e-7, 0, 0}, true, {1, 0, 0}},
                      Normalize3Case{"ThreeFourFive", {3, 4, 0}, true, {0.6, 0.8, 0}},
                      Normalize3Case{"Negative", {0, 0, -2}, true, {0, 0, -1}}),
    [](const ::testing::TestParamInfo<Normalize3Case>& info) { return std::string(info.param.name); });

struct Normalize2Case
{
    const char* name;
    Vector2D input;
    bool ok;
    Vector2D expected;
};

class Normalize2Test : public ::testing::TestWithParam<Normalize2Case>
{
};

// The 2D limit is far lower than the 3D one and exclusive: a length of 1e-10 succeeds here but
// fails in 3D, and a length of exactly epsilon is refused.
TEST_P(Normalize2Test, ThresholdIsMachineEpsilon)
{
    const Normalize2Case& c = GetParam();
    Vector2D v = c.input;
    EXPECT_EQ(v.Normalize(), c.ok);
    EXPECT_TRUE(Near(v, c.expected, 1e-15));
}

// In SquareUnderflows, 1e-170 squared would be 1e-340, below the smallest subnormal double (about
// 4.9e-324), so the square becomes 0 and the vector counts as having no length.
INSTANTIATE_TEST_SUITE_P(
    Table, Normalize2Test,
    ::testing::Values(Normalize2Case{"Zero", {0, 0}, false, {0, 0}},
                      Normalize2Case{"TinySucceedsIn2D", {1e-10, 0}, true, {1, 0}},
                      Normalize2Case{"AtEpsilon", {2.220446049250313e-16, 0}, false, {2.220446049250313e-16, 0}},
                      Normalize2Case{"SquareUnderflows", {1e-170, 0}, false, {1e-170, 0}},
                      Normalize2Case{"ThreeFour", {-3, 4}, true, {-0.6, 0.8}}),
    [](const ::testing::TestParamInfo<Normalize2Case>& info) { return std::string(info.param.name); });

TEST(VectorTest, AngleIsClampedAndNeverNaN)
{
    // A vector without length has no direction; the agreed answer is a right angle instead of the
    // NaN that 0/0 would bring.
    EXPECT_DOUBLE_EQ(Vector2D(1, 0).AngleTo(Vector2D(0, 0)), kPi / 2);
    EXPECT_DOUBLE_EQ(Vector2D(1, 0).AngleTo(Vector2D(-2, 0)), kPi);
    EXPECT_DOUBLE_EQ(Vector2D(1, 1).AngleTo(Vector2D(0, 3)), kPi / 4);
    EXPECT_DOUBLE_EQ(Vector3D(0, 0, 0).AngleTo(Vector3D(1, 2, 3)), kPi / 2);
    EXPECT_DOUBLE_EQ(Vector3D(0, 2, 0).AngleTo(Vector3D(0, 0, -5)), kPi / 2);
    EXPECT_DOUBLE_EQ(Vector3D(1, 0, 0).AngleTo(Vector3D(-1, 0, 0)), kPi);

    // For these vectors rounding puts the quotient at 1 + 2.2e-16; the angle must still be exact.
    const Vector3D v(0.1, 0.1, 0.3);
    // An arc cosine just beyond 1 is NaN, which equals nothing, so this comparison fails if the
    // clamp is lost. The negated vector below checks the clamp at -1.
    EXPECT_EQ(v.AngleTo(v), 0.0);
    EXPECT_EQ(v.AngleTo(-v), kPi);
    const Vector2D w(0.1, 0.7);
    EXPECT_EQ(w.AngleTo(w), 0.0);
}

struct FiniteCase
{
    const char* name;
    double value;
    bool finite;
};

class IsFiniteTest : public ::testing::TestWithParam<FiniteCase>
{
};

// The value visits each component in turn while the others stay 1, so a check that skips one
// component is caught.
TEST_P(IsFiniteTest, OneComponentDecidesInEveryPlace)
{
    const FiniteCase& c = GetParam();
    EXPECT_EQ(IsFinite(Vector2D(c.value, 1)), c.finite);
    EXPECT_EQ(IsFinite(Vector2D(1, c.value)), c.finite);
    EXPECT_EQ(IsFinite(Vector3D(c.value, 1, 1)), c.finite);
    EXPECT_EQ(IsFinite(Vector3D(1, c.value, 1)), c.finite);
    EXPECT_EQ(IsFinite(Vector3D(1, 1, c.value)), c.finite);
}

// DBL_MAX is finite but its square overflows to infinity, so a check made through the squared
// length would fail the Largest and Lowest rows.
INSTANTIATE_TEST_SUITE_P(Table, IsFiniteTest,
                         ::testing::Values(FiniteCase{"Ordinary", 2.5, true}, FiniteCase{"NegativeZero", -0.0, true},
                                           FiniteCase{"Largest", DBL_MAX, true}, FiniteCase{"Lowest", -DBL_MAX, true},
                                           FiniteCase{"Subnormal", std::numeric_limits<double>::denorm_min(), true},
                                           FiniteCase{"NaN", std::numeric_limits<double>::quiet_NaN(), false},
                                           FiniteCase{"PlusInfinity", std::numeric_limits<double>::infinity(), false},
                                           FiniteCase{"MinusInfinity", -std::numeric_limits<double>::infinity(),
                                                      false}),
                         [](const ::testing::TestParamInfo<FiniteCase>& info) { return std::string(info.param.name); });

} // namespace
