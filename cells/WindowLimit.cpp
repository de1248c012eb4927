#include "cells/WindowLimit.h"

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
