/*
 * Prepares the numbers of a window for a text display. One function takes an edge of the window
 * back to a stored value and lets the image's SUV calculator express it in display units; the
 * other raises the decimals of a printf-style format when the window is narrow. They share no
 * state and do not call each other.
 */
#include "cells/WindowLimit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImageBase.h"
#include "foundation/StringUtility.h"

bool GetWindowLimitInDisplayUnits(const QevDatapackage::QevDicomImageBase& image, double width, double center,
                                  bool top, double& value, std::string& unit)
{
    const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = image.GetSUVCalculator();
    const double slope = image.GetRescaleSlope();
    if (!calculator || slope == 0.0 || !std::isfinite(slope))
        return false;
    const double end = top ? center + width / 2.0 : center - width / 2.0;
    // The calculator takes stored values, so the rescale is undone first: with slope 2 and
    // intercept -10, an edge at 30 becomes 20.
    const float stored = static_cast<float>((end - image.GetRescaleIntercept()) / slope);
    const std::vector<float> display = calculator->ConvertToDisplayValues(&stored, 1);
    if (display.empty())
        return false;
    value = display[0];
    unit = calculator->GetUnitText();
    return true;
}

std::string WindowFormat(const std::string& format, double width, double slope)
{
    width = std::fabs(width);
    if (!std::isfinite(width) || !std::isfinite(slope) || width == 0.0 || std::fabs(slope) >= 1.0 || width >= 100.0)
        return format;
    // A width of 0.05 has a log10 of about -1.3, floored to -2, which gives 4 decimals; the cap of
    // 6 takes effect for widths under 0.0001.
    const int wanted = std::min(6, 2 - static_cast<int>(std::floor(std::log10(width))));
    // The conversion the corner text fills: the first one, "%%" being a percent sign.
    for (std::size_t at = format.find('%'); at != std::string::npos;)
    {
        if (at + 1 < format.size() && format[at + 1] == '%')
        {
            at = format.find('%', at + 2);
            continue;
        }
        int precision = 0;
        const std::size_t length = VornDicomCommon::FixedConversionLength(format, at, precision);
        if (length == 0)
        {
            at = format.find('%', at + 1);
            continue;
        }
        if (precision >= wanted)
            return format;
        return format.substr(0, at) + "%." + std::to_string(wanted) + "f" + format.substr(at + length);
    }
    return format;
}
