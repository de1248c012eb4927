// The scans that find a region's pixels and the accumulator they feed, on plain buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "graphics/RegionStatistics.h"
#include "graphics/ScanEllipse.h"
#include "graphics/ScanPolygon.h"

namespace
{

// A 16-bit image whose pixel value is its column, so a row's span shows as minimum and maximum.
struct ColumnRamp
{
    ColumnRamp(int columns, int rows) : columns(columns), rows(rows)
    {
        // Sized before the loops because they write by index. Pixel (c, r) sits at r * columns +
        // c, and the cast keeps a column exact only below 65536.
        values.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                values[static_cast<std::size_t>(r * columns + c)] = static_cast<std::uint16_t>(c);
    }
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(values.data()); }

    int columns;
    int rows;
    std::vector<std::uint16_t> values;
};

// Notes the pixels each row gets, as cut to the image.
class SpanRecorder : public RegionStatistics
{
public:
    // Slope 1 and intercept 0 keep the rescaled values equal to the stored column numbers.
    explicit SpanRecorder(const ColumnRamp& image)
        : RegionStatistics(image.Bytes(), StoredPixelType::Unsigned16, image.columns, image.rows, 1.0, 0.0)
    {
    }
    void AddSpan(int first, int end, int row) override
    {
        // The base class decides what counts, so the count is compared before and after: a span
        // wholly outside the image leaves it unchanged and gets no entry. The noted run is cut the
        // same way, and its exclusive end becomes an inclusive last column. On 64 columns the span
        // from -2 to 18 is noted as 0 to 17.
        const std::int64_t before = GetCount();
        RegionStatistics::AddSpan(first, end, row);
        if (GetCount() > before)
            columnsOfRow[row].push_back({std::max(first, 0), std::min(end, GetColumns()) - 1});
    }
    /// Pixels counted in the row.
    int CountOf(int row) const
    {
        // Looks the row up with find because the method is const. A row without an entry counts 0.
        // The tests' own columnsOfRow[row] inserts an empty list instead, which compares equal to
        // no runs.
        const auto found = columnsOfRow.find(row);
        int n = 0;
        if (found != columnsOfRow.end())
            for (const auto& run : found->second)
                n += run.second - run.first + 1;
        return n;
    }

    /// Per row the runs of columns counted, first and last inclusive.
    std::map<int, std::vector<std::pair<int, int>>> columnsOfRow;
};

using Runs = std::vector<std::pair<int, int>>;

TEST(ScanEllipse, AxisAlignedEllipseOf184Pixels)
{
    const ColumnRamp image(512, 512);
    SpanRecorder recorder(image);
    // Centre, semi-axes, angle, first row, row count.
    ScanEllipse(recorder, PixelEllipse{100, 100, 10, 6, 0, 94, 13});

    // Each row holds its chord length rounded. The centre row has 20 pixels, and the rows 1 to 5
    // away from it have 20, 19, 17, 15 and 11 on either side, so 20 + 2 * 82 = 184.
    EXPECT_EQ(recorder.GetCount(), 184);
    EXPECT_FALSE(recorder.IsClipped());
    // Rows 94 and 106 lie exactly one semi-axis from the centre. The ellipse only touches them in
    // a point, so their chord has length zero and gives no pixel.
    EXPECT_EQ(recorder.CountOf(94), 0);
    EXPECT_EQ(recorder.CountOf(106), 0);
    // Five rows from the centre the half chord is 10 * sqrt(1 - 25/36), about 5.53. The chord
    // starts at 94.47, rounded to 94, and is 11.06 long, rounded to 11 pixels, which ends the run
    // at 104.
    EXPECT_EQ(recorder.columnsOfRow[95], (Runs{{94, 104}}));
    // The chord runs from 90 to 110, and its length of 20 ends the run at 109, not 110.
    EXPECT_EQ(recorder.columnsOfRow[100], (Runs{{90, 109}}));
    EXPECT_EQ(recorder.columnsOfRow[105], (Runs{{94, 104}}));
    // Symmetric about the centre row.
    for (int v = 1; v <= 5; ++v)
        EXPECT_EQ(recorder.CountOf(100 - v), recorder.CountOf(100 + v)) << v;
}

// Every row of a tilted ellipse covers its chord: it starts at the chord's left end rounded and is
// as long as the chord rounded. The chords are found here by walking along the row.
TEST(ScanEllipse, TiltedEllipseCoversTheTiltedChords)
{
    const ColumnRamp image(200, 200);
    SpanRecorder recorder(image);
    // The tilt has sine 0.447 and cosine 0.894, so the ellipse reaches sqrt(820), about 28.6 rows,
    // above and below row 90. The scan range of rows 30 to 150 is wider on purpose of the check:
    // the rows beyond the ellipse must come out empty.
    const PixelEllipse ellipse{100, 90, 50, 20, std::atan2(1.0, 2.0), 30, 121};
    ScanEllipse(recorder, ellipse);
    ASSERT_FALSE(recorder.IsClipped());

    const double c = std::cos(ellipse.angle), s = std::sin(ellipse.angle);
    int rowsWithPixels = 0;
    for (int r = 30; r <= 150; ++r)
    {
        // The row's chord: points (x, r) with (u/a)^2 + (w/b)^2 <= 1 in the ellipse's own axes,
        // found by bisection on either side of the chord's middle.
        const auto inside = [&](double x) {
            // Turns the point into the ellipse's own axes. The centre 100, 90 and the squared
            // semi-axes 2500 and 400 repeat the numbers of the ellipse above and must change
            // together with them.
            const double dx = x - 100.0, dy = r - 90.0;
            const double u = dx * c + dy * s, w = -dx * s + dy * c;
            return u * u / 2500.0 + w * w / 400.0 <= 1.0;
        };
        // NaN marks a row that the ellipse does not meet, since 0 would be a possible left end.
        double left = std::numeric_limits<double>::quiet_NaN();
        // Steps of 0.01 put the left end found at most about 0.01 inside the true one. The right
        // end is found with the same step, so the length may come out about 0.02 short.
        for (double x = 0; x <= 200; x += 0.01)
            if (inside(x))
            {
                left = x;
                break;
            }
        if (std::isnan(left))
        {
            EXPECT_EQ(recorder.CountOf(r), 0) << r;
            continue;
        }
        double right = left;
        while (inside(right + 0.01))
            right += 0.01;
        const double length = right - left;
        const Runs& runs = recorder.columnsOfRow[r];
        if (runs.empty())
        {
            // A chord shorter than half a pixel rounds to no pixels. The 0.02 on top allows for
            // the steps of the walk.
            EXPECT_LT(length, 0.52) << r;
            continue;
        }
        // An ellipse is convex, so a row can meet it in one run at most.
        ASSERT_EQ(runs.size(), 1u) << r;
        ++rowsWithPixels;
        // Rounding moves the start by up to 0.5 and the walk adds its step. The length in the next
        // check depends on both ends found, hence its slightly wider tolerance.
        EXPECT_NEAR(runs.front().first, left, 0.52) << r;
        EXPECT_NEAR(runs.front().second - runs.front().first + 1, length, 0.53) << r;
    }
    // Keeps the loop from passing on nearly empty rows. The ellipse covers rows 62 to 118, which
    // is 57 rows.
    EXPECT_GT(rowsWithPixels, 50);
    // About the ellipse's area, pi a b.
    EXPECT_NEAR(static_cast<double>(recorder.GetCount()), M_PI * 50 * 20, 40.0);
}

TEST(ScanEllipse, CutAtTheBorderIsClippedTouchingIsNot)
{
    const ColumnRamp image(64, 64);
    SpanRecorder left(image);
    // Centre column 10 and semi-axis 10 start the middle chord exactly at column 0, so nothing is
    // lost.
    ScanEllipse(left, PixelEllipse{10, 30, 10, 5, 0, 25, 11});
    EXPECT_FALSE(left.IsClipped());
    EXPECT_EQ(left.columnsOfRow[30].front().first, 0);

    SpanRecorder cut(image);
    ScanEllipse(cut, PixelEllipse{8, 30, 10, 5, 0, 25, 11});
    EXPECT_TRUE(cut.IsClipped());
    EXPECT_GT(cut.GetCount(), 0);
    // Centre column 8 gives a chord from -2 to 18, a run of 20 pixels from -2 to 17. Cutting it at
    // the border leaves 0 to 17.
    EXPECT_EQ(cut.columnsOfRow[30].front(), std::make_pair(0, 17));

    // Rows above the image are only noted, never read.
    SpanRecorder top(image);
    // The ellipse covers rows -3 to 7, so its upper part falls outside the image.
    ScanEllipse(top, PixelEllipse{30, 2, 10, 5, 0, -3, 11});
    EXPECT_TRUE(top.IsClipped());
    EXPECT_EQ(top.CountOf(-1), 0);
    EXPECT_GT(top.CountOf(0), 0);

    // The same rows in the scan range, but the ellipse stops before the image's edge.
    SpanRecorder margin(image);
    // This ellipse covers rows 5 to 15. The scanned rows -3 to -1 have no chord, so being clipped
    // depends on pixels lost and not on the range scanned.
    ScanEllipse(margin, PixelEllipse{30, 10, 10, 5, 0, -3, 30});
    EXPECT_FALSE(margin.IsClipped());
}

// Degenerate and absurd ellipses count nothing and never leave the buffer (the sanitizers watch).
TEST(ScanEllipse, CollapsedOrAbsurdAxesCountNothingOrStayInside)
{
    const ColumnRamp image(32, 16);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        // The axes come first here while PixelEllipse takes the centre first, so the call below
        // reorders them.
        double a, b, cx, cy;
        int firstRow, rowCount;
    };
    // Zero, tiny, NaN and infinite input in turn. The square of 1e-300 underflows to 0 in a
    // double, so an axis can be above zero and still lead to a division by zero.
    for (const Case& k : std::vector<Case>{{0, 5, 10, 8, 3, 10},
                                           {5, 0, 10, 8, 3, 10},
                                           {1e-300, 5, 10, 8, 3, 10},
                                           {nan, 5, 10, 8, 3, 10},
                                           {5, 5, nan, 8, 3, 10},
                                           {inf, 5, 10, 8, 3, 10}})
    {
        SpanRecorder recorder(image);
        ScanEllipse(recorder, PixelEllipse{k.cx, k.cy, k.a, k.b, 0, k.firstRow, k.rowCount});
        EXPECT_EQ(recorder.GetCount(), 0) << k.a << " " << k.b;
        EXPECT_FALSE(recorder.ToResult(1, 1).valid);
    }
    // Much larger than the image: every pixel once, clipped.
    SpanRecorder huge(image);
    // The first row plus the row count is 1073741823, which still fits an int. The chord ends do
    // not: with this tilt the half chord is about 1e9 / sin(0.3), or 3.4e9, so they have to be
    // limited before they become columns.
    ScanEllipse(huge, PixelEllipse{16, 8, 1e12, 1e9, 0.3, std::numeric_limits<int>::min() / 2,
                                   std::numeric_limits<int>::max()});
    EXPECT_EQ(huge.GetCount(), 32 * 16);
    EXPECT_TRUE(huge.IsClipped());
}

struct OutlineCase
{
    const char* name;
    std::vector<PixelVertex> vertices;
    // The count covers the whole outline, while someRows lists only the rows worth checking one by
    // one. An empty list there means that the row must have no pixels.
    int pixels;
    std::map<int, Runs> someRows;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const OutlineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScanPolygonOutlines : public ::testing::TestWithParam<OutlineCase>
{
};

TEST_P(ScanPolygonOutlines, ExactPixels)
{
    const OutlineCase& c = GetParam();
    const ColumnRamp image(512, 512);
    SpanRecorder recorder(image);
    // Rows grow downwards, so the largest row is the lowest one. Its own row holds no pixels: the
    // triangle expects none in row 20 and the square none in row 15.
    int lowest = 0;
    for (const PixelVertex& v : c.vertices)
        lowest = std::max(lowest, v.row);
    ScanPolygon(recorder, c.vertices, 0, lowest);
    EXPECT_EQ(recorder.GetCount(), c.pixels);
    EXPECT_FALSE(recorder.IsClipped());
    // Indexing a row that was never noted yields an empty list, so cases with no runs compare
    // correctly.
    for (const auto& [row, runs] : c.someRows)
        EXPECT_EQ(recorder.columnsOfRow[row], runs) << "row " << row;
}

// Takes its own copy and turns the winding round, which leaves the outline's shape as it is.
std::vector<PixelVertex> Reversed(std::vector<PixelVertex> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// Covers columns and rows 5 to 14: the left and top edges belong to the square, the right and
// bottom ones do not.
const std::vector<PixelVertex> kSquare{{5, 5}, {15, 5}, {15, 15}, {5, 15}};
// The notch ends in a horizontal edge in row 10, from column 8 to 12.
const std::vector<PixelVertex> kFlatNotch{{0, 0}, {8, 10}, {12, 10}, {20, 0}, {20, 20}, {0, 20}};

// In the triangle, row 11 lies between 9 and 11 and gets columns 9 and 10. Rows 11 to 19 hold 2,
// 4, up to 18 pixels, 90 in all. The V notch's tip is crossed twice in row 10, hence two adjoining
// runs rather than one. For the flat notch the winding matters in the row of the horizontal edge:
// 8 pixels one way and 12 the other, which is the difference between 260 and 264.
INSTANTIATE_TEST_SUITE_P(
    Outlines, ScanPolygonOutlines,
    ::testing::Values(
        OutlineCase{
            "Triangle", {{10, 10}, {20, 20}, {0, 20}}, 90, {{10, {}}, {11, {{9, 10}}}, {19, {{1, 18}}}, {20, {}}}},
        OutlineCase{"Square", kSquare, 100, {{4, {}}, {5, {{5, 14}}}, {14, {{5, 14}}}, {15, {}}}},
        OutlineCase{"SquareReversed", Reversed(kSquare), 100, {{5, {{5, 14}}}, {14, {{5, 14}}}}},
        OutlineCase{"SquareFromAnotherCorner", {{15, 15}, {5, 15}, {5, 5}, {15, 5}}, 100, {{5, {{5, 14}}}}},
        OutlineCase{"VNotch",
                    {{0, 0}, {10, 10}, {20, 0}, {20, 20}, {0, 20}},
                    290,
                    {{1, {{0, 0}, {19, 19}}}, {9, {{0, 8}, {11, 19}}}, {10, {{0, 9}, {10, 19}}}, {19, {{0, 19}}}}},
        OutlineCase{"FlatNotch", kFlatNotch, 260, {{10, {{0, 7}}}, {11, {{0, 19}}}}},
        OutlineCase{"FlatNotchReversed", Reversed(kFlatNotch), 264, {{10, {{0, 11}}}}}),
    [](const ::testing::TestParamInfo<OutlineCase>& info) { return std::string(info.param.name); });

// Neighbours are taken round the outline whichever vertex starts it, also for two vertices.
TEST(ScanPolygon, FewVerticesAndFlatOutlinesCountNothing)
{
    const ColumnRamp image(64, 64);
    for (const std::vector<PixelVertex>& outline : std::vector<std::vector<PixelVertex>>{{{3, 3}, {20, 40}},
                                                                                         {{20, 40}, {3, 3}},
                                                                                         {{3, 7}, {30, 7}, {50, 7}},
                                                                                         {{5, 5}, {5, 5}, {5, 5}},
                                                                                         {{9, 9}},
                                                                                         {}})
    {
        SpanRecorder recorder(image);
        // An outline of two vertices runs there and back along one line, so both crossings of a
        // row coincide and leave no width. The last outline is empty and must be accepted too.
        ScanPolygon(recorder, outline, 0, 64);
        EXPECT_EQ(recorder.GetCount(), 0) << outline.size();
        EXPECT_FALSE(recorder.ToResult(1, 1).valid);
    }
}

// Whatever the outline, the scan reads only the image's pixels and notes the cut.
TEST(ScanPolygon, OutlinesPastTheImageAreCutAndNoted)
{
    const ColumnRamp image(40, 30);
    // Half the int range is the most that still lets -big + 2 * big and the difference of two
    // coordinates fit an int. Products of such coordinates do not fit.
    const int big = std::numeric_limits<int>::max() / 2;
    for (const std::vector<PixelVertex>& outline : std::vector<std::vector<PixelVertex>>{
             {{-10, -10}, {60, 5}, {20, 50}}, {{-big, -big}, {big, 3}, {5, big}}, {{10, 10}, {-25, 20}, {10, 25}}})
    {
        SpanRecorder recorder(image);
        // The third outline stays within the image's rows and leaves only at the left, so a cut in
        // columns alone must be noted as well.
        ScanPolygon(recorder, outline, -big, 2 * big);
        EXPECT_TRUE(recorder.IsClipped());
        EXPECT_LE(recorder.GetCount(), 40 * 30);
        for (const auto& [row, runs] : recorder.columnsOfRow)
        {
            // The recorder notes a row only when the count grew, so a row outside 0 to 29 here
            // would mean that pixels outside the image were counted.
            EXPECT_GE(row, 0);
            EXPECT_LT(row, 30);
        }
    }
}

// The accumulator over every stored type: rescaled minimum, maximum, mean and population standard
// deviation, also with a negative slope.
template <typename T>
class RegionStatisticsTyped : public ::testing::Test
{
};
using StoredTypes =
    ::testing::Types<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::uint32_t, std::int32_t>;
TYPED_TEST_SUITE(RegionStatisticsTyped, StoredTypes);

// Signed 16-bit is what remains after the other checks. A type added to StoredTypes without its
// own branch would be read as that.
template <typename T>
StoredPixelType TypeOf()
{
    if (std::is_same<T, std::uint8_t>::value)
        return StoredPixelType::Unsigned8;
    if (std::is_same<T, std::int8_t>::value)
        return StoredPixelType::Signed8;
    if (std::is_same<T, std::uint16_t>::value)
        return StoredPixelType::Unsigned16;
    if (std::is_same<T, std::uint32_t>::value)
        return StoredPixelType::Unsigned32;
    if (std::is_same<T, std::int32_t>::value)
        return StoredPixelType::Signed32;
    return StoredPixelType::Signed16;
}

TYPED_TEST(RegionStatisticsTyped, RescaledStatisticsOfTheSpans)
{
    // 6 x 2 with the type's extremes in it.
    const TypeParam lo = std::numeric_limits<TypeParam>::min();
    const TypeParam hi = std::numeric_limits<TypeParam>::max();
    // The small values fit even the 8-bit types. The 5 in column 5 is left out of the spans below.
    const std::vector<TypeParam> pixels{lo, 1, 2, 3, hi, 5, 6, 7, 8, 9, 10, 11};
    std::vector<unsigned char> bytes(pixels.size() * sizeof(TypeParam) + 1);
    // Off by one byte, as pixel data inside a dataset need not be aligned.
    std::memcpy(bytes.data() + 1, pixels.data(), pixels.size() * sizeof(TypeParam));
    // A negative slope swaps the extremes: for unsigned bytes and slope -0.5 the stored 255
    // becomes the minimum -227.5 and the stored 0 the maximum -100.
    for (const double slope : {2.0, -0.5})
    {
        RegionStatistics statistics(bytes.data() + 1, TypeOf<TypeParam>(), 6, 2, slope, -100.0);
        statistics.AddSpan(0, 5, 0);
        statistics.AddSpan(2, 4, 1);
        std::vector<double> values;
        // Spans exclude their end, so they cover columns 0 to 4 of row 0 and columns 2 and 3 of
        // row 1. At six pixels a row the latter are indices 8 and 9.
        for (const int index : {0, 1, 2, 3, 4, 8, 9})
            values.push_back(slope * static_cast<double>(pixels[static_cast<std::size_t>(index)]) - 100.0);
        double sum = 0, minimum = values[0], maximum = values[0];
        for (const double v : values)
        {
            sum += v;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
        const double mean = sum / values.size();
        double squares = 0;
        for (const double v : values)
            squares += (v - mean) * (v - mean);
        // A pixel of 0.5 by 2.0 has area 1, so seven pixels give an area of 7.
        const ROIResult r = statistics.ToResult(0.5, 2.0);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.type, ResultArea);
        EXPECT_EQ(r.values[0], 7.0);
        EXPECT_EQ(r.values[1], 7.0);
        EXPECT_DOUBLE_EQ(r.values[2], minimum);
        EXPECT_DOUBLE_EQ(r.values[3], maximum);
        // The tolerance follows the range of values, as the 32-bit types reach billions where a
        // fixed one would be too strict.
        EXPECT_NEAR(r.values[4], mean, 1e-9 * std::fabs(maximum - minimum));
        EXPECT_NEAR(r.values[5], std::sqrt(squares / values.size()), 1e-9 * std::fabs(maximum - minimum));
    }
}

// Five ways to have no usable region: an unsupported type, a span of no columns, a span past both
// sides, a row just below the image and a null buffer.
TEST(RegionStatistics, UnsupportedEmptyOrCutRegionsAreNotValidAndCarryZeros)
{
    const std::vector<std::uint16_t> pixels(16, 7);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.data());

    RegionStatistics unsupported(bytes, StoredPixelType::Unsupported, 4, 4, 1, 0);
    unsupported.AddSpan(0, 4, 0);
    RegionStatistics empty(bytes, StoredPixelType::Unsigned16, 4, 4, 1, 0);
    empty.AddSpan(2, 2, 1);
    RegionStatistics cut(bytes, StoredPixelType::Unsigned16, 4, 4, 1, 0);
    cut.AddSpan(-1, 9, 1);
    // The four pixels inside are counted, yet the result below is not valid, because statistics of
    // a part would pass for those of the region.
    EXPECT_EQ(cut.GetCount(), 4);
    RegionStatistics below(bytes, StoredPixelType::Unsigned16, 4, 4, 1, 0);
    below.AddSpan(0, 4, 4);
    EXPECT_EQ(below.GetCount(), 0);
    RegionStatistics noPixels(nullptr, StoredPixelType::Unsigned16, 4, 4, 1, 0);
    noPixels.AddSpan(0, 4, 0);

    for (const RegionStatistics* s : {&unsupported, &empty, &cut, &below, &noPixels})
    {
        const ROIResult r = s->ToResult(1, 1);
        // The type stays set without a valid result, so a reader can still tell which kind of
        // measurement failed.
        EXPECT_EQ(r.type, ResultArea);
        EXPECT_FALSE(r.valid);
        for (const double v : r.values)
            EXPECT_EQ(v, 0.0);
    }
}

} // namespace
