/*
 * Checks the geometry behind hit tests, resize cursors and orientation letters with tables of
 * cases. Each table feeds one parameterized test that passes the case's values to a function and
 * compares the answer, so a new boundary needs a new row and no new test code. The rows sit close
 * to the limits: 8 against 9 pixels from a line, or 69.9 against 70.1 degrees. Degenerate input
 * such as zero length, a null direction or a coordinate that is not a number has rows of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/Angle.h"
#include "graphics/GeometryUtility.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// The point is near when it is at most 8 pixels away and its foot on the line falls strictly
// between both ends.
struct SegmentCase
{
    const char* name;
    Vector2D a, b, p;
    bool near;
};

class NearSegment : public ::testing::TestWithParam<SegmentCase>
{
};

TEST_P(NearSegment, FollowsTheEightPixelBandWithTheFootInside)
{
    const SegmentCase& c = GetParam();
    EXPECT_EQ(IsNearSegment(c.a, c.b, c.p), c.near);
}

// Distance alone is not enough: (0, 5) is 5 pixels from the segment, but its foot is the end
// itself, and (150, 150) lies on the extended line past the end. In the slanted case (50, 52) is 2
// / sqrt(2), about 1.4 pixels, away.
INSTANTIATE_TEST_SUITE_P(
    Cases, NearSegment,
    ::testing::Values(SegmentCase{"HorizontalEightAbove", {0, 0}, {100, 0}, {50, 8}, true},
                      SegmentCase{"HorizontalNineAbove", {0, 0}, {100, 0}, {50, 9}, false},
                      SegmentCase{"BeyondTheStart", {0, 0}, {100, 0}, {-1, 0}, false},
                      SegmentCase{"FootOnTheEnd", {0, 0}, {100, 0}, {0, 5}, false},
                      SegmentCase{"SlantedNear", {0, 0}, {100, 100}, {50, 52}, true},
                      SegmentCase{"SlantedBeyond", {0, 0}, {100, 100}, {150, 150}, false},
                      SegmentCase{"VerticalNear", {10, 0}, {10, 50}, {17, 25}, true},
                      SegmentCase{"VerticalFar", {10, 0}, {10, 50}, {19, 25}, false},
                      // A point on a segment of no length has its foot on both ends.
                      SegmentCase{"ZeroLength", {10, 10}, {10, 10}, {10, 10}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The points a and b end one axis, c and d the other, and p is the point tested.
struct EllipseCase
{
    const char* name;
    Vector2D a, b, c, d, p;
    bool near;
};

class NearEllipse : public ::testing::TestWithParam<EllipseCase>
{
};

TEST_P(NearEllipse, UsesTheBandOrTheRatio)
{
    const EllipseCase& e = GetParam();
    EXPECT_EQ(IsNearEllipse(e.a, e.b, e.c, e.d, e.p), e.near);
}

// For the small ellipse S is quadratic: at (0, 5.6) it is (5.6 / 5)^2 = 1.25, over 1.2, so the
// point misses although it is 0.6 pixels from the outline. A linear ratio of 1.12 would have
// passed. In RotatedOffAxis (55, 0) is 25 pixels outside the semi-axis of 30, yet would be near if
// the tilt were ignored. With both axes collapsed, the segment rule for zero length applies.
INSTANTIATE_TEST_SUITE_P(
    Cases, NearEllipse,
    ::testing::Values(EllipseCase{"SevenOutside", {-50, 0}, {50, 0}, {0, -30}, {0, 30}, {57, 0}, true},
                      EllipseCase{"NineOutside", {-50, 0}, {50, 0}, {0, -30}, {0, 30}, {59, 0}, false},
                      EllipseCase{"Centre", {-50, 0}, {50, 0}, {0, -30}, {0, 30}, {0, 0}, false},
                      EllipseCase{"SevenInsideOnShortAxis", {-50, 0}, {50, 0}, {0, -30}, {0, 30}, {0, 23}, true},
                      // Tilted by 90 degrees: the long axis is vertical.
                      EllipseCase{"Rotated", {0, -50}, {0, 50}, {-30, 0}, {30, 0}, {0, 55}, true},
                      EllipseCase{"RotatedOffAxis", {0, -50}, {0, 50}, {-30, 0}, {30, 0}, {55, 0}, false},
                      // Semi-axis 5: the ratio band 0.8 < S < 1.2 (S = 1 on the outline).
                      EllipseCase{"SmallOnOutline", {-50, 0}, {50, 0}, {0, -5}, {0, 5}, {0, 5}, true},
                      EllipseCase{"SmallRatioAbove", {-50, 0}, {50, 0}, {0, -5}, {0, 5}, {0, 5.6}, false},
                      EllipseCase{"CollapsedAxisIsASegment", {-50, 0}, {50, 0}, {0, 0}, {0, 0}, {10, 4}, true},
                      EllipseCase{"CollapsedBoth", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The direction runs from the origin to the given point. Swapping gives the cursor across it: 1505
// trades with 1508, and 1506 with 1507.
struct CursorCase
{
    const char* name;
    Vector2D to;
    int plain;
    int swapped;
};

class ResizeCursor : public ::testing::TestWithParam<CursorCase>
{
};

TEST_P(ResizeCursor, FollowsTheDirectionOrCrossesIt)
{
    const CursorCase& c = GetParam();
    EXPECT_EQ(GetResizeCursorId(Vector2D(0, 0), c.to, false), c.plain);
    EXPECT_EQ(GetResizeCursorId(Vector2D(0, 0), c.to, true), c.swapped);
}

// A point 10 pixels from the origin. With y growing downwards, positive angles turn clockwise on
// the screen, so 90 degrees points down.
Vector2D AtDegrees(double degrees)
{
    const double a = degrees * VornDicomArithmetic::kDegreesToRadians;
    return Vector2D(std::cos(a) * 10.0, std::sin(a) * 10.0);
}

// Opposite directions share a cursor: 111 degrees points down to the left and gets 1506, like
// UpRight. The vertical cursor begins between 69.9 and 70.1 degrees, and on the negative side
// changes between -109.9 and -110.1. A direction that is not a number falls through to the
// vertical one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeCursor,
    ::testing::Values(CursorCase{"DownRight", {10, 10}, 1507, 1506}, CursorCase{"UpRight", {10, -10}, 1506, 1507},
                      CursorCase{"AlmostRight", {10, 1}, 1505, 1508}, CursorCase{"Down", {0, 10}, 1508, 1505},
                      CursorCase{"Left", {-10, 0}, 1505, 1508}, CursorCase{"Below70", AtDegrees(69.9), 1507, 1506},
                      CursorCase{"Above70", AtDegrees(70.1), 1508, 1505}, CursorCase{"At111", AtDegrees(111.0), 1506, 1507},
                      CursorCase{"BelowMinus110", AtDegrees(-110.1), 1507, 1506},
                      CursorCase{"AboveMinus110", AtDegrees(-109.9), 1508, 1505},
                      CursorCase{"At165", AtDegrees(165.0), 1505, 1508},
                      CursorCase{"NotANumber",
                                 {std::numeric_limits<double>::quiet_NaN(), 1.0},
                                 1508,
                                 1505}),
    [](const auto& info) { return std::string(info.param.name); });

// The first string takes the strongest axis, the second the remaining ones in falling order.
struct OrientationCase
{
    const char* name;
    Vector3D direction;
    const char* main;
    const char* second;
};

class OrientationLabels : public ::testing::TestWithParam<OrientationCase>
{
};

TEST_P(OrientationLabels, StrongestAxisFirstTiesInTableOrder)
{
    const OrientationCase& c = GetParam();
    // Both strings start with other text, so a result that should be empty shows that the function
    // overwrites them.
    std::string main = "x", second = "y";
    GetOrientationLabels(c.direction, main, second);
    EXPECT_EQ(main, c.main);
    EXPECT_EQ(second, c.second);
}

// For (1, 1, 0) the tie puts P of the y axis before L of the x axis. For (0.7, -0.7, 0.14) the
// same order gives A first, then L, and the weak H is appended to the second string. A null
// direction leaves both empty.
INSTANTIATE_TEST_SUITE_P(Cases, OrientationLabels,
                         ::testing::Values(OrientationCase{"Feet", {0, 0, -1}, "F", ""},
                                           OrientationCase{"TieKeepsTableOrder", {1, 1, 0}, "P", "L"},
                                           OrientationCase{"Three", {0.7, -0.7, 0.14}, "A", "LH"},
                                           OrientationCase{"None", {0, 0, 0}, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
