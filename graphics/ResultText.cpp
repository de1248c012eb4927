/*
 * Turns measurement results into the text shown beside a graphic, in two stages.
 * PrepareResultFormat copies a result into a record, chooses unit and number format by modality,
 * and for PT converts grey values through the image's SUV calculator. FormatResultText then reads
 * those records and builds the text for the type of the first one. The first stage must have
 * filled a record before the second reads it, because the text comes from displayResult. A value
 * that cannot be shown appears as an asterisk.
 */
#include "graphics/ResultText.h"

#include <cmath>

#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImageBase.h"
#include "foundation/StringUtility.h"

using QevDatapackage::DicomSUVCalculator;
using QevDatapackage::QevDicomImageBase;

namespace
{
const char* const kDegreeSign = "\xC2\xB0";

// The precision N of a "%.Nf" format, or -1 for any other text.
int PrecisionOf(const std::string& format)
{
    // Exactly four characters are accepted: "%.2f" gives 2, while "%.10f" and "%d" give -1.
    if (format.size() == 4 && format[0] == '%' && format[1] == '.' && format[2] >= '0' && format[2] <= '9' &&
        format[3] == 'f')
        return format[2] - '0';
    return -1;
}

std::string FormatFixed(double value, int precision)
{
    const std::string text = VornDicomCommon::FormatFixed(value, precision);
    return text.empty() ? "*" : text;
}

// "%d" of the whole part of value + 0.5 (a pixel count).
std::string FormatCount(double value)
{
    // Adding a half before cutting the fraction rounds a count to the nearest whole number, so
    // 12.5 becomes 13. The range test is written negated so that NaN, which fails every
    // comparison, also ends as an asterisk.
    const double v = std::trunc(value + 0.5);
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return "*";
    return std::to_string(static_cast<long long>(v));
}

bool IsModality(const std::shared_ptr<QevDicomImageBase>& image, const char* modality)
{
    return image->GetModality() == modality;
}

void ConvertAreaToDisplay(const DicomSUVCalculator& calculator, double slope, double intercept, ROIResult& result)
{
    // A reference, so the writes below change the caller's result; area and count in slots 0 and 1
    // stay as measured. With slope 2, intercept 10, mean 50 and deviation 8, the stored mean is 20
    // and the mean plus deviation 24. A conversion that multiplies by 0.1 gives 2.0 and 2.4, hence
    // a deviation of 0.4.
    std::array<double, 6>& v = result.values;
    // Mean, minimum, maximum and the mean plus one standard deviation, as stored values: the
    // deviation is a difference, so it is converted as the distance between two converted values
    // (a conversion with an offset would otherwise shift it).
    const float stored[4] = {static_cast<float>((v[4] - intercept) / slope),
                             static_cast<float>((v[2] - intercept) / slope),
                             static_cast<float>((v[3] - intercept) / slope),
                             static_cast<float>((v[4] - intercept) / slope + v[5] / slope)};
    const std::vector<float> shown = calculator.ConvertToDisplayValues(stored, 4);
    // Too few converted values leave the whole result in rescaled units rather than mixing two
    // scales.
    if (shown.size() < 4)
        return;
    v[4] = shown[0];
    v[2] = shown[1];
    v[3] = shown[2];
    v[5] = std::fabs(static_cast<double>(shown[3]) - static_cast<double>(shown[0]));
}

std::string LengthOrAngleText(const std::vector<std::shared_ptr<ROIResultFormat>>& records, const std::string& unit)
{
    // The first valid record supplies the number; later ones are ignored.
    for (const auto& record : records)
        if (record && record->displayResult.valid)
            return FormatFixed(record->displayResult.values[0], 1) + " " + unit;
    return "* " + unit;
}

std::string AreaText(const std::vector<std::shared_ptr<ROIResultFormat>>& records)
{
    std::string area = "*";
    // The area is taken from the first valid record and then closed, unlike the other figures,
    // which each later record replaces.
    bool areaOpen = true;
    std::string count, mean, maximum, minimum, sd;
    for (const auto& record : records)
    {
        if (!record)
            continue;
        const ROIResult& r = record->displayResult;
        const int mask = record->lineMask;
        const std::string suffix = record->unit.empty() ? std::string() : " " + record->unit;
        // Each record starts afresh, so the last non-null one decides these five texts. If it is
        // not valid they show an asterisk, even after an earlier valid record.
        count = mean = maximum = minimum = sd = "*";
        if (r.valid)
        {
            count = FormatCount(r.values[1]);
            mean = FormatNumber(record->numberFormat, r.values[4]);
            minimum = FormatNumber(record->numberFormat, r.values[2]);
            maximum = FormatNumber(record->numberFormat, r.values[3]);
            sd = FormatNumber(record->numberFormat, r.values[5]);
            if (areaOpen)
            {
                area = (mask & ROIResultFormat::kLineArea) ? FormatFixed(r.values[0], 1) : std::string();
                areaOpen = false;
            }
        }
        for (std::string* text : {&mean, &maximum, &minimum, &sd})
            if (*text != "*")
                *text += suffix;
        // Masking has to follow the suffix step, which would otherwise append the unit to an
        // emptied text and print a line holding just the unit. An empty text makes its line
        // disappear, whereas an asterisk keeps it.
        const auto keep = [mask](std::string& text, int bit) {
            if (!(mask & bit))
                text.clear();
        };
        keep(count, ROIResultFormat::kLinePixels);
        keep(mean, ROIResultFormat::kLineMean);
        keep(maximum, ROIResultFormat::kLineMax);
        keep(minimum, ROIResultFormat::kLineMin);
        keep(sd, ROIResultFormat::kLineSD);
        keep(area, ROIResultFormat::kLineArea);
    }
    // An area masked off stays empty rather than becoming a bare unit.
    if (area != "*" && !area.empty())
        area += "mm2";
    std::string text;
    const auto line = [&text](const char* label, const std::string& value) {
        if (!value.empty())
            text += label + value + "\n";
    };
    line("Pixels: ", count);
    line("Area: ", area);
    line("Mean: ", mean);
    line("Max: ", maximum);
    line("Min: ", minimum);
    line("SD: ", sd);
    return text;
}

std::string PixelText(const std::vector<std::shared_ptr<ROIResultFormat>>& records)
{
    std::string text;
    // Records are written from last to first, each with its own lines, and one that is not valid
    // still takes a line.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
    {
        const std::shared_ptr<ROIResultFormat>& record = *it;
        if (!record)
            continue;
        const ROIResult& r = record->displayResult;
        if (!r.valid)
        {
            text += "*\n";
            continue;
        }
        const double x = r.values[0], y = r.values[1], z = r.values[2];
        // The sign picks the letter and the number is shown without it: x = -12.34 gives "R:
        // 12.3", and 0 counts as L.
        text += std::string(x >= 0.0 ? "L" : "R") + ": " + FormatFixed(std::fabs(x), 1) + " ";
        text += std::string(y >= 0.0 ? "P" : "A") + ": " + FormatFixed(std::fabs(y), 1) + " ";
        text += std::string(z >= 0.0 ? "H" : "F") + ": " + FormatFixed(std::fabs(z), 1) + " \n";
        if (record->lineMask & ROIResultFormat::kLinePixels)
        {
            text += "Value:" + FormatNumber(record->numberFormat, r.values[3]);
            if (!record->unit.empty())
                text += " " + record->unit;
            text += "\n";
        }
    }
    return text;
}
} // namespace

std::string FormatNumber(const std::string& numberFormat, double value)
{
    const int precision = PrecisionOf(numberFormat);
    return FormatFixed(value, precision < 0 ? 1 : precision);
}

void PrepareResultFormat(const std::shared_ptr<QevDicomImageBase>& image, const ROIResult& result,
                         ROIResultFormat& format)
{
    // These fields are set before the early returns below, so a reused record keeps no unit or
    // values from its previous use.
    format.unit.clear();
    format.numberFormat = GetPixelValueFormat(image);
    format.displayResult = result;
    if (!image)
        return;
    if (IsModality(image, "CT"))
    {
        format.unit = "HU";
        return;
    }
    if (!IsModality(image, "PT"))
        return;
    const std::shared_ptr<DicomSUVCalculator> calculator = image->GetSUVCalculator();
    if (!calculator)
        return;
    format.unit = calculator->GetUnitText();
    const double slope = image->GetRescaleSlope();
    const double intercept = image->GetRescaleIntercept();
    // Stored values cannot be recovered through a slope of 0; the values stay rescaled.
    if (!(std::fabs(slope) > 0.0) || !std::isfinite(slope))
        return;
    ROIResult& shown = format.displayResult;
    if (shown.type == ResultArea)
        ConvertAreaToDisplay(*calculator, slope, intercept, shown);
    else if (shown.type == ResultPixel)
    {
        // Rescaling is undone first because the calculator takes stored values: 50 with slope 2
        // and intercept 10 goes in as 20. An empty answer leaves the rescaled value in place.
        const float stored = static_cast<float>((shown.values[3] - intercept) / slope);
        const std::vector<float> converted = calculator->ConvertToDisplayValues(&stored, 1);
        if (!converted.empty())
            shown.values[3] = converted[0];
    }
}

std::string FormatResultText(const std::vector<std::shared_ptr<ROIResultFormat>>& records)
{
    // The first record chooses the layout for the whole list, so it must not be null; a null
    // further on is skipped by the helpers.
    if (records.empty() || !records.front())
        return std::string();
    switch (records.front()->displayResult.type)
    {
    case ResultLength:
        return LengthOrAngleText(records, "mm");
    case ResultAngle:
        return LengthOrAngleText(records, kDegreeSign);
    case ResultArea:
        return AreaText(records);
    case ResultPixel:
        return PixelText(records);
    default:
        return records.front()->displayResult.text;
    }
}
