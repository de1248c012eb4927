/*
 * Turns a SliceRecipe into image records that tests can use directly. A DicomTestWriter first
 * builds the dataset, and a header object made from the recipe's file path is then paired with it
 * to form the record. A single slice gets a dataset of its own, the frames of a multi-frame object
 * share one dataset and one header, and a stack is a series of single slices made from varied
 * copies of one recipe.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/tests/DataTreeTestImages.h"

#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstdio>
#include <stdexcept>

namespace DataTreeTest
{

using QevDatapackage::QevDicomImage;

namespace
{

std::string Number(double value)
{
    char text[64];
    // Ten significant digits without trailing zeros: 0.5 gives "0.5" and 1.0 gives "1". With a
    // two-digit exponent the longest text, such as -1.234567891e-05, has 16 characters, the limit
    // of a DICOM decimal string.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string Triple(const VornDicomArithmetic::Vector3D& v)
{
    return Number(v.x) + "\\" + Number(v.y) + "\\" + Number(v.z);
}

std::shared_ptr<DcmDataset> MakeDataset(const SliceRecipe& recipe, int frames)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(recipe.rows, recipe.columns, recipe.bitsAllocated, recipe.isSigned, recipe.samplesPerPixel, frames);
    writer.Set(DCM_SOPClassUID, recipe.sopClassUID);
    writer.Set(DCM_SOPInstanceUID, recipe.sopInstanceUID.empty() ? NewUID() : recipe.sopInstanceUID);
    writer.Set(DCM_SeriesInstanceUID, recipe.seriesInstanceUID);
    writer.Set(DCM_StudyInstanceUID, recipe.studyInstanceUID);
    writer.Set(DCM_PatientID, recipe.patientID);
    writer.Set(DCM_Modality, recipe.modality);
    writer.Set(DCM_SeriesNumber, std::to_string(recipe.seriesNumber));
    writer.Set(DCM_SeriesDate, recipe.seriesDate);
    writer.Set(DCM_SeriesTime, recipe.seriesTime);
    if (recipe.hasInstanceNumber)
        writer.Set(DCM_InstanceNumber, std::to_string(recipe.instanceNumber));
    writer.Set(DCM_ImagePositionPatient, Triple(recipe.position));
    writer.Set(DCM_ImageOrientationPatient, Triple(recipe.rowDirection) + "\\" + Triple(recipe.columnDirection));
    if (recipe.hasPixelSpacing)
        writer.Set(DCM_PixelSpacing, Number(recipe.rowSpacing) + "\\" + Number(recipe.columnSpacing));
    writer.Set(DCM_RescaleSlope, Number(recipe.slope));
    writer.Set(DCM_RescaleIntercept, Number(recipe.intercept));
    if (recipe.withPixels)
    {
        const std::size_t count = static_cast<std::size_t>(recipe.rows) * recipe.columns * recipe.samplesPerPixel * frames;
        // recipe.pixels describes one frame and is repeated for each, so a 4 x 4 single-sample
        // recipe needs 16 values however many frames are asked for; 15 throw.
        if (recipe.pixels.size() * frames < count)
            throw std::invalid_argument("too few test pixels");
        if (recipe.bitsAllocated == 16)
        {
            std::vector<std::uint16_t> words;
            for (int f = 0; f < frames; ++f)
                for (int value : recipe.pixels)
                    words.push_back(static_cast<std::uint16_t>(value));
            // Only ever cuts surplus values: the check above ensures that at least count were
            // pushed.
            words.resize(count);
            writer.SetPixels16(words);
        }
        else
        {
            // Any depth other than 16 is stored as bytes, which keep the low eight bits of a
            // value: 300 becomes 44.
            std::vector<std::uint8_t> bytes;
            for (int f = 0; f < frames; ++f)
                for (int value : recipe.pixels)
                    bytes.push_back(static_cast<std::uint8_t>(value));
            bytes.resize(count);
            writer.SetPixels8(bytes);
        }
    }
    return std::make_shared<DcmDataset>(writer.Dataset());
}

} // namespace

std::string NewUID()
{
    char uid[100];
    return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
}

std::shared_ptr<QevDicomImage> MakeImage(const SliceRecipe& recipe)
{
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(recipe.filePath);
    return std::make_shared<QevDicomImage>(MakeDataset(recipe, 1), header, 0);
}

std::shared_ptr<QevDicomImage> MakeMultiFrameImage(SliceRecipe recipe, int frames)
{
    // The recipe is the caller's copy, so clearing the flag here leaves the original as it was.
    recipe.hasInstanceNumber = false;
    auto dataset = MakeDataset(recipe, frames);
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(recipe.filePath);
    std::vector<std::shared_ptr<QevDicomImage>> records;
    for (int index = 0; index < frames; ++index)
        records.push_back(std::make_shared<QevDicomImage>(dataset, header, index));
    // Links each frame to its successor and leaves the last without one: three frames give 0 to 1
    // and 1 to 2. At least one frame is required, since front() below needs a record.
    for (int index = 0; index + 1 < frames; ++index)
        records[index]->SetNextFrame(records[index + 1]);
    return records.front();
}

std::vector<std::shared_ptr<QevDicomImage>> MakeStack(const SliceRecipe& base, int count, double step, int firstInstance)
{
    std::vector<std::shared_ptr<QevDicomImage>> images;
    for (int k = 0; k < count; ++k)
    {
        // Starts from base each time, so positions do not accumulate: with step 2.5, slice 2 lies
        // 5 above base. An empty sopInstanceUID gives every slice its own UID, while a set one is
        // shared by all.
        SliceRecipe recipe = base;
        recipe.instanceNumber = firstInstance + k;
        recipe.position = base.position + VornDicomArithmetic::Vector3D(0.0, 0.0, k * step);
        recipe.pixels.assign(static_cast<std::size_t>(recipe.rows) * recipe.columns * recipe.samplesPerPixel, k);
        images.push_back(MakeImage(recipe));
    }
    return images;
}

} // namespace DataTreeTest
