/*
 * Decides which window an image gets, from a preset, from its default or from a mouse drag.
 * GetCommandWindow is the entry that picks among these by command id, and it hands drags to
 * AdjustWindow. PT images take a path of their own: their default comes from the SUV calculator
 * where it can, and their drags move the top and bottom edges by steps scaled to the series' value
 * range. Results are built in locals and written to the output arguments on success, so a caller's
 * window survives a failure. The presets and the process-wide instance are the state kept between
 * calls.
 */
#include "cells/WindowingUtility.h"

#include "cells/CommandIds.h"
#include "dicomdata/records/DcmSUVCalculator.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImageBase.h"
#include "dicomdata/records/QevDicomSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using QevDatapackage::QevDicomImageBase;

namespace
{

// Handing out the pointer by reference lets SetInstance replace the object in the same place
// GetInstance reads it.
std::shared_ptr<WindowingUtility>& TheInstance()
{
    static std::shared_ptr<WindowingUtility> instance; // released at process exit
    return instance;
}

// A missing or vanishing slope would collapse every window to nothing; the series' SUV
// calculator treats it as 1 too.
double EffectiveSlope(const QevDicomImageBase& image)
{
    const double slope = image.GetRescaleSlope();
    return std::isfinite(slope) && std::fabs(slope) >= 1e-15 ? slope : 1.0;
}

double EffectiveIntercept(const QevDicomImageBase& image)
{
    const double intercept = image.GetRescaleIntercept();
    return std::isfinite(intercept) ? intercept : 0.0;
}

// Only finite windows of positive width are handed out.
bool IsSoundWindow(double width, double center)
{
    return std::isfinite(width) && std::isfinite(center) && width > 0.0;
}

// Window for display values 0 to `upper` converted to stored values as `displayType`.
bool ConvertedWindow(const QevDatapackage::DicomSUVCalculator& calculator, QevDatapackage::SUVDisplayType displayType,
                     double upper, double slope, double intercept, double& width, double& center)
{
    // The upper end goes in first and 0 second; the results are read back in that order.
    const float pair[2] = {static_cast<float>(upper), 0.0f};
    const std::vector<float> stored = calculator.ConvertToStoredValuesAs(displayType, pair);
    if (stored.size() < 2)
        return false;
    const double u = stored[0];
    const double l = stored[1];
    const double w = (u - l) * slope;
    // The intercept cancels out of the width but not out of the centre: stored values 100 and 0
    // with slope 2 and intercept 10 give width 200 and centre 110.
    const double c = (u + l) * slope / 2.0 + intercept;
    if (!IsSoundWindow(w, c))
        return false; // a failed conversion gives zeros or worse
    width = w;
    center = c;
    return true;
}

// Movement of one drag step; anything that is not a number moves nothing.
double Movement(double d)
{
    return std::isfinite(d) ? d : 0.0;
}

double Clamp(double value, double low, double high)
{
    if (!(value >= low)) // also NaN
        value = low;
    if (value > high)
        value = high;
    return value;
}

// Gain of a drag step by its length in pixels, so that short moves are fine and long ones coarse:
// 4 pixels give 0.4125, 16 pixels give 1.1. The first two branches meet at 8 pixels with 0.55.
double SpeedFactor(double distance, double linearUpTo, double beyond)
{
    if (distance <= 8.0)
        return (distance / 16.0 + 0.5) * 0.55;
    if (distance <= linearUpTo)
        return distance / 8.0 * 0.55;
    return beyond;
}

// Rescaled value range of the image's series, lowest first; false when there is none to use.
bool SeriesRange(const QevDicomImageBase& image, double& lo, double& hi)
{
    const auto series = image.GetSeries();
    if (!series)
        return false;
    const double slope = EffectiveSlope(image);
    const double intercept = EffectiveIntercept(image);
    const double a = series->GetMinValue() * slope + intercept;
    const double b = series->GetMaxValue() * slope + intercept;
    // A series whose range was never computed holds min 65535 and max -65535.
    if (!(series->GetMaxValue() > series->GetMinValue()) || !std::isfinite(a) || !std::isfinite(b))
        return false;
    // A negative slope turns the range round, so the ends are sorted: stored 0 to 100 with slope
    // -1 becomes -100 to 0.
    lo = std::min(a, b);
    hi = std::max(a, b);
    return true;
}

} // namespace

WindowingUtility::WindowingUtility()
{
    InitPresets();
}

std::shared_ptr<WindowingUtility>& WindowingUtility::GetInstance()
{
    // This is a reference to the shared pointer itself, so after SetInstance below it already
    // refers to the new object.
    std::shared_ptr<WindowingUtility>& instance = TheInstance();
    if (!instance)
    {
        auto* created = new WindowingUtility();
        created->InitPresets();
        SetInstance(created);
    }
    return instance;
}

void WindowingUtility::SetInstance(WindowingUtility* instance)
{
    // The pointer must come from new and have no other owner. The previous object lives on while
    // someone else holds a shared pointer to it; after a null, the next GetInstance creates a
    // fresh one.
    TheInstance().reset(instance);
}

void WindowingUtility::InitPresets()
{
    // Each pair is centre first, then width: {35, 80} covers -5 to 75. Assigning by key makes a
    // repeated call restore these values.
    m_presets[ToolWindowBrain] = {35.0, 80.0};
    m_presets[ToolWindowBone] = {800.0, 2600.0};
    m_presets[ToolWindowLung] = {-600.0, 1600.0};
    m_presets[ToolWindowMediastinum] = {40.0, 400.0};
    m_presets[ToolWindowAbdomen] = {40.0, 300.0};
    m_presets[ToolWindowPelvis] = {30.0, 400.0};
    m_presets[ToolWindowSpine] = {45.0, 300.0};
    m_presets[ToolWindowSinus] = {200.0, 1600.0};
    m_presets[ToolWindowIAC] = {550.0, 5200.0};
}

bool WindowingUtility::GetPreset(int commandId, double& width, double& center) const
{
    const auto found = m_presets.find(commandId);
    if (found == m_presets.end())
        return false;
    width = found->second.width;
    center = found->second.center;
    return true;
}

bool WindowingUtility::GetDefaultWindow(const std::shared_ptr<QevDicomImageBase>& image, double& width,
                                        double& center) const
{
    if (!image)
        return false;
    // Outside PT the image's own default window is used, if it is sound.
    if (image->GetModality() != "PT")
    {
        double w = 0.0;
        double c = 0.0;
        image->GetDefaultWindow(w, c);
        if (!IsSoundWindow(w, c))
            return false;
        width = w;
        center = c;
        return true;
    }

    const double slope = EffectiveSlope(*image);
    const double intercept = EffectiveIntercept(*image);
    const auto calculator = image->GetSUVCalculator();
    if (!calculator)
        return false;

    if (calculator->core && calculator->core->CheckSUVType(VornDicomCommon::BW))
    {
        const double upper = image->GetBodyPartExamined() == "HEAD" ? 18.0 : 6.0;
        // ConvertedWindow writes width and center only when it succeeds, so falling through to the
        // value range below starts with the caller's values intact.
        if (ConvertedWindow(*calculator, QevDatapackage::SUVDisplayBW, upper, slope, intercept, width, center))
            return true;
        // SUV was promised but did not convert: show the value range instead of nothing.
    }
    else if (calculator->core)
    {
        const VornDicomCommon::PixelUnits units = calculator->core->GetPixelUnits();
        // For these units the range depends on the series description, which must match one of the
        // known names exactly, including case. Other units go straight to the value range.
        if (units == VornDicomCommon::PCNT || units == VornDicomCommon::MLMING || units == VornDicomCommon::MLG)
        {
            const auto series = image->GetSeries();
            if (!series)
                return false;
            double upper = 0.0;
            double lower = 0.0;
            GetParametricRange(series->GetSeriesDescription(), upper, lower);
            // An unnamed map would get a window of width 0: it falls back to the value range.
            if (upper > lower &&
                ConvertedWindow(*calculator, QevDatapackage::SUVDisplayUnit, upper, slope, intercept, width, center))
                return true;
        }
    }

    // The window starts at 0, not at the rescaled minimum.
    const double w = (image->GetMaxValue() * slope + intercept) - (image->GetMinValue() * slope + intercept);
    // Rescaled values from -100 to 900 give width 1000 and centre 500, a window from 0 to 1000.
    // Equal minimum and maximum give width 0, which the next check refuses.
    const double c = w / 2.0;
    if (!IsSoundWindow(w, c))
        return false;
    width = w;
    center = c;
    return true;
}

void WindowingUtility::GetParametricRange(std::string kind, double& upper, double& lower)
{
    lower = 0.0;
    if (kind == "CBF")
        upper = 1.0;
    else if (kind == "CBV")
        upper = 1.0;
    else if (kind == "OEF")
        upper = 100.0;
    else if (kind == "CMRO2")
        upper = 0.1;
    else
        upper = 0.0;
}

bool WindowingUtility::AdjustWindow(const std::shared_ptr<QevDicomImageBase>& image, const double& dx,
                                    const double& dy, double& a, double& b) const
{
    if (!image)
        return false;
    const double mx = Movement(dx);
    const double my = Movement(dy);
    const std::string modality = image->GetModality();

    if (modality != "PT")
    {
        // The gain depends on the length of the step and the sign comes from the step itself: 16
        // pixels to the right widen by 1.1 x 16 = 17.6.
        const double kx = SpeedFactor(std::fabs(mx), 64.0, 4.4);
        const double ky = SpeedFactor(std::fabs(my), 60.0, 3.3000000000000003);
        double width = a + kx * mx;   // dragging right widens
        double center = b - ky * my;  // dragging down lowers the centre

        const double unlimited = std::numeric_limits<double>::max();
        double maxWidth = unlimited;
        double minCenter = 0.5;
        double maxCenter = unlimited;
        if (modality == "MR")
        {
            maxWidth = 2000000.0;
            minCenter = 0.0;
            maxCenter = 1000000.0;
        }
        else if (modality == "CT")
        {
            maxWidth = 8192.0;
            minCenter = -1024.0;
            maxCenter = 3072.0;
        }
        // The width stays at 1 or more, so that a long drag to the left cannot bring it to zero or
        // turn it negative.
        a = Clamp(width, 1.0, maxWidth);
        b = Clamp(center, minCenter, maxCenter);
        return true;
    }

    double step = 0.0;
    double lower = 0.0;
    double upper = 0.0;
    // Both calls need the series' value range. Nothing has been written to a and b yet, so
    // returning here leaves the window as it was.
    if (!GetPTStep(image, step) || !GetPTRange(image, lower, upper))
        return false;

    const double ax = std::fabs(mx);
    const double ay = std::fabs(my);
    // The PT gains grow with the step too, and join without a jump: sideways from 1 at 8 pixels to
    // 10 at 80, up and down from 1 at 6 pixels to 15 at 90. With a step of 0.01, 40 pixels to the
    // right have gain 5 and raise the bottom by 40 x 0.01 x 5 = 2.
    const double fx = ax <= 8.0 ? 1.0 : ax <= 80.0 ? ax / 8.0 : 10.0;
    const double fy = ay <= 6.0 ? 1.0 : ay <= 90.0 ? ay / 6.0 : 15.0;
    const double e = my * step * fy;
    const double c = mx * step * fx;
    double top = Clamp(a - e, lower, upper);    // dragging up raises the top
    double bottom = Clamp(b + c, lower, upper); // dragging right raises the bottom
    // When the edges cross, the one that moved further wins and takes the other along. With top 5
    // and bottom 4, a purely sideways drag that brings the bottom to 6 lifts the top to 6 as well,
    // leaving width 0. On equal moves the bottom follows the top.
    if (bottom > top)
    {
        if (std::fabs(c) > std::fabs(e))
            top = bottom;
        else
            bottom = top;
    }
    a = top;
    b = bottom;
    return true;
}

bool WindowingUtility::IsWindowCommand(int code)
{
    // The preset test relies on the preset ids lying between ToolWindowBrain and ToolWindowIAC. An
    // id in that span without a stored preset passes here, but GetPreset then returns false.
    return code == ToolWindowing || code == ToolWindowHome || (code >= ToolWindowBrain && code <= ToolWindowIAC);
}

bool WindowingUtility::GetCommandWindow(int code, const std::shared_ptr<QevDicomImageBase>& image, double dx, double dy,
                                        double& width, double& center) const
{
    if (!image)
        return false;
    if (code == ToolWindowHome)
        return GetDefaultWindow(image, width, center);
    if (code >= ToolWindowBrain && code <= ToolWindowIAC)
        return image->GetModality() == "CT" && GetPreset(code, width, center);
    if (code != ToolWindowing)
        return false;
    if (image->GetModality() != "PT")
        return AdjustWindow(image, dx, dy, width, center);
    // AdjustWindow wants a PT window as its edges, so the window is converted there and back:
    // width 6 at centre 3 is top 6 and bottom 0; if these move to 8 and 1, the result is width 7
    // at centre 4.5. The edges are locals, which keeps width and center untouched on failure.
    double top = center + width / 2.0;
    double bottom = center - width / 2.0;
    if (!AdjustWindow(image, dx, dy, top, bottom))
        return false;
    width = top - bottom;
    center = (top + bottom) / 2.0;
    return true;
}

bool WindowingUtility::WindowsDiffer(double width0, double center0, double width1, double center1)
{
    constexpr double kSameWindow = 0.001;
    // Comparisons with NaN are false, so a window holding NaN counts as the same as any other.
    return std::fabs(center0 - center1) > kSameWindow || std::fabs(width0 - width1) > kSameWindow;
}

bool WindowingUtility::GetPTRange(const std::shared_ptr<QevDicomImageBase>& image, double& lower, double& upper) const
{
    double lo = 0.0;
    double hi = 0.0;
    if (!image || !SeriesRange(*image, lo, hi))
        return false;
    // The edges may go beyond the data, by the whole range above and a tenth of it below: a series
    // from 0 to 100 allows -10 to 200.
    upper = lo + 2.0 * (hi - lo);
    lower = lo - 0.1 * (hi - lo);
    return true;
}

bool WindowingUtility::GetPTStep(const std::shared_ptr<QevDicomImageBase>& image, double& step) const
{
    double lo = 0.0;
    double hi = 0.0;
    if (!image || !SeriesRange(*image, lo, hi))
        return false;
    // A series from 0 to 20 gives a step of 0.02, so 5 pixels at gain 1 move an edge by 0.1.
    step = (hi - lo) / 1000.0;
    return true;
}
