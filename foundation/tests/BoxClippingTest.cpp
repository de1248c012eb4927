#include "foundation/BoxClipping.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

using VornDicomArithmetic::ClipSpan;
using VornDicomArithmetic::ClipToBox;
using VornDicomArithmetic::ClipTolerance;

namespace
{

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();
// The tolerance of the ray kernels: below 1e-7 a line runs along the faces, and may lie that far outside.
const ClipTolerance kRays{1e-7, 1e-7};
const ClipTolerance kExact{};

// The box [0, 10] x [0, 5] x [0, 4]; a case's line is start + t * delta, its span [0, spanEnd].
struct BoxCase
{
    const char* name;
    std::array<double, 3> start;
    std::array<double, 3> delta;
    ClipTolerance tolerance;
    int axes;
    double spanEnd;
    bool kept;
    double t0;
    double t1;
    int entryAxis;
    int exitAxis;
};

class ClipToBoxTest : public ::testing::TestWithParam<BoxCase>
{
};

TEST_P(ClipToBoxTest, KeepsThePartInsideTheBox)
{
    const BoxCase& c = GetParam();
    const double low[3] = {0.0, 0.0, 0.0};
    const double high[3] = {10.0, 5.0, 4.0};
    ClipSpan span;
    span.t1 = c.spanEnd;
    ASSERT_EQ(ClipToBox(c.start.data(), c.delta.data(), low, high, c.axes, c.tolerance, span), c.kept);
    if (!c.kept)
        return;
    EXPECT_DOUBLE_EQ(span.t0, c.t0);
    EXPECT_DOUBLE_EQ(span.t1, c.t1);
    EXPECT_EQ(span.entryAxis, c.entryAxis);
    EXPECT_EQ(span.exitAxis, c.exitAxis);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipToBoxTest,
    ::testing::Values(
        BoxCase{"Inside", {1, 1, 1}, {1, 2, 1}, kRays, 3, 1.0, true, 0.0, 1.0, -1, -1},
        BoxCase{"ThroughAlongX", {-5, 2, 2}, {20, 0, 0}, kRays, 3, 1.0, true, 0.25, 0.75, 0, 0},
        BoxCase{"Backwards", {15, 2, 2}, {-20, 0, 0}, kRays, 3, 1.0, true, 0.25, 0.75, 0, 0},
        // In through the bottom (t = 1/3), out through the right side (t = 11/12) before the top.
        BoxCase{"InOnOneAxisOutOnAnother", {-1, -2, 2}, {12, 6, 0}, kRays, 3, 1.0, true, 1.0 / 3.0, 11.0 / 12.0, 1, 0},
        BoxCase{"InAlongZ", {1, 1, -3}, {0, 0, 10}, kRays, 3, 1.0, true, 0.3, 0.7, 2, 2},
        BoxCase{"Misses", {-5, 7, 2}, {20, 1, 0}, kRays, 3, 1.0, false, 0, 0, 0, 0},
        BoxCase{"StopsShort", {-5, 2, 2}, {4, 0, 0}, kRays, 3, 1.0, false, 0, 0, 0, 0},
        BoxCase{"PointsAway", {12, 2, 2}, {5, 0, 0}, kRays, 3, 1.0, false, 0, 0, 0, 0},
        // Touching the corner (0, 5) leaves a single point.
        BoxCase{"TouchesACorner", {-1, 4, 2}, {2, 2, 0}, kRays, 3, 1.0, true, 0.5, 0.5, 0, 1},
        // Ending on a face, or starting on one, keeps the face.
        BoxCase{"EndsOnAFace", {-10, 2, 2}, {10, 0, 0}, kRays, 3, 1.0, true, 1.0, 1.0, 0, -1},
        BoxCase{"StartsOnAFace", {10, 2, 2}, {5, 0, 0}, kRays, 3, 1.0, true, 0.0, 0.0, -1, 0},
        BoxCase{"AlongAFace", {-5, 5, 2}, {20, 0, 0}, kRays, 3, 1.0, true, 0.25, 0.75, 0, 0},
        BoxCase{"AlongAFaceWithinTheTolerance", {-5, 5 + 5e-8, 2}, {20, 0, 0}, kRays, 3, 1.0, true, 0.25, 0.75, 0, 0},
        BoxCase{"AlongAFaceBeyondTheTolerance", {-5, 5 + 2e-7, 2}, {20, 0, 0}, kRays, 3, 1.0, false, 0, 0, 0, 0},
        BoxCase{"AlongTheLowFaceWithinTheTolerance", {-5, -5e-8, 2}, {20, 0, 0}, kRays, 3, 1.0, true, 0.25, 0.75, 0, 0},
        BoxCase{"AlongTheLowFaceBeyondTheTolerance", {-5, -2e-7, 2}, {20, 0, 0}, kRays, 3, 1.0, false, 0, 0, 0, 0},
        // Moving less than the parallel limit, the line counts as running along the face.
        BoxCase{"DriftCountsAsParallel", {-5, 5, 2}, {20, 5e-8, 0}, kRays, 3, 1.0, true, 0.25, 0.75, 0, 0},
        BoxCase{"DriftOutsideIsRefused", {-5, 6, 2}, {20, -5e-8, 0}, kRays, 3, 1.0, false, 0, 0, 0, 0},
        // Without a tolerance the bounds themselves still count, and only a delta of 0 is parallel.
        BoxCase{"ExactOnTheFace", {-5, 5, 2}, {20, 0, 0}, kExact, 3, 1.0, true, 0.25, 0.75, 0, 0},
        BoxCase{"ExactJustOutside", {-5, 5 + 1e-12, 2}, {20, 0, 0}, kExact, 3, 1.0, false, 0, 0, 0, 0},
        BoxCase{"ExactTinyMoveIsNotParallel", {-5, 2, 2}, {20, 1e-300, 0}, kExact, 3, 1.0, true, 0.25, 0.75, 0, 0},
        BoxCase{"NaNStartOnAParallelAxis", {1, kNaN, 1}, {1, 0, 0}, kRays, 3, 1.0, false, 0, 0, 0, 0},
        // A NaN parameter narrows nothing; callers that care refuse non-finite input first.
        BoxCase{"NaNDeltaNarrowsNothing", {1, 1, 1}, {kNaN, 0, 0}, kRays, 3, 1.0, true, 0.0, 1.0, -1, -1},
        BoxCase{"InfiniteDeltaKeepsTheStart", {1, 1, 1}, {kInfinity, 0, 0}, kRays, 3, 1.0, true, 0.0, 0.0, -1, 0},
        // The span the caller gives is narrowed, not replaced: a row of 100 pixels.
        BoxCase{"GivenSpan", {-2, 1, 1}, {0.5, 0, 0}, kExact, 3, 100.0, true, 4.0, 24.0, 0, 0},
        BoxCase{"GivenSpanEndsFirst", {-2, 1, 1}, {0.5, 0, 0}, kExact, 3, 10.0, true, 4.0, 10.0, 0, -1},
        // Only the first `axes` axes count.
        BoxCase{"OnlyTheFirstAxes", {1, 1, 50}, {1, 1, 0}, kRays, 2, 1.0, true, 0.0, 1.0, -1, -1},
        BoxCase{"EveryAxisCounts", {1, 1, 50}, {1, 1, 0}, kRays, 3, 1.0, false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

} // namespace
