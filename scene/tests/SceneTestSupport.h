#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/QevDicomImage3D.h"
#include "dicomdata/testsupport/ImageRecipe.h"
#include "foundation/IObserver.h"

namespace SceneTest
{

/// The DICOM linear window (PS3.3 C.11.2.1.2.1) of a rescaled value to 0..255, unrounded; a width
/// of 1 is the step between its two conditions. A width between 0 and 1, which the linear function
/// cannot take, is taken exactly (LINEAR_EXACT, C.11.2.1.3.2), as the viewer does.
double DicomWindow(double value, double width, double center);

/// The volume its series builds of `slices` images made from `first` (the shared recipe),
/// `spacing` mm apart along the slice normal, with voxel (x, y, z) = value(x, y, z); empty when it fails.
std::shared_ptr<QevDatapackage::QevDicomImage3D> MakeVolume(const KastorinTest::ImageRecipe& first, int slices, double spacing,
                                                            const std::function<int(int, int, int)>& value);
/// A cube of size^3 voxels of one value (an unsigned 16-bit axial CT of 1 mm voxels).
std::shared_ptr<QevDatapackage::QevDicomImage3D> ConstantVolume(int value, int size = 8);
/// The volumes of a folder of the test data (e.g. "ct-series"), its files in name order.
std::vector<std::shared_ptr<QevDatapackage::QevDicomImage3D>> LoadTestVolumes(const std::string& folder);

/// A colour table that is not symmetric in its three bytes (k, 255 - k, 7 k mod 256), so that
/// swapped bytes and wrong entries show.
std::vector<unsigned char> RampTable();

/// An observer that only counts frames (render thread).
class FrameCounter : public VornDicomCommon::IObserver
{
public:
    void Update(int) override { ++frames; }
    int frames = 0; // read after a barrier
};

} // namespace SceneTest
