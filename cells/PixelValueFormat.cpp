/*
 * Picks the number of decimals for an image's values: the modality decides first, and what it
 * leaves open goes by magnitude.
 */
#include "cells/PixelValueFormat.h"

#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImageBase.h"

std::string GetPixelValueFormat(const std::shared_ptr<QevDatapackage::QevDicomImageBase>& image)
{
    if (!image)
        return "%.1f";
    const std::string modality = image->GetModality();
    if (modality == "CT")
        return "%.1f";
    if (modality == "PT")
    {
        const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = image->GetSUVCalculator();
        if (calculator &&
            (calculator->displayType != QevDatapackage::SUVDisplayUnit || !calculator->IsRescaledUnit()))
            return "%.2f";
    }
    // The intercept plays no part. Slope 0.01 and maximum 4095 give 40.95, hence two decimals;
    // exactly 1.0 also gets two, exactly 100.0 one.
    const double largest = image->GetRescaleSlope() * image->GetMaxValue();
    if (largest < 1.0)
        return "%.3f";
    if (largest < 100.0)
        return "%.2f";
    return "%.1f";
}
