#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/LinearWindow.h"

using namespace VornDicomScene;

namespace
{

unsigned char Apply(double value, double storedCenter, double storedWidth)
{
    const LinearWindow w = LinearWindow::FromStored(storedCenter, storedWidth);
    return ApplyLinearWindow(value, w.slope, w.intercept, w.low, w.high);
}

} // namespace

TEST(LinearWindow, ParametersOfCentre40Width400)
{
    const LinearWindow w = LinearWindow::FromStored(40.0, 400.0);
    EXPECT_DOUBLE_EQ(w.low, -160.0);
    EXPECT_DOUBLE_EQ(w.high, 239.0);
    EXPECT_DOUBLE_EQ(w.slope, 255.0 / 399.0);
    EXPECT_DOUBLE_EQ(w.intercept, (39.5 / 399.0 - 0.5) * -255.0);
}

TEST(LinearWindow, ValuesAroundTheBandOfCentre40Width400)
{
    struct Case
    {
        double value;
        int expected;
    };
    // Hand computed: y = x * 255 / 399 + 102.2556... + 0.5, truncated.
    const Case cases[] = {{-1000.0, 0}, {-160.0, 0},  {-159.6, 0},  {-159.0, 1}, {40.0, 128},
                          {239.0, 255}, {239.4, 255}, {240.0, 255}, {1e9, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(Apply(c.value, 40.0, 400.0), c.expected) << "value " << c.value;
}

TEST(LinearWindow, Centre128Width256IsTheIdentityOnBytes)
{
    const LinearWindow w = LinearWindow::FromStored(128.0, 256.0);
    EXPECT_DOUBLE_EQ(w.slope, 1.0);
    EXPECT_DOUBLE_EQ(w.intercept, 0.0);
    for (int v = 0; v <= 255; ++v)
        EXPECT_EQ(Apply(v, 128.0, 256.0), v);
    EXPECT_EQ(Apply(-1.0, 128.0, 256.0), 0);
    EXPECT_EQ(Apply(-70000.0, 128.0, 256.0), 0);
    EXPECT_EQ(Apply(256.0, 128.0, 256.0), 255);
    EXPECT_EQ(Apply(70000.0, 128.0, 256.0), 255);
}

TEST(LinearWindow, WidthOneIsAStepAtTheCentre)
{
    // Rounded values at or below c - 0.5 give 0, all others 255.
    EXPECT_EQ(ValueToPaletteIndex(99.0, 1.0, 100.0), 0);
    EXPECT_EQ(ValueToPaletteIndex(99.49, 1.0, 100.0), 0);
    EXPECT_EQ(ValueToPaletteIndex(99.5, 1.0, 100.0), 255);
    EXPECT_EQ(ValueToPaletteIndex(100.0, 1.0, 100.0), 255);
    EXPECT_EQ(ValueToPaletteIndex(99.0, 1.0, 100.4), 0);
    EXPECT_EQ(ValueToPaletteIndex(100.0, 1.0, 100.4), 255);
}

TEST(LinearWindow, WidthJustAboveOneStaysInsideTheByteRange)
{
    // w1 = 5e-6: the band holds the one whole value 100, at the centre of the window; it shows
    // as the middle grey, not as a wrapped or undefined conversion of -5e9.
    EXPECT_EQ(ValueToPaletteIndex(100.0, 1.0 + 5e-6, 100.5), 128);
    EXPECT_EQ(ValueToPaletteIndex(99.0, 1.0 + 5e-6, 100.5), 0);
    EXPECT_EQ(ValueToPaletteIndex(101.0, 1.0 + 5e-6, 100.5), 255);
}

TEST(LinearWindow, NonFiniteInputsGiveDefinedIndices)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ApplyLinearWindow(50.0, nan, nan, nan, nan), 0);
    EXPECT_EQ(ValueToPaletteIndex(50.0, inf, 0.0), 128); // an endless window: everything mid-grey
    EXPECT_EQ(ValueToPaletteIndex(nan, 400.0, 40.0), 0);
    EXPECT_EQ(ApplyLinearWindow(50.0, inf, 0.0, 0.0, 100.0), 255);
    EXPECT_EQ(ApplyLinearWindow(50.0, -inf, 0.0, 0.0, 100.0), 0);
}

TEST(LinearWindow, RoundHalfUpIsFloorOfValuePlusHalf)
{
    const double values[] = {-2.5, -1.5, -0.5, -0.49, 0.0, 0.49, 0.5, 1.5, 2.4999, 1e17, -1e17, 65535.5};
    for (double v : values)
        EXPECT_EQ(RoundHalfUp(v), std::floor(v + 0.5)) << v;
}

TEST(WindowToStoredUnits, SlopeOneOnlyRemovesTheIntercept)
{
    double width = 0.0, center = 0.0;
    WindowToStoredUnits(400.0, 40.0, 1.0, -1024.0, width, center);
    EXPECT_DOUBLE_EQ(width, 400.0);
    EXPECT_DOUBLE_EQ(center, 1064.0);
}

TEST(WindowToStoredUnits, StoredWindowKeepsTheBandAndLineOfTheRescaledOne)
{
    // Slope 2, intercept -1024, W 400, C 40: (399 / 2 + 1, (39.5 + 1024) / 2 + 0.5).
    double width = 0.0, center = 0.0;
    WindowToStoredUnits(400.0, 40.0, 2.0, -1024.0, width, center);
    EXPECT_DOUBLE_EQ(width, 200.5);
    EXPECT_DOUBLE_EQ(center, 532.25);

    // For any slope, the band edges map back onto C - 0.5 -/+ (W - 1) / 2 and the line onto the
    // DICOM line of the rescaled value.
    const double slopes[] = {0.684, 2.3, 0.05, 1.0};
    for (double m : slopes)
    {
        const double b = -37.0, W = 300.0, C = 1500.0;
        WindowToStoredUnits(W, C, m, b, width, center);
        const LinearWindow s = LinearWindow::FromStored(center, width);
        EXPECT_NEAR(s.low * m + b, C - 0.5 - (W - 1) / 2, 1e-9) << m;
        EXPECT_NEAR(s.high * m + b, C - 0.5 + (W - 1) / 2, 1e-9) << m;
        for (double stored = s.low; stored < s.high; stored += (s.high - s.low) / 7)
        {
            const double dicom = ((stored * m + b - (C - 0.5)) / (W - 1) + 0.5) * 255;
            EXPECT_NEAR(stored * s.slope + s.intercept, dicom, 1e-9) << m;
        }
    }
}

TEST(WindowToStoredUnits, AWindowNarrowerThanOneUnitIsTakenExactly)
{
    // A dose grid in Gy (slope 1e-6): the window 0.459 wide about 1.0245 Gy spans the grey scale,
    // where the DICOM linear function would have made a step of it.
    double width = 0.0, center = 0.0;
    WindowToStoredUnits(0.459, 1.0245, 1e-6, 0.0, width, center);
    EXPECT_NEAR(width, 459001.0, 1e-6);
    EXPECT_NEAR(center, 1024500.5, 1e-6);
    const LinearWindow window = LinearWindow::FromRescaled(0.459, 1.0245, 1e-6, 0.0);
    EXPECT_EQ(window.Apply(795000), 0);
    EXPECT_NEAR(window.Apply(1024500), 128, 1); // the middle, 127.5 give or take rounding
    EXPECT_EQ(window.Apply(1254000), 255);
    const int quarter = window.Apply(1024500 - 459000 / 4);
    EXPECT_NEAR(quarter, 64, 1);
}

TEST(WindowToStoredUnits, ZeroOrNonFiniteSlopeCountsAsOne)
{
    double width = 0.0, center = 0.0;
    for (double slope : {0.0, 1e-20, std::numeric_limits<double>::quiet_NaN()})
    {
        WindowToStoredUnits(400.0, 40.0, slope, -1024.0, width, center);
        EXPECT_DOUBLE_EQ(width, 400.0) << slope;
        EXPECT_DOUBLE_EQ(center, 1064.0) << slope;
    }
}

TEST(LinearWindow, FromRescaledGivesEachStoredValueTheIndexOfItsRescaledValue)
{
    // DICOM window on s * slope + intercept, rounded half up; whole stored values only, as the
    // kernels round their samples first.
    struct Case
    {
        double slope, intercept, width, center;
    };
    const Case cases[] = {
        {-1.0, 0.0, 100.0, -60.0}, {-1.0, 0.0, 1.0, -30.0}, {-1.0, 0.0, 0.5, -77.0},  {-2.5, 100.0, 301.0, -150.0},
        {-0.25, -7.0, 20.0, -30.0}, {-3.0, 1024.0, 2.0, 500.0}, {2.5, -100.0, 301.0, 150.0}, {1.0, -1024.0, 400.0, -100.0},
    };
    for (const Case& c : cases)
    {
        const LinearWindow window = LinearWindow::FromRescaled(c.width, c.center, c.slope, c.intercept);
        EXPECT_EQ(window.falling, c.slope < 0) << c.slope;
        int zeros = 0, full = 0;
        for (int s = -1200; s <= 1200; ++s)
        {
            const double v = s * c.slope + c.intercept;
            // Widths below 1, which the DICOM linear function cannot take, are taken exactly.
            const bool exact = c.width < 1.0;
            const double c1 = exact ? c.center : c.center - 0.5;
            const double w1 = exact ? c.width : c.width - 1;
            int expected;
            if (v <= c1 - w1 / 2)
                expected = 0;
            else if (v > c1 + w1 / 2)
                expected = 255;
            else
            {
                const double z = ((v - c1) / w1 + 0.5) * 255;
                // A value within a hair of a half may round either way.
                if (std::fabs(z + 0.5 - std::round(z + 0.5)) < 1e-9)
                {
                    EXPECT_NEAR(window.Apply(s), z, 0.5 + 1e-9) << c.slope << " " << c.width << " stored " << s;
                    continue;
                }
                expected = static_cast<int>(std::floor(z + 0.5));
            }
            ASSERT_EQ(window.Apply(s), expected) << c.slope << " " << c.width << " stored " << s;
            zeros += expected == 0;
            full += expected == 255;
        }
        EXPECT_GT(zeros, 0) << c.slope << " " << c.width;
        EXPECT_GT(full, 0) << c.slope << " " << c.width;
    }
}
