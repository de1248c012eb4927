#include "cells/WindowLimit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <vector>

#include "dicomdata/DicomSUVCalculator.h"
#include "dicomdata/QevDicomImageBase.h"

bool GetWindowLimitInDisplayUnits(const QevDatapackage::QevDicomImageBase& image, double width, double center,
                                  bool top, double& value, std::string& unit)
{
    const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = image.GetSUVCalculator();
    const double slope = image.GetRescaleSlope();
    if (!calculator || slope == 0.0 || !std::isfinite(slope))
        return false;
    const double end = top ? center + width / 2.0 : center - width / 2.0;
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
    const int wanted = std::min(6, 2 - static_cast<int>(std::floor(std::log10(width))));
    // The first number conversion: "%f" or "%.Nf".
    for (std::size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 2))
    {
        if (at + 1 < format.size() && format[at + 1] == '%')
            continue;
        std::size_t end = at + 1;
        int precision = 6;
        if (end < format.size() && format[end] == '.')
        {
            precision = 0;
            for (++end; end < format.size() && std::isdigit(static_cast<unsigned char>(format[end])); ++end)
                precision = std::min(99, precision * 10 + (format[end] - '0'));
        }
        if (end >= format.size() || format[end] != 'f')
            return format;
        if (precision >= wanted)
            return format;
        return format.substr(0, at) + "%." + std::to_string(wanted) + "f" + format.substr(end + 1);
    }
    return format;
}
