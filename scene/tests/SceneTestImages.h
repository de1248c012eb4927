#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomSeries.h"
#include "foundation/IObserver.h"

class DcmDataset;

namespace SceneTest
{

/// What a synthetic image carries; the defaults make a 4 x 4 unsigned 16-bit CT with square pixels.
struct ImageSpec
{
    int rows = 4;
    int columns = 4;
    int instanceNumber = 1;
    int bitsAllocated = 16;
    bool isSigned = false;
    int samplesPerPixel = 1;
    std::string modality = "CT";
    std::string photometric = "MONOCHROME2";
    std::string pixelSpacing = "1\\1";
    std::string slope = "1";
    std::string intercept = "0";
    /// Empty: no stored window.
    std::string windowCenter;
    std::string windowWidth;
    /// Stored values in element order (samples of a pixel next to each other); empty: no Pixel Data.
    std::vector<int> pixels;
    /// Overlay plane (group 6000): rows, columns, origin "row\column" and its bytes; no overlay when empty.
    int overlayRows = 0;
    int overlayColumns = 0;
    std::string overlayOrigin = "1\\1";
    std::vector<unsigned char> overlayBytes;
    /// Extra attributes written as given (tag, value), e.g. for PET.
    std::vector<std::pair<std::pair<unsigned, unsigned>, std::string>> extra;
    /// Last changes to the dataset before it is written.
    std::function<void(DcmDataset&)> edit;
};

/// The image record the loader would make from such a file.
std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const ImageSpec& recipe);
/// The first frame of a real file; empty when it cannot be read.
std::shared_ptr<QevDatapackage::QevDicomImage> LoadImage(const std::string& path);
/// A series holding the images in the given order.
std::shared_ptr<QevDatapackage::QevDicomSeries>
MakeSeries(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images);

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
