#pragma once

#include "foundation/IObserver.h"

namespace SceneTest
{

/// The DICOM linear window (PS3.3 C.11.2.1.2.1) of a rescaled value to 0..255, unrounded; a width
/// of 1 or less is the step between its two conditions.
double DicomWindow(double value, double width, double center);

/// An observer that only counts frames (render thread).
class FrameCounter : public VornDicomCommon::IObserver
{
public:
    void Update(int) override { ++frames; }
    int frames = 0; // read after a barrier
};

} // namespace SceneTest
