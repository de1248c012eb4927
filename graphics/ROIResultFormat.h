#pragma once

#include <string>

#include "graphics/ROIResult.h"

/// What a measurement label prints for one image: the result in display units, the unit text and
/// the number format. Filled by PrepareResultFormat, printed by FormatResultText.
struct ROIResultFormat
{
    /// Bits of `lineMask`: which lines of an area text (and the value line of a pixel text) print.
    static constexpr int kLinePixels = 0x01;
    static constexpr int kLineMean = 0x02;
    static constexpr int kLineMax = 0x04;
    static constexpr int kLineMin = 0x08;
    static constexpr int kLineArea = 0x10;
    static constexpr int kLineSD = 0x20;
    static constexpr int kAllLines = 63;

    /// The shape's result for one image, PET values converted to the display unit.
    ROIResult displayResult;
    /// "HU" for CT, the SUV unit for PT, else empty.
    std::string unit;
    /// One of "%.1f", "%.2f", "%.3f"; anything else prints as "%.1f".
    std::string numberFormat = "%.1f";
    int lineMask = kAllLines;
};
