#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QevDatapackage
{

class QevDicomImage;

/// Result of testing a series (or one volume group of it) for use as a voxel grid.
enum VolumeCheckResult : std::int32_t
{
    VolumeCheckSuccess = 0,
    VolumeCheckLoading = 1,
    VolumeCheckIllegalImage = 2,
    VolumeCheckModalityInconsistent = 3,
    VolumeCheckModalityUnsupported = 4,
    VolumeCheckPositionFailed = 5,
    VolumeCheckOrientationFailed = 6,
    VolumeCheckSpacingFailed = 7,
    VolumeCheckSizeInconsistent = 8,
    VolumeCheckSizeInvalid = 9,
    VolumeCheckTooFewImages = 10,
    VolumeCheckMultiSample = 11,
    VolumeCheckNotLoaded = 12,
    /// Not a check: the build was asked to stop and left the series without volumes.
    VolumeCheckStopped = 13,
    /// Not a check: the volume's voxels do not fit in the memory this process may use (or could not
    /// be had), so no volume is built.
    VolumeCheckTooLarge = 14
};

/// Consecutive frames of a series' image list that make one volume, in list order.
using VolumeGroup = std::vector<std::shared_ptr<QevDicomImage>>;
using VolumeGrouping = std::vector<VolumeGroup>;

/// The fixed text of a check result; any unknown code gives "The loaded series is invalid.".
std::string GetVolumeCheckMessage(std::int32_t code);

/// True when some image's rescale slope or intercept differs from the first image's by more than 1e-7.
bool IsRescaleInconsistent(const VolumeGroup& group);

} // namespace QevDatapackage
