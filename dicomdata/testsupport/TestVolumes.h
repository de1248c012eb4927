#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/testsupport/ImageRecipe.h"

// Volumes for the tests of every layer, built by their series as the viewer builds them. Each
// volume handed out keeps its series alive while the test holds it.
namespace KastorinTest
{

using VolumePtr = std::shared_ptr<QevDatapackage::QevDicomImage3D>;

/// The volume its series builds of `slices` images made from `first` (the shared recipe),
/// `spacing` mm apart along the slice normal, with voxel (x, y, z) = value(x, y, z); empty when it
/// fails.
VolumePtr MakeVolume(const ImageRecipe& first, int slices, double spacing,
                     const std::function<int(int, int, int)>& value);
/// A cube of size^3 voxels of one value (an unsigned 16-bit axial CT of 1 mm voxels).
VolumePtr ConstantVolume(int value, int size = 8);
/// The volumes of a folder of the test data (e.g. "ct-series"), its files in name order.
std::vector<VolumePtr> LoadTestVolumes(const std::string& folder);
/// A copy of `volume` placed in the model space of `primary` by the two voxel-to-patient
/// matrices, as a 3D window places a fusion volume; empty when a matrix cannot be inverted.
VolumePtr RegisterVolume(const VolumePtr& volume, const VolumePtr& primary);

} // namespace KastorinTest
