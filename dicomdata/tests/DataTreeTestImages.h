#pragma once

#include "dicomdata/QevDicomImage.h"
#include "foundation/Vector3D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DataTreeTest
{

/// What a synthetic slice carries; every field has a usable default (a 4 x 4 16-bit axial slice).
struct SliceRecipe
{
    int instanceNumber = 1;
    bool hasInstanceNumber = true;
    VornDicomArithmetic::Vector3D position{0.0, 0.0, 0.0};
    VornDicomArithmetic::Vector3D rowDirection{1.0, 0.0, 0.0};
    VornDicomArithmetic::Vector3D columnDirection{0.0, 1.0, 0.0};
    double rowSpacing = 0.5;
    double columnSpacing = 0.5;
    bool hasPixelSpacing = true;
    int rows = 4;
    int columns = 4;
    int bitsAllocated = 16;
    bool isSigned = false;
    int samplesPerPixel = 1;
    double slope = 1.0;
    double intercept = 0.0;
    /// Stored values, rows x columns (x samples); empty means no Pixel Data at all.
    std::vector<int> pixels = std::vector<int>(16, 0);
    bool withPixels = true;
    std::string modality = "CT";
    std::string sopClassUID = "1.2.840.10008.5.1.4.1.1.2";
    /// Empty: a fresh unique UID.
    std::string sopInstanceUID;
    std::string seriesInstanceUID = "1.2.3.100";
    std::string studyInstanceUID = "1.2.3.10";
    std::string patientID = "P1";
    int seriesNumber = 1;
    std::string seriesDate = "20200101";
    std::string seriesTime = "101010";
    std::string filePath;
};

/// The record the loader would make from such a file (first frame; later frames chained).
std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const SliceRecipe& recipe);

/// A multi-frame object of `frames` frames with the chain of frame records, first frame returned.
std::shared_ptr<QevDatapackage::QevDicomImage> MakeMultiFrameImage(SliceRecipe recipe, int frames);

/// An axial stack: slice k at position + (0, 0, k * step), instance number firstInstance + k, pixels all k.
std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> MakeStack(const SliceRecipe& base, int count, double step,
                                                                      int firstInstance = 1);

/// A fresh SOP Instance UID.
std::string NewUID();

} // namespace DataTreeTest
