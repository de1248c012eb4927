#include "scene/LinearWindow.h"

#include <cmath>

namespace VornDicomScene
{

LinearWindow LinearWindow::FromStored(double storedCenter, double storedWidth)
{
    LinearWindow window;
    const double w1 = storedWidth - 1.0;
    const double c1 = storedCenter - 0.5;
    if (std::fabs(w1) < 1e-5)
    {
        // A window about one stored unit wide: a step at the centre. The line must pass through
        // the middle of the range at c1; an intercept taken from 1 / w1 would not.
        window.slope = 255.0;
        window.intercept = 127.5 - c1 * 255.0;
    }
    else
    {
        window.slope = 255.0 / w1;
        window.intercept = (c1 / w1 - 0.5) * -255.0;
    }
    window.low = c1 - w1 / 2.0;
    window.high = c1 + w1 / 2.0;
    return window;
}

namespace
{

double UsableSlope(double rescaleSlope)
{
    return (std::fabs(rescaleSlope) < 1e-15 || !std::isfinite(rescaleSlope)) ? 1.0 : rescaleSlope;
}

// The DICOM linear function needs widths of at least 1: its "- 1" and "- 0.5" would turn a
// narrower window (a dose in Gy, a ratio map) into a step. Such a window is taken exactly: its
// band C - W / 2 .. C + W / 2 spreads over the whole grey scale.
bool IsNarrowerThanOneUnit(double width)
{
    return width > 0.0 && width < 1.0;
}

} // namespace

LinearWindow LinearWindow::FromRescaled(double width, double center, double rescaleSlope, double rescaleIntercept)
{
    const double m = UsableSlope(rescaleSlope);
    if (m > 0.0)
    {
        double storedWidth = 0.0, storedCenter = 0.0;
        WindowToStoredUnits(width, center, m, rescaleIntercept, storedWidth, storedCenter);
        return FromStored(storedCenter, storedWidth);
    }
    // s * m + b <= C - 0.5 - (W - 1) / 2 turns into s >= c1 - w1 / 2 with the stored c1 and w1
    // below (w1 < 0 for W > 1), and likewise for the top of the band; the line is the same
    // expression as for a rising window.
    LinearWindow window;
    window.falling = true;
    const bool exact = IsNarrowerThanOneUnit(width);
    const double w1 = (exact ? width : width - 1.0) / m;
    const double c1 = ((exact ? center : center - 0.5) - rescaleIntercept) / m;
    if (std::fabs(w1) < 1e-5)
    {
        window.slope = -255.0;
        window.intercept = 127.5 + c1 * 255.0;
    }
    else
    {
        window.slope = 255.0 / w1;
        window.intercept = (c1 / w1 - 0.5) * -255.0;
    }
    window.low = c1 + w1 / 2.0;
    window.high = c1 - w1 / 2.0;
    return window;
}

unsigned char LinearWindow::Apply(double value) const
{
    if (!falling)
        return ApplyLinearWindow(value, slope, intercept, low, high);
    const double x = RoundHalfUp(value);
    if (x >= high)
        return 0;
    if (x < low)
        return 255;
    const double y = x * slope + intercept + 0.5;
    if (!(y >= 0.0))
        return 0;
    if (y >= 255.0)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(y));
}

double RoundHalfUp(double value)
{
    const double v = value + 0.5;
    // Beyond 2^52 every double is already whole; NaN and infinities pass through unchanged.
    if (!(std::fabs(v) < 4503599627370496.0))
        return v;
    const double t = static_cast<double>(static_cast<long long>(v));
    return t > v ? t - 1.0 : t;
}

unsigned char ApplyLinearWindow(double value, double slope, double intercept, double low, double high)
{
    const double x = RoundHalfUp(value);
    if (x <= low)
        return 0;
    if (x > high)
        return 255;
    const double y = x * slope + intercept + 0.5;
    // NaN fails both tests and ends at 0; converting an out-of-range double would be undefined.
    if (!(y >= 0.0))
        return 0;
    if (y >= 255.0)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(y));
}

unsigned char ValueToPaletteIndex(double value, double storedWidth, double storedCenter)
{
    const LinearWindow w = LinearWindow::FromStored(storedCenter, storedWidth);
    return ApplyLinearWindow(value, w.slope, w.intercept, w.low, w.high);
}

void WindowToStoredUnits(double width, double center, double rescaleSlope, double rescaleIntercept, double& storedWidth,
                         double& storedCenter)
{
    const double slope = UsableSlope(rescaleSlope);
    // The window function is defined on rescaled values: x_r <= C - 0.5 - (W - 1) / 2 gives 0, and
    // so on. Carrying its "- 0.5" and "- 1" over into stored units keeps the same band and line
    // (plain W / m and (C - b) / m would move both by up to 1 - m stored units).
    const bool exact = IsNarrowerThanOneUnit(width);
    storedWidth = (exact ? width : width - 1.0) / slope + 1.0;
    storedCenter = ((exact ? center : center - 0.5) - rescaleIntercept) / slope + 0.5;
}

} // namespace VornDicomScene
