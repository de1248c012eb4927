#include "graphics/ScanEllipse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/RegionStatistics.h"

namespace
{

// Below this a semi-axis is taken as none: 1 / a^2 would overflow into infinities and NaN chords.
constexpr double kMinimumSemiAxis = 1e-6;

// A chord end as a column: half away from zero, kept within one column of the image so that no
// far-off or non-finite value is converted.
int ColumnOf(double x, int columns)
{
    const double limited = std::clamp(std::round(x), -1.0, static_cast<double>(columns) + 1.0);
    return static_cast<int>(limited);
}

} // namespace

void ScanEllipse(RegionStatistics& statistics, const PixelEllipse& ellipse)
{
    const double a = ellipse.semiAxisA;
    const double b = ellipse.semiAxisB;
    if (!(a >= kMinimumSemiAxis && b >= kMinimumSemiAxis) || !std::isfinite(a) || !std::isfinite(b) ||
        !std::isfinite(ellipse.angle) || !std::isfinite(ellipse.centreColumn) || !std::isfinite(ellipse.centreRow) ||
        ellipse.rowCount <= 0)
        return;

    // A u^2 + B u v + C v^2 = 1 with u, v relative to the centre.
    const double cosine = std::cos(ellipse.angle);
    const double sine = std::sin(ellipse.angle);
    const double inverseA2 = 1.0 / (a * a);
    const double inverseB2 = 1.0 / (b * b);
    const double coefficientA = cosine * cosine * inverseA2 + sine * sine * inverseB2;
    const double coefficientB = 2.0 * sine * cosine * (inverseA2 - inverseB2);
    const double coefficientC = sine * sine * inverseA2 + cosine * cosine * inverseB2;
    const double cx = ellipse.centreColumn;
    const double cy = ellipse.centreRow;
    const int columns = statistics.GetColumns();
    const int rows = statistics.GetRows();

    const auto discriminant = [&](double row) {
        const double v = row - cy;
        const double bv = coefficientB * v;
        return bv * bv - 4.0 * coefficientA * (coefficientC * v * v - 1.0);
    };

    const std::int64_t firstRow = ellipse.firstRow;
    const std::int64_t lastRow = firstRow + ellipse.rowCount - 1;
    // Rows outside the image only tell whether the ellipse was cut. The discriminant falls off on
    // both sides of the centre row, so the row of a cut-off part nearest the centre decides.
    const auto markIfReached = [&](std::int64_t from, std::int64_t to) {
        if (from > to)
            return;
        const double nearest = std::clamp(std::round(cy), static_cast<double>(from), static_cast<double>(to));
        if (discriminant(nearest) >= 0.0)
            statistics.SetClipped();
    };
    markIfReached(firstRow, std::min<std::int64_t>(lastRow, -1));
    markIfReached(std::max<std::int64_t>(firstRow, rows), lastRow);

    const int top = static_cast<int>(std::max<std::int64_t>(firstRow, 0));
    const int bottom = static_cast<int>(std::min<std::int64_t>(lastRow, static_cast<std::int64_t>(rows) - 1));
    for (int r = top; r <= bottom; ++r)
    {
        const double d = discriminant(r);
        if (!(d >= 0.0))
            continue;
        const double v = r - cy;
        const double root = std::sqrt(d);
        const double x1 = cx + (-coefficientB * v - root) / (2.0 * coefficientA);
        const double x2 = cx + (-coefficientB * v + root) / (2.0 * coefficientA);
        // The right end moves by the left end's rounding, so the chord keeps its rounded length.
        const double rounding = std::round(x1) - x1;
        statistics.AddSpan(ColumnOf(x1, columns), ColumnOf(x2 + rounding, columns), r);
    }
}
