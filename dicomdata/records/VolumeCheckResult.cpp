/*
 * Puts the result of a volume check into words and tests whether the images of a group share one
 * rescale. Both functions work from their argument alone and keep no state between calls.
 */
#include "dicomdata/records/VolumeCheckResult.h"

#include "dicomdata/records/QevDicomImage.h"

#include <cmath>

namespace QevDatapackage
{

std::string GetVolumeCheckMessage(std::int32_t code)
{
    // The code comes in as a plain integer, so values outside the enumeration can arrive.
    // VolumeCheckStopped has no case of its own and takes the default text too.
    switch (code)
    {
    case VolumeCheckSuccess:
        return "Success";
    case VolumeCheckIllegalImage:
        return "Some images in the series are illegal";
    case VolumeCheckModalityInconsistent:
        return "Data modality is not consistent";
    case VolumeCheckModalityUnsupported:
        return "Data modality is not supported";
    case VolumeCheckPositionFailed:
        return "Failed to read image position information";
    case VolumeCheckOrientationFailed:
        return "Failed to read Image Orientation information";
    case VolumeCheckSpacingFailed:
        return "Failed to read pixel spacing";
    case VolumeCheckSizeInconsistent:
    case VolumeCheckSizeInvalid:
        return "The image sizes in series are inconsistent";
    case VolumeCheckTooFewImages:
        return "The data volume contains fewer than 3 images.";
    case VolumeCheckTooLarge:
        return "The volume does not fit in the memory the viewer may use.";
    case VolumeCheckNotLoaded:
        return "Data is not loaded. Please wait until it is finished and drag it again.";
    case VolumeCheckLoading:
    case VolumeCheckMultiSample:
    default:
        return "The loaded series is invalid.";
    }
}

bool IsRescaleInconsistent(const VolumeGroup& group)
{
    // Without a first image there is nothing to compare with, so the answer is false whatever the
    // later entries hold.
    if (group.empty() || !group.front())
        return false;
    const double slope = group.front()->GetRescaleSlope();
    const double intercept = group.front()->GetRescaleIntercept();
    // The first image is also compared with itself, so a NaN slope makes even a group of one
    // inconsistent.
    for (const auto& image : group)
    {
        if (!image)
            continue;
        // Written so that a NaN counts as a difference.
        if (!(std::fabs(image->GetRescaleSlope() - slope) <= 1e-7) ||
            !(std::fabs(image->GetRescaleIntercept() - intercept) <= 1e-7))
            return true;
    }
    return false;
}

} // namespace QevDatapackage
