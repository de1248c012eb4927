/*
 * Comparison helpers for tests on vectors and matrices. The Near overloads return an
 * AssertionResult, so EXPECT_TRUE prints the values on failure; the matrix ones share
 * NearElements, while ExpectNear raises its own expectations per coordinate. All tolerances are
 * absolute, not relative to the size of the values.
 */
#pragma once

#include "foundation/Matrix3x3.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GeometryExpect
{

// A NaN difference fails every <= test, so a NaN coordinate is never near anything. Equal
// infinities fail too, as their difference is NaN. The type of the first argument picks the
// overload, which lets callers write the expected value as a braced list.
inline ::testing::AssertionResult Near(const VornDicomArithmetic::Vector3D& actual,
                                       const VornDicomArithmetic::Vector3D& expected, double tolerance = 1e-9)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                         << ") is not (" << expected.x << ", " << expected.y << ", "
                                         << expected.z << ")";
}

inline ::testing::AssertionResult Near(const VornDicomArithmetic::Vector2D& actual,
                                       const VornDicomArithmetic::Vector2D& expected, double tolerance = 1e-9)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x
                                         << ", " << expected.y << ")";
}

/// Every coordinate within the tolerance, each reported on its own when it is not.
inline void ExpectNear(const VornDicomArithmetic::Vector2D& actual, const VornDicomArithmetic::Vector2D& expected,
                       double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

inline void ExpectNear(const VornDicomArithmetic::Vector3D& actual, const VornDicomArithmetic::Vector3D& expected,
                       double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// N cannot be deduced from the arguments, so callers name both template arguments; N must not
// exceed the number of elements in m.
template <class Matrix, int N>
::testing::AssertionResult NearElements(const Matrix& actual, const Matrix& expected, double tolerance)
{
    for (int i = 0; i < N; ++i)
    {
        // Written as a negated <= because NaN > tolerance is false and would let a NaN element
        // pass. The first element that differs ends the comparison.
        if (!(std::fabs(actual.m[i] - expected.m[i]) <= tolerance))
            return ::testing::AssertionFailure() << "element " << i << " is " << actual.m[i] << ", expected "
                                                 << expected.m[i];
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const VornDicomArithmetic::Matrix4x4& actual,
                                       const VornDicomArithmetic::Matrix4x4& expected, double tolerance = 1e-9)
{
    // 16 and, below, 9 cover the full 4x4 and 3x3 arrays; a smaller number would leave the last
    // elements unchecked.
    return NearElements<VornDicomArithmetic::Matrix4x4, 16>(actual, expected, tolerance);
}

inline ::testing::AssertionResult Near(const VornDicomArithmetic::Matrix3x3& actual,
                                       const VornDicomArithmetic::Matrix3x3& expected, double tolerance = 1e-9)
{
    return NearElements<VornDicomArithmetic::Matrix3x3, 9>(actual, expected, tolerance);
}

} // namespace GeometryExpect
