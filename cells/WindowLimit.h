#pragma once

#include <string>

namespace QevDatapackage
{
class QevDicomImageBase;
}

/// The top (centre + width / 2) or bottom (centre - width / 2) of a window in rescaled units, as
/// the image's (or volume's) SUV calculator shows it, with the calculator's unit text. False, the
/// outputs untouched, without a calculator (a PT image whose series is gone) or with a slope of 0
/// or no number (no stored value to convert).
bool GetWindowLimitInDisplayUnits(const QevDatapackage::QevDicomImageBase& image, double width, double center,
                                  bool top, double& value, std::string& unit);

/// `format` ("WW:%.0f") with enough decimals that a window in fractional units (a dose grid in Gy,
/// stored with a slope of 1e-6) keeps three significant digits of its `width` rather than showing
/// "WW:0". Unchanged for whole units (a slope of 1 or more), wide windows and non-finite values.
std::string WindowFormat(const std::string& format, double width, double slope);
