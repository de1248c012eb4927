// The 3D cell's corner-text values: windows, SUV limits, blend ratio and slice position.
#include "cells/THDCell.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "cells/CellPseudoTag.h"
#include "cells/WindowLimit.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/StringUtility.h"
#include "scene/Render3DScene.h"
#include "scene/RenderMPRScene.h"

using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector3D;

namespace
{

constexpr std::uint16_t kWindowGroup = 0x0028;
constexpr std::uint16_t kWindowCenterElement = 0x1050;
constexpr std::uint16_t kWindowWidthElement = 0x1051;
// Image Type: the 3D cells' title.
constexpr std::uint16_t kImageTypeGroup = 0x0008;
constexpr std::uint16_t kImageTypeElement = 0x0008;

// The comparison is exact. The answer decides how a volume's window is shown: width and centre for
// other modalities, upper and lower limits for PT.
bool IsPT(const QevDatapackage::QevDicomImage3D& volume)
{
    return volume.GetModality() == "PT";
}

bool Is(const std::uint16_t& group, const std::uint16_t& element, std::uint16_t g, std::uint16_t e)
{
    return group == g && element == e;
}

// A distance with one decimal, '.' whatever the locale; room for the longest double.
std::string OneDecimal(double value)
{
    return VornDicomCommon::FormatFixed(value, 1);
}

} // namespace

// A volume's window is offered in two forms, and the modality lets at most one through: the width
// and centre tags return false for PT, the top and bottom tags return false for everything else.
// The fusion volume follows the same split through its own pseudo tags. Without a main volume even
// the tags that Cell could answer return false.
bool THDCell::GetTagNumber(const std::uint16_t& group, const std::uint16_t& element, double& value,
                           std::string& prefix, std::string& suffix, std::string& format) const
{
    const VolumePtr main = GetVolume();
    if (!main)
        return false;
    const VolumePtr fusion = GetFusionVolume();
    // The standard tag (0028,1051) and the base-window pseudo tag share one branch, so a layout
    // may use either and gets the same number.
    const bool mainWidth = Is(group, element, kWindowGroup, kWindowWidthElement) ||
                           Is(group, element, CellPseudoTag::kGroup, CellPseudoTag::kBaseWindowWidth);
    const bool mainCenter = Is(group, element, kWindowGroup, kWindowCenterElement) ||
                            Is(group, element, CellPseudoTag::kGroup, CellPseudoTag::kBaseWindowCenter);
    if (mainWidth || mainCenter)
    {
        if (IsPT(*main))
            return false;
        double width = 0.0, center = 0.0;
        m_scene3D->GetVolumeWindow(main, width, center);
        value = mainWidth ? width : center;
        // The width is passed here even when the centre is the value, so both numbers take their
        // format from the same window width and slope.
        format = WindowFormat(format, width, main->GetRescaleSlope());
        return true;
    }
    // This has to come before the switch, which looks at the element alone: a tag of another group
    // with the same element number would otherwise land in one of the cases.
    if (group != CellPseudoTag::kGroup)
        return Cell::GetTagNumber(group, element, value, prefix, suffix, format);

    switch (element)
    {
    case CellPseudoTag::kScale:
        value = m_scene3D->GetZoomFactor();
        return true;
    case CellPseudoTag::kWindowTop:
    case CellPseudoTag::kWindowBottom:
    {
        if (!IsPT(*main))
            return false;
        double width = 0.0, center = 0.0;
        m_scene3D->GetVolumeWindow(main, width, center);
        // The helper's result is passed on, so a PT window can still end up without a value.
        return GetWindowLimitInDisplayUnits(*main, width, center, element == CellPseudoTag::kWindowTop, value, suffix);
    }
    case CellPseudoTag::kTopWindowWidth:
    case CellPseudoTag::kTopWindowCenter:
    {
        // The null test comes first because IsPT dereferences the volume.
        if (!fusion || IsPT(*fusion))
            return false;
        double width = 0.0, center = 0.0;
        m_scene3D->GetVolumeWindow(fusion, width, center);
        value = element == CellPseudoTag::kTopWindowWidth ? width : center;
        format = WindowFormat(format, width, fusion->GetRescaleSlope());
        return true;
    }
    case CellPseudoTag::kTopWindowTop:
    case CellPseudoTag::kTopWindowBottom:
    {
        if (!fusion || !IsPT(*fusion))
            return false;
        double width = 0.0, center = 0.0;
        m_scene3D->GetVolumeWindow(fusion, width, center);
        return GetWindowLimitInDisplayUnits(*fusion, width, center, element == CellPseudoTag::kTopWindowTop, value, suffix);
    }
    default:
        return Cell::GetTagNumber(group, element, value, prefix, suffix, format);
    }
}

bool THDCell::GetTagText(const std::uint16_t& group, const std::uint16_t& element, std::string& text,
                         std::string& prefix, std::string& suffix, std::string& format) const
{
    const VolumePtr main = GetVolume();
    if (!main)
        return false;
    if (Is(group, element, kImageTypeGroup, kImageTypeElement))
    {
        // GetViewTitle is virtual: a VRCell with a fusion volume shows kFusedTitle directly
        // followed by "MIP".
        text = std::string(GetFusionVolume() ? kFusedTitle : "") + GetViewTitle();
        return true;
    }
    if (Is(group, element, CellPseudoTag::kGroup, CellPseudoTag::kBlendRatio))
    {
        if (!GetFusionVolume())
            return false;
        // The added half makes the later truncation round to the nearest percent: a ratio of 0.375
        // gives 37.5 + 0.5 = 38 and the text "38/62".
        const double percent = GetBlendRatio() * 100.0 + 0.5;
        // Truncation of a value no int holds is undefined; such a ratio has no text.
        if (!(percent > std::numeric_limits<int>::min() && percent < std::numeric_limits<int>::max()))
            return false;
        const int upper = static_cast<int>(percent);
        // The second number is derived from the rounded first, so the two add up to 100. The
        // subtraction is done in long long because 100 minus a large negative int would overflow
        // an int.
        text = std::to_string(upper) + "/" + std::to_string(100LL - upper);
        return true;
    }
    if (Is(group, element, CellPseudoTag::kGroup, CellPseudoTag::kSlicePosition3D))
    {
        // The cast gives null for a scene that is not a RenderMPRScene; the tag then has no text.
        const auto mpr = std::dynamic_pointer_cast<VornDicomScene::RenderMPRScene>(m_scene3D);
        Matrix4x4 toPatient;
        if (!mpr || !GetWorldToPatientMatrix(*main, toPatient))
            return false;
        Vector3D corners[4];
        mpr->GetPlane(corners);
        text = FormatSlicePosition(toPatient, corners);
        return true;
    }
    return Cell::GetTagText(group, element, text, prefix, suffix, format);
}

// Drops a perpendicular from the patient origin onto the slice plane and names the patient axis
// closest to it. An axial slice at z = -42.5 has its foot at (0, 0, -42.5) and gives "F42.5"; an
// upright oblique slice with its foot at (30, -40, 0) gives "A50.0".
std::string FormatSlicePosition(const Matrix4x4& toPatient, const Vector3D corners[4])
{
    // Edges are directions and go through TransformVector, without the translation; the corner is
    // a position and needs it. The two edges must not be parallel, or they define no normal.
    const Vector3D e1 = toPatient.TransformVector(corners[1] - corners[0]);
    const Vector3D e2 = toPatient.TransformVector(corners[3] - corners[0]);
    const Vector3D origin = toPatient.TransformPoint(corners[0]);
    Vector3D normal = e1.CrossProduct(e2);
    // The foot formula uses the normal twice, so it must have unit length, while its sign cancels
    // out: the winding of the corners does not matter.
    normal.Normalize();
    // From the patient origin to its foot on the slice.
    const Vector3D foot = normal * normal.DotProduct(origin);
    const double distance = foot.Length();

    struct Axis
    {
        Vector3D direction;
        const char* positive;
        const char* negative;
    };
    static const Axis kAxes[] = {{Vector3D(0.0, 0.0, 1.0), "H", "F"},
                                 {Vector3D(1.0, 0.0, 0.0), "L", "R"},
                                 {Vector3D(0.0, 1.0, 0.0), "P", "A"}};
    const Axis* winner = &kAxes[0];
    double largest = std::fabs(foot.DotProduct(kAxes[0].direction));
    for (const Axis& axis : kAxes)
    {
        const double along = std::fabs(foot.DotProduct(axis.direction));
        // Strictly greater, so on a tie the earlier table entry wins: H/F before L/R before P/A.
        if (along > largest)
        {
            largest = along;
            winner = &axis;
        }
    }

    // For a finite foot away from the origin the largest component is at least the distance
    // divided by the square root of 3, about 0.577 of it, so the test below drops the letter for
    // the origin case and not for slices near it.
    std::string text;
    // Through the origin 0 / 0 is no number and fails the test: no letter.
    if (largest / distance >= 0.001)
        text = foot.DotProduct(winner->direction) > 0.0 ? winner->positive : winner->negative;
    return text + OneDecimal(distance);
}
