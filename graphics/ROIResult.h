#pragma once

#include <array>
#include <string>

/// Kind of a measurement result.
enum ROIResultType : int
{
    ResultLength = 1, ///< line: value 0 = length in mm
    ResultArea = 2,   ///< regions: area in mm2, pixel count, minimum, maximum, mean, standard deviation
    ResultPixel = 3,  ///< pixel lens: patient x, y, z in mm and the pixel value
    ResultAngle = 4   ///< angle: value 0 = degrees
};

/// One measurement of one shape on one image (or volume). A plain value, copied freely.
struct ROIResult
{
    /// A ROIResultType value; 0 before a shape fills it.
    int type = 0;
    /// The measurement could be made; a result that is not valid prints asterisks, never numbers.
    bool valid = false;
    /// Free text, printed only for a type the label does not know.
    std::string text;
    std::array<double, 6> values{};
};
