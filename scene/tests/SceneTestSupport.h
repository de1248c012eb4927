#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/testsupport/ImageRecipe.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "foundation/IObserver.h"

namespace SceneTest
{

/// The DICOM linear window (PS3.3 C.11.2.1.2.1) of a rescaled value to 0..255, unrounded; a width
/// of 1 is the step between its two conditions. A width between 0 and 1, which the linear function
/// cannot take, is taken exactly (LINEAR_EXACT, C.11.2.1.3.2), as the viewer does.
double DicomWindow(double value, double width, double center);

// The shared volume builders.
using KastorinTest::ConstantVolume;
using KastorinTest::LoadTestVolumes;
using KastorinTest::MakeVolume;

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
