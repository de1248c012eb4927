#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Vector3D.h"

class DcmDataset;

namespace KastorinTest
{

/// What a synthetic DICOM image says about itself. The defaults make a 4 x 4 unsigned 16-bit
/// MONOCHROME2 axial CT slice at the origin with 1 mm pixels, all pixels 0, rescale 1 and 0, no
/// stored window, instance 1 of series "1.2.3.100" of study "1.2.3.10" of patient "P1", in Frame
/// of Reference "1.2.3.4". Only the SOP Instance UID is fresh for each image. Texts left empty
/// and empty optionals are not written. Build it with the functions of TestImages.h.
struct ImageRecipe
{
    /// The attributes SUV needs (body weight, activity in Bq/ml decay-corrected to the series
    /// start). With the defaults and a series time equal to the injection time, a stored value v
    /// (rescaled) is v * 70000 / 370e6 SUV.
    struct Suv
    {
        std::string units = "BQML";
        std::string decayCorrection = "START";
        std::string patientWeight = "70"; ///< kg
        std::string totalDose = "370000000"; ///< Bq
        std::string halfLife = "6586.2"; ///< s (F-18)
        std::string injectionTime = "100000"; ///< Radiopharmaceutical Start Time
    };

    /// Overlay plane 6000 (graphics); `bits` are the plane's bytes, least significant bit first.
    struct Overlay
    {
        int rows = 0;
        int columns = 0;
        std::string origin = "1\\1"; ///< row \ column, 1-based
        std::vector<unsigned char> bits;
    };

    // Patient, study, series, instance.
    std::string patientID = "P1";
    std::string patientName = "Test^Patient";
    std::string birthDate;
    std::string studyUID = "1.2.3.10";
    std::string studyDate;
    std::string studyTime;
    std::string seriesUID = "1.2.3.100";
    std::string seriesDescription;
    std::string seriesDate;
    std::string seriesTime;
    std::string acquisitionDate;
    std::string acquisitionTime;
    std::optional<int> seriesNumber;
    std::string modality = "CT";
    std::string sopClassUID = "1.2.840.10008.5.1.4.1.1.2"; ///< CT Image Storage
    std::string sopInstanceUID; ///< empty: a fresh one per image
    std::optional<int> instanceNumber = 1;

    // Pixel layout and values.
    int rows = 4;
    int columns = 4;
    int bitsAllocated = 16;
    int bitsStored = 0; ///< 0: all bits allocated
    bool isSigned = false;
    int samplesPerPixel = 1;
    std::string photometric; ///< empty: MONOCHROME2, RGB for 3 samples
    int frames = 1;
    /// Stored values in element order (the samples of a pixel side by side), repeated for each
    /// frame. Empty: every sample of pixel (column, row) holds pixelAt(column, row) when it is set,
    /// else element k holds fill + k * rampStep. Values are cut to the bits allocated (8, 16 or 32).
    std::vector<int> pixels;
    std::function<std::int64_t(int column, int row)> pixelAt;
    int fill = 0;
    int rampStep = 0;
    bool withPixelData = true;

    // Geometry: position of the first pixel, row and column directions in patient space (written
    // when both are set), spacing between rows and between columns in mm (written when both are).
    std::optional<VornDicomArithmetic::Vector3D> position = VornDicomArithmetic::Vector3D(0.0, 0.0, 0.0);
    std::optional<VornDicomArithmetic::Vector3D> rowDirection = VornDicomArithmetic::Vector3D(1.0, 0.0, 0.0);
    std::optional<VornDicomArithmetic::Vector3D> columnDirection = VornDicomArithmetic::Vector3D(0.0, 1.0, 0.0);
    std::optional<double> rowSpacing = 1.0;
    std::optional<double> columnSpacing = 1.0;
    std::string frameOfReferenceUID = "1.2.3.4";

    // Values and display.
    std::optional<double> slope = 1.0;
    std::optional<double> intercept = 0.0;
    std::optional<double> windowCenter; ///< written with the width when both are set
    std::optional<double> windowWidth;
    std::optional<Suv> suv;
    std::optional<Overlay> overlay;

    /// Further attributes as text, ((group, element), value), written after the ones above.
    std::vector<std::pair<std::pair<unsigned, unsigned>, std::string>> extra;
    /// Last changes to the dataset before it is used (remove an attribute, add a sequence...).
    std::function<void(DcmDataset&)> edit;
};

} // namespace KastorinTest
