#include "foundation/Plane.h"
#include "foundation/PlaneGeometry.h"
#include "foundation/Quaternion.h"

#include "foundation/Angle.h"
#include "foundation/testsupport/GeometryExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

using namespace VornDicomArithmetic;
using GeometryExpect::Near;

namespace
{

const Plane kAxialUnit({-0.5, -0.5, 0}, {0.5, -0.5, 0}, {-0.5, 0.5, 0});

TEST(PlaneTest, CornersNormalAndCentre)
{
    Vector3D corners[4];
    kAxialUnit.GetCorners(corners);
    EXPECT_TRUE(Near(corners[0], {-0.5, -0.5, 0}));
    EXPECT_TRUE(Near(corners[1], {0.5, -0.5, 0}));
    EXPECT_TRUE(Near(corners[2], {0.5, 0.5, 0}));
    EXPECT_TRUE(Near(corners[3], {-0.5, 0.5, 0}));
    EXPECT_TRUE(Near(kAxialUnit.GetCenter(), {0, 0, 0}));
    EXPECT_TRUE(Near(kAxialUnit.GetNormal(), {0, 0, 1}));

    // Edges (0, 0, 2) and (3, 0, 0): normal (0, 6, 0), centre origin + (1.5, 0, 1).
    const Plane sideways({1, 1, 1}, {1, 1, 3}, {4, 1, 1});
    EXPECT_TRUE(Near(sideways.GetNormal(), {0, 1, 0}));
    EXPECT_TRUE(Near(sideways.GetCenter(), {2.5, 1, 2}));

    const Plane tiny({0, 0, 0}, {1e-4, 0, 0}, {0, 1e-4, 0});
    EXPECT_TRUE(Near(tiny.GetNormal(), {0, 0, 1e-8}, 1e-20)); // shorter than 1e-7: left as it is
}

TEST(PlaneGeometryTest, DistanceToPlane)
{
    EXPECT_DOUBLE_EQ(DistanceToPlane(kAxialUnit, {0, 0, 5}), 5.0);
    EXPECT_DOUBLE_EQ(DistanceToPlane(kAxialUnit, {30, -7, -2}), 2.0);
    // Tilted plane x + y = 0 through the origin: distance of (1, 1, 9) is 2 / sqrt(2).
    const Plane diagonal({0, 0, 0}, {1, -1, 0}, {0, 0, 1});
    EXPECT_NEAR(DistanceToPlane(diagonal, {1, 1, 9}), std::sqrt(2.0), 1e-15);

    const Plane point({1, 2, 3}, {1, 2, 3}, {1, 2, 3});
    EXPECT_EQ(DistanceToPlane(point, {100, 0, 0}), 2.2250738585072014e-308);
    const Plane line({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    EXPECT_EQ(DistanceToPlane(line, {0, 5, 0}), DBL_MIN);
}

TEST(PlaneGeometryTest, RotationBetweenFramesWithEqualNormals)
{
    Vector3D a1(1, 0, 0), b1(0, 1, 0), a2(0, 1, 0), b2(-1, 0, 0);
    const Matrix4x4 r = RotationBetweenFrames(a1, b1, a2, b2);
    EXPECT_TRUE(Near(r, Quaternion(kPi / 2, Vector3D(0, 0, 1)).ToMatrix(), 1e-15));
    EXPECT_TRUE(Near(a1, {1, 0, 0}, 1e-15)); // first step was the identity
}

TEST(PlaneGeometryTest, RotationBetweenFramesWithOppositeNormals)
{
    // The normals are opposite: first a half turn about b1 = y, then one about n2 = z,
    // together a half turn about x.
    Vector3D a1(2, 0, 0), b1(0, 3, 0), a2(1, 0, 0), b2(0, -1, 0);
    const Matrix4x4 r = RotationBetweenFrames(a1, b1, a2, b2);
    EXPECT_TRUE(Near(r, Matrix4x4::FromRows(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), 1e-15));
    EXPECT_TRUE(Near(a1, {-1, 0, 0}, 1e-15)); // turned by the first step, normalised
    EXPECT_TRUE(Near(b1, {0, 1, 0}, 1e-15));
}

struct PlaneToPlaneCase
{
    const char* name;
    Plane target;
    Vector3D corners[4];
};

class PlaneToPlaneTest : public ::testing::TestWithParam<PlaneToPlaneCase>
{
};

TEST_P(PlaneToPlaneTest, CarriesEveryCornerOntoItsMatch)
{
    const PlaneToPlaneCase& c = GetParam();
    const Matrix4x4 transform = PlaneToPlaneTransform(kAxialUnit, c.target);
    Vector3D source[4];
    kAxialUnit.GetCorners(source);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(transform.TransformPoint(source[i]), c.corners[i], 1e-12)) << "corner " << i;
}

// Corners of the unit square turned by 30 degrees: (x cos - y sin, x sin + y cos).
const double kC = std::sqrt(3.0) / 4; // 0.5 cos 30
const double kS = 0.25;               // 0.5 sin 30

INSTANTIATE_TEST_SUITE_P(
    Table, PlaneToPlaneTest,
    ::testing::Values(
        PlaneToPlaneCase{"Same", kAxialUnit, {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}}},
        PlaneToPlaneCase{"Turned30Degrees",
                         Plane({-kC + kS, -kS - kC, 0}, {kC + kS, kS - kC, 0}, {-kC - kS, -kS + kC, 0}),
                         {{-kC + kS, -kS - kC, 0}, {kC + kS, kS - kC, 0}, {kC - kS, kS + kC, 0},
                          {-kC - kS, -kS + kC, 0}}},
        PlaneToPlaneCase{"TwiceAsLargeAndMoved", Plane({9, 19, 5}, {11, 19, 5}, {9, 21, 5}),
                         {{9, 19, 5}, {11, 19, 5}, {11, 21, 5}, {9, 21, 5}}},
        PlaneToPlaneCase{"Coronal", Plane({-0.5, 0, -0.5}, {0.5, 0, -0.5}, {-0.5, 0, 0.5}),
                         {{-0.5, 0, -0.5}, {0.5, 0, -0.5}, {0.5, 0, 0.5}, {-0.5, 0, 0.5}}},
        PlaneToPlaneCase{"Flipped", Plane({-0.5, 0.5, 0}, {0.5, 0.5, 0}, {-0.5, -0.5, 0}),
                         {{-0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, -0.5, 0}, {-0.5, -0.5, 0}}}),
    [](const ::testing::TestParamInfo<PlaneToPlaneCase>& info) { return std::string(info.param.name); });

TEST(PlaneGeometryTest, PlaneToPlaneTransformOfAZeroEdgeStaysFinite)
{
    const Plane collapsed({0, 0, 0}, {0, 0, 0}, {0, 1, 0});
    const Matrix4x4 m = PlaneToPlaneTransform(collapsed, kAxialUnit);
    for (double e : m.m)
        EXPECT_TRUE(std::isfinite(e));
}

TEST(PlaneGeometryTest, IntersectPlanes)
{
    Vector3D point(7, 7, 7), second(7, 7, 7);
    EXPECT_TRUE(IntersectPlanes({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, point, second));
    EXPECT_TRUE(Near(point, {0, 0, 0}));
    EXPECT_TRUE(Near(second, {0, 100, 0}));

    // z = 2 and x = 3 meet in the line (3, t, 2).
    EXPECT_TRUE(IntersectPlanes({0, 0, 5}, {9, 9, 2}, {2, 0, 0}, {3, -4, 8}, point, second));
    EXPECT_TRUE(Near(point, {3, 0, 2}));
    EXPECT_TRUE(Near(second, {3, 100, 2}));

    // z = 0 and x + z = sqrt 2 meet in (sqrt 2, t, 0).
    const double r2 = std::sqrt(2.0);
    EXPECT_TRUE(IntersectPlanes({0, 0, 1}, {0, 0, 0}, {1, 0, 1}, {r2, 0, 0}, point, second));
    EXPECT_TRUE(Near(point, {r2, 0, 0}, 1e-12));
    EXPECT_TRUE(Near(second, {r2, 100, 0}, 1e-12));
}

TEST(PlaneGeometryTest, IntersectPlanesRejectsParallelPlanes)
{
    Vector3D point(7, 7, 7), second(8, 8, 8);
    EXPECT_FALSE(IntersectPlanes({0, 0, 1}, {0, 0, 0}, {0, 0, -3}, {0, 0, 5}, point, second));
    // Normals 0.0009 rad apart: cross product shorter than 0.001.
    EXPECT_FALSE(IntersectPlanes({0, 0, 1}, {0, 0, 0}, {std::sin(0.0009), 0, std::cos(0.0009)}, {0, 0, 1},
                                 point, second));
    EXPECT_TRUE(Near(point, {7, 7, 7}, 0.0));
    EXPECT_TRUE(Near(second, {8, 8, 8}, 0.0));
    // 0.0011 rad apart is accepted.
    EXPECT_TRUE(IntersectPlanes({0, 0, 1}, {0, 0, 0}, {std::sin(0.0011), 0, std::cos(0.0011)}, {0, 0, 1},
                                point, second));
}

TEST(PlaneGeometryTest, IntersectLinesUsesTheFirstUsableProjection)
{
    Vector3D point;
    // In the xy plane: the x axis meets the line x = 3.
    EXPECT_TRUE(IntersectLines({0, 0, 0}, {10, 0, 0}, {3, -1, 0}, {3, 5, 0}, point));
    EXPECT_TRUE(Near(point, {3, 0, 0}));
    // Beyond the end of Q0 Q1: not tested.
    EXPECT_TRUE(IntersectLines({0, 0, 0}, {10, 0, 0}, {3, 1, 0}, {3, 5, 0}, point));
    EXPECT_TRUE(Near(point, {3, 0, 0}));
    // Lines in a plane x = 100: xy and xz determinants vanish, yz is used.
    EXPECT_TRUE(IntersectLines({100, 0, 0}, {100, 100, 0}, {100, -50, 60}, {100, -50, -67}, point));
    EXPECT_TRUE(Near(point, {100, -50, 0}));
    // Lines in y = 4: xz.
    EXPECT_TRUE(IntersectLines({0, 4, 1}, {10, 4, 1}, {2, 4, -3}, {2, 4, 3}, point));
    EXPECT_TRUE(Near(point, {2, 4, 1}));
    // Parallel lines.
    EXPECT_FALSE(IntersectLines({0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {5, 1, 0}, point));
    // A determinant of 0.1 is not enough: d = (1, 0, 0), edge (0, 0.1, 0).
    EXPECT_FALSE(IntersectLines({0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {3, 0.1, 0}, point));
}

} // namespace
