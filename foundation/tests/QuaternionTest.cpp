/*
 * Checks rotations built from an angle and an axis, first as the four components and then through
 * the matrix made from them. The matrix tests turn known points, so they fix the direction of
 * rotation and the order of products as well as the values. Tolerances of 1e-15 leave room for
 * rounding only, while values that must stay untouched are compared exactly.
 */
#include "foundation/Quaternion.h"

#include "foundation/Angle.h"
#include "foundation/testsupport/GeometryExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VornDicomArithmetic;
using GeometryExpect::Near;

namespace
{

TEST(QuaternionTest, ConstructionFromAngleAndAxis)
{
    // The axis has length 2 and must be normalised first. Half the angle is pi / 4, whose cosine
    // and sine are both sqrt(0.5).
    const Quaternion q(kPi / 2, Vector3D(0, 0, 2));
    EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(q.x, 0.0, 1e-15);
    EXPECT_NEAR(q.y, 0.0, 1e-15);
    EXPECT_NEAR(q.z, std::sqrt(0.5), 1e-15);

    const Quaternion none(1.0, Vector3D(0, 0, 0));
    EXPECT_DOUBLE_EQ(none.w, std::cos(0.5));
    EXPECT_EQ(none.x, 0.0);
    EXPECT_EQ(none.y, 0.0);
    EXPECT_EQ(none.z, 0.0);
}

TEST(QuaternionTest, NormalizeThreshold)
{
    Quaternion q(0.0, Vector3D(1, 0, 0));
    q.w = 2.0;
    q.x = 0.0;
    EXPECT_TRUE(q.Normalize());
    EXPECT_DOUBLE_EQ(q.w, 1.0);

    // The other components are 0, so the length is 5e-8: too short to divide by, and the value
    // must stay as it was.
    q.w = 5e-8;
    EXPECT_FALSE(q.Normalize());
    EXPECT_EQ(q.w, 5e-8);
}

TEST(QuaternionTest, QuarterTurnAboutZTurnsXIntoY)
{
    const Matrix4x4 r = Quaternion(kPi / 2, Vector3D(0, 0, 2)).ToMatrix();
    EXPECT_TRUE(Near(r.TransformPoint({1, 0, 0}), {0, 1, 0}, 1e-15));
    EXPECT_TRUE(Near(r.TransformPoint({0, 1, 0}), {-1, 0, 0}, 1e-15));
    EXPECT_TRUE(Near(r.TransformPoint({0, 0, 1}), {0, 0, 1}, 1e-15));
}

TEST(QuaternionTest, ZeroAxisGivesIdentity)
{
    EXPECT_TRUE(Near(Quaternion(1.0, Vector3D(0, 0, 0)).ToMatrix(), Matrix4x4(), 1e-15));
    // Used unnormalised, an axis of 1e-8 would leave entries of about 6e-8 off the diagonal, so it
    // has to count as zero.
    EXPECT_TRUE(Near(Quaternion(2.5, Vector3D(1e-8, 0, 0)).ToMatrix(), Matrix4x4(), 1e-15));
}

TEST(QuaternionTest, ToMatrixNormalisesItsCopy)
{
    Quaternion q(kPi / 2, Vector3D(1, 0, 0));
    q.w *= 3;
    q.x *= 3;
    const Matrix4x4 r = q.ToMatrix();
    EXPECT_TRUE(Near(r.TransformPoint({0, 1, 0}), {0, 0, 1}, 1e-15));
    EXPECT_DOUBLE_EQ(q.w, 3 * std::sqrt(0.5)); // the quaternion itself is untouched
}

TEST(QuaternionTest, Composition)
{
    // A quarter turn about z, then one about x: x -> y -> z, y -> -x -> -x, z -> z -> -y.
    const Matrix4x4 first = Quaternion(kPi / 2, Vector3D(0, 0, 1)).ToMatrix();
    const Matrix4x4 second = Quaternion(kPi / 2, Vector3D(1, 0, 0)).ToMatrix();
    // The right-hand factor acts on the point first.
    const Matrix4x4 both = second * first;
    EXPECT_TRUE(Near(both.TransformPoint({1, 0, 0}), {0, 0, 1}, 1e-15));
    EXPECT_TRUE(Near(both.TransformPoint({0, 1, 0}), {-1, 0, 0}, 1e-15));
    EXPECT_TRUE(Near(both.TransformPoint({0, 0, 1}), {0, -1, 0}, 1e-15));

    // That matrix has trace 0 (angle 2 pi / 3) and skew part along (1, -1, 1).
    const Matrix4x4 single = Quaternion(2 * kPi / 3, Vector3D(1, -1, 1)).ToMatrix();
    EXPECT_TRUE(Near(both, single, 1e-15));

    // Two half turns about the same axis are a full turn.
    const Matrix4x4 half = Quaternion(kPi, Vector3D(0, 1, 1)).ToMatrix();
    EXPECT_TRUE(Near(half * half, Matrix4x4(), 1e-15));
}

} // namespace
