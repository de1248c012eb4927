#include "foundation/Trackball.h"

#include "foundation/testsupport/GeometryExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VornDicomArithmetic;
using GeometryExpect::Near;

namespace
{

TEST(TrackballTest, MapToTrackballSphere)
{
    const Vector2D origin(0, 0);
    EXPECT_TRUE(Near(MapToTrackballSphere(1, 1, origin, {0.5, 0.5}), {0, 0, 1}));
    EXPECT_TRUE(Near(MapToTrackballSphere(1, 1, origin, {1, 0.5}), {1, 0, 0.5}));
    // Top-left corner: x = -1, y = 1 (y grows upwards), sheet 0.5 / sqrt 2.
    EXPECT_TRUE(Near(MapToTrackballSphere(1, 1, origin, {0, 0}), {-1, 1, 0.5 / std::sqrt(2.0)}));
    // On the seam (x^2 + y^2 = 0.5) both forms give sqrt 0.5; the rectangle may be offset and wide.
    EXPECT_TRUE(Near(MapToTrackballSphere(200, 100, {10, 20}, {160, 45}), {0.5, 0.5, std::sqrt(0.5)}));
    // Inside the sphere part: (0.2, -0.4) gives z = sqrt(0.8).
    EXPECT_TRUE(Near(MapToTrackballSphere(1, 1, origin, {0.6, 0.7}), {0.2, -0.4, std::sqrt(0.8)}, 1e-12));
}

TEST(TrackballTest, EmptyRectangleMapsToTheCentre)
{
    const Vector3D p = MapToTrackballSphere(0, 1, {0, 0}, {0.3, 0.3});
    EXPECT_TRUE(Near(p, {0, 0, 1}));
}

TEST(TrackballTest, DragFromCentreToRightEdge)
{
    const Quaternion q = TrackballRotation({0.5, 0.5}, {1, 0.5}, {0, 0}, 1, 1);
    const double angle = std::acos(0.5 / std::sqrt(1.25)); // about 1.107
    EXPECT_NEAR(angle, 1.107, 1e-3);
    EXPECT_NEAR(q.w, std::cos(angle / 2), 1e-15);
    EXPECT_NEAR(q.x, 0.0, 1e-15);
    EXPECT_NEAR(q.y, -std::sin(angle / 2), 1e-15);
    EXPECT_NEAR(q.z, 0.0, 1e-15);

    // The rotation carries the current sphere point's direction onto the previous one's.
    const Vector3D to = Vector3D(1, 0, 0.5) * (1 / std::sqrt(1.25));
    EXPECT_TRUE(Near(q.ToMatrix().TransformPoint(to), {0, 0, 1}, 1e-12));
}

TEST(TrackballTest, NoRotationUnlessThePreviousPointIsStrictlyInside)
{
    const Vector2D previousPoints[] = {{0, 0.5}, {1, 0.5}, {0.5, 0}, {0.5, 1}, {-0.2, 0.5}, {0.5, 3}};
    for (const Vector2D& previous : previousPoints)
    {
        const Quaternion q = TrackballRotation(previous, {0.9, 0.1}, {0, 0}, 1, 1);
        EXPECT_TRUE(Near(q.ToMatrix(), Matrix4x4(), 0.0)) << previous.x << ", " << previous.y;
    }
    // The current point is not tested: outside it still rotates.
    const Quaternion outside = TrackballRotation({0.5, 0.5}, {3, 0.5}, {0, 0}, 1, 1);
    EXPECT_GT(std::fabs(outside.y), 0.1);
    // An empty rectangle contains nothing.
    const Quaternion empty = TrackballRotation({0, 0}, {1, 1}, {0, 0}, 0, 0);
    EXPECT_TRUE(Near(empty.ToMatrix(), Matrix4x4(), 0.0));
}

TEST(TrackballTest, RotationBetweenPointsAboutACentre)
{
    // From (1, 0, 0) to (0, 1, 0) about (5, 5, 5): t x f = -z, angle pi / 2.
    const Vector3D c(5, 5, 5);
    const Quaternion q = RotationBetweenPoints(c + Vector3D(1, 0, 0), c + Vector3D(0, 1, 0), c);
    EXPECT_TRUE(Near(q.ToMatrix().TransformPoint({0, 1, 0}), {1, 0, 0}, 1e-15));
    EXPECT_NEAR(q.z, -std::sqrt(0.5), 1e-15);
    // Identical points: no rotation.
    const Quaternion none = RotationBetweenPoints({1, 2, 3}, {1, 2, 3}, {0, 0, 0});
    EXPECT_TRUE(Near(none.ToMatrix(), Matrix4x4(), 1e-15));
}

} // namespace
