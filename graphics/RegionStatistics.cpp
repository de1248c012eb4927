/*
 * Gathers count, minimum, maximum, sum and sum of squares over the stored pixels of a region, then
 * turns them into one rescaled area result. A scan calls AddSpan for each run of columns, which
 * cuts the run to the image, picks the pixel type once and adds the totals of AccumulateSpan to
 * the members. ToResult comes last and changes nothing, so it may be called again after more
 * spans. The pixel buffer is borrowed and must outlive the accumulator.
 */
#include "graphics/RegionStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dicomdata/records/QevDicomImage.h"

namespace
{

// The index counts elements of T, not bytes: index 3 of a 16-bit buffer starts at byte 6.
template <typename T>
T Load(const unsigned char* pixels, std::uint64_t index)
{
    T value;
    std::memcpy(&value, pixels + index * sizeof(T), sizeof(T)); // pixel data need not be aligned
    return value;
}

struct SpanTotals
{
    std::int64_t minimum;
    std::int64_t maximum;
    std::int64_t sum;
    double sumOfSquares;
};

// One row's run of stored values. Integer sums are exact and let the compiler vectorise the loop;
// the squares of 32-bit values would leave 64 bits, so they add up as doubles.
template <typename T>
SpanTotals AccumulateSpan(const unsigned char* row, int first, int end)
{
    using Square = std::conditional_t<sizeof(T) <= 2, std::int64_t, double>;
    // The extremes start reversed so that the first pixel replaces both. A run without pixels
    // would return them as they are, so the caller must pass first < end, as AddSpan does.
    std::int64_t minimum = std::numeric_limits<std::int64_t>::max();
    std::int64_t maximum = std::numeric_limits<std::int64_t>::min();
    std::int64_t sum = 0;
    Square squares = 0;
    for (int c = first; c < end; ++c)
    {
        // Widening to 64 bits keeps the sign of signed types and the full range of unsigned 32-bit
        // values.
        const std::int64_t v = Load<T>(row, static_cast<std::uint64_t>(c));
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        sum += v;
        squares += static_cast<Square>(v) * static_cast<Square>(v);
    }
    return {minimum, maximum, sum, static_cast<double>(squares)};
}

std::size_t BytesOf(StoredPixelType type)
{
    switch (type)
    {
    case StoredPixelType::Unsigned8:
    case StoredPixelType::Signed8:
        return 1;
    case StoredPixelType::Unsigned16:
    case StoredPixelType::Signed16:
        return 2;
    case StoredPixelType::Unsigned32:
    case StoredPixelType::Signed32:
        return 4;
    case StoredPixelType::Unsupported:
        break;
    }
    return 0;
}

} // namespace

StoredPixelType StoredPixelTypeOf(const QevDatapackage::QevDicomImageBase& image)
{
    // Several samples per pixel are refused because an index here steps over one grey value at a
    // time.
    if (!image.GetPixelData() || image.GetSamplesPerPixel() != 1)
        return StoredPixelType::Unsupported;
    const int representation = image.GetPixelRepresentation();
    if (representation != 0 && representation != 1)
        return StoredPixelType::Unsupported;
    const bool isSigned = representation == 1;
    switch (image.GetBitsAllocated())
    {
    case 8:
        return isSigned ? StoredPixelType::Signed8 : StoredPixelType::Unsigned8;
    case 16:
        return isSigned ? StoredPixelType::Signed16 : StoredPixelType::Unsigned16;
    case 32:
        return isSigned ? StoredPixelType::Signed32 : StoredPixelType::Unsigned32;
    default:
        return StoredPixelType::Unsupported;
    }
}

double ReadStoredValue(const unsigned char* pixels, StoredPixelType type, std::uint64_t index)
{
    if (!pixels)
        return 0.0;
    switch (type)
    {
    case StoredPixelType::Unsigned8:
        return Load<std::uint8_t>(pixels, index);
    case StoredPixelType::Signed8:
        return Load<std::int8_t>(pixels, index);
    case StoredPixelType::Unsigned16:
        return Load<std::uint16_t>(pixels, index);
    case StoredPixelType::Signed16:
        return Load<std::int16_t>(pixels, index);
    case StoredPixelType::Unsigned32:
        // A double holds every 32-bit integer exactly, so no stored value is rounded on return.
        return Load<std::uint32_t>(pixels, index);
    case StoredPixelType::Signed32:
        return Load<std::int32_t>(pixels, index);
    case StoredPixelType::Unsupported:
        break;
    }
    return 0.0;
}

RegionStatistics::RegionStatistics(const QevDatapackage::QevDicomImage& image)
    : RegionStatistics(image.GetPixelData(), StoredPixelTypeOf(image), image.GetColumns(), image.GetRows(),
                       image.GetRescaleSlope(), image.GetRescaleIntercept())
{
}

// Missing pixels or an empty matrix turn the type into Unsupported. AddSpan and ToResult test the
// type alone and rely on this for a null buffer.
RegionStatistics::RegionStatistics(const unsigned char* pixels, StoredPixelType type, int columns, int rows,
                                   double slope, double intercept)
    : m_pixels(pixels),
      m_type(pixels && columns > 0 && rows > 0 ? type : StoredPixelType::Unsupported),
      m_columns(std::max(columns, 0)),
      m_rows(std::max(rows, 0)),
      m_slope(slope),
      m_intercept(intercept)
{
}

RegionStatistics::~RegionStatistics() = default;

void RegionStatistics::AddSpan(int first, int end, int row)
{
    // Cutting comes before the test for an empty run, so a span wholly beside the image still
    // marks the region clipped. With 10 columns, a span from -2 to 3 counts columns 0, 1 and 2,
    // yet ToResult will then report no valid result.
    if (first < 0)
    {
        first = 0;
        m_clipped = true;
    }
    if (end > m_columns)
    {
        end = m_columns;
        m_clipped = true;
    }
    if (row < 0 || row >= m_rows)
    {
        m_clipped = true;
        return;
    }
    if (first >= end || m_type == StoredPixelType::Unsupported)
        return;
    // The offset is worked out in 64 bits: row 30000 of a 40000-column, 16-bit image starts at
    // byte 2,400,000,000, beyond a signed 32-bit int.
    const unsigned char* line =
        m_pixels + static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(m_columns) * BytesOf(m_type);
    SpanTotals span{};
    switch (m_type)
    {
    case StoredPixelType::Unsigned8:
        span = AccumulateSpan<std::uint8_t>(line, first, end);
        break;
    case StoredPixelType::Signed8:
        span = AccumulateSpan<std::int8_t>(line, first, end);
        break;
    case StoredPixelType::Unsigned16:
        span = AccumulateSpan<std::uint16_t>(line, first, end);
        break;
    case StoredPixelType::Signed16:
        span = AccumulateSpan<std::int16_t>(line, first, end);
        break;
    case StoredPixelType::Unsigned32:
        span = AccumulateSpan<std::uint32_t>(line, first, end);
        break;
    case StoredPixelType::Signed32:
        span = AccumulateSpan<std::int32_t>(line, first, end);
        break;
    case StoredPixelType::Unsupported:
        return;
    }
    // The first span sets the extremes outright. Comparing it with the initial zeros would report
    // a minimum of 0 for a region whose values run from 50 to 90.
    if (m_count == 0)
    {
        m_minimum = span.minimum;
        m_maximum = span.maximum;
    }
    else
    {
        m_minimum = std::min(m_minimum, span.minimum);
        m_maximum = std::max(m_maximum, span.maximum);
    }
    m_count += end - first;
    m_sum += span.sum;
    m_sumOfSquares += span.sumOfSquares;
}

ROIResult RegionStatistics::ToResult(double rowSpacing, double columnSpacing) const
{
    ROIResult result;
    result.type = ResultArea;
    // An empty region has no mean, minimum or maximum: it is not a measurement of zeros.
    if (!IsSupported() || m_clipped || m_count == 0)
        return result;
    const double n = static_cast<double>(m_count);
    const double storedMean = static_cast<double>(m_sum) / n;
    // Mean of the squares minus the square of the mean; rounding can push a uniform region
    // slightly below zero, which fabs keeps out of the square root. Stored values 2, 4 and 6 give
    // 56 / 3 - 16 = 2.667.
    const double storedVariance = std::fabs(m_sumOfSquares / n - storedMean * storedMean);
    double minimum = m_slope * static_cast<double>(m_minimum) + m_intercept;
    double maximum = m_slope * static_cast<double>(m_maximum) + m_intercept;
    if (minimum > maximum)
        std::swap(minimum, maximum); // a negative slope turns the order round
    result.valid = true;
    result.values[0] = rowSpacing * columnSpacing * n;
    result.values[1] = n;
    result.values[2] = minimum;
    result.values[3] = maximum;
    result.values[4] = m_slope * storedMean + m_intercept;
    // The intercept shifts every value alike and so leaves the spread unchanged, while the slope
    // scales it. With slope 2 and intercept -10, the values 2, 4 and 6 have mean -2 and deviation
    // 2 x 1.633 = 3.266.
    result.values[5] = std::fabs(m_slope) * std::sqrt(storedVariance);
    return result;
}
