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
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string Triple(const VornDicomArithmetic::Vector3D& v)
{
    return Number(v.x) + "\\" + Number(v.y) + "\\" + Number(v.z);
}

std::shared_ptr<DcmDataset> MakeDataset(const SliceSpec& spec, int frames)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(spec.rows, spec.columns, spec.bitsAllocated, spec.isSigned, spec.samplesPerPixel, frames);
    writer.Set(DCM_SOPClassUID, spec.sopClassUID);
    writer.Set(DCM_SOPInstanceUID, spec.sopInstanceUID.empty() ? NewUID() : spec.sopInstanceUID);
    writer.Set(DCM_SeriesInstanceUID, spec.seriesInstanceUID);
    writer.Set(DCM_StudyInstanceUID, spec.studyInstanceUID);
    writer.Set(DCM_PatientID, spec.patientID);
    writer.Set(DCM_Modality, spec.modality);
    writer.Set(DCM_SeriesNumber, std::to_string(spec.seriesNumber));
    writer.Set(DCM_SeriesDate, spec.seriesDate);
    writer.Set(DCM_SeriesTime, spec.seriesTime);
    if (spec.hasInstanceNumber)
        writer.Set(DCM_InstanceNumber, std::to_string(spec.instanceNumber));
    writer.Set(DCM_ImagePositionPatient, Triple(spec.position));
    writer.Set(DCM_ImageOrientationPatient, Triple(spec.rowDirection) + "\\" + Triple(spec.columnDirection));
    if (spec.hasPixelSpacing)
        writer.Set(DCM_PixelSpacing, Number(spec.rowSpacing) + "\\" + Number(spec.columnSpacing));
    writer.Set(DCM_RescaleSlope, Number(spec.slope));
    writer.Set(DCM_RescaleIntercept, Number(spec.intercept));
    if (spec.withPixels)
    {
        const std::size_t count = static_cast<std::size_t>(spec.rows) * spec.columns * spec.samplesPerPixel * frames;
        if (spec.pixels.size() * frames < count)
            throw std::invalid_argument("too few test pixels");
        if (spec.bitsAllocated == 16)
        {
            std::vector<std::uint16_t> words;
            for (int f = 0; f < frames; ++f)
                for (int value : spec.pixels)
                    words.push_back(static_cast<std::uint16_t>(value));
            words.resize(count);
            writer.SetPixels16(words);
        }
        else
        {
            std::vector<std::uint8_t> bytes;
            for (int f = 0; f < frames; ++f)
                for (int value : spec.pixels)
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

std::shared_ptr<QevDicomImage> MakeImage(const SliceSpec& spec)
{
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(spec.filePath);
    return std::make_shared<QevDicomImage>(MakeDataset(spec, 1), header, 0);
}

std::shared_ptr<QevDicomImage> MakeMultiFrameImage(SliceSpec spec, int frames)
{
    spec.hasInstanceNumber = false;
    auto dataset = MakeDataset(spec, frames);
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(spec.filePath);
    std::vector<std::shared_ptr<QevDicomImage>> records;
    for (int index = 0; index < frames; ++index)
        records.push_back(std::make_shared<QevDicomImage>(dataset, header, index));
    for (int index = 0; index + 1 < frames; ++index)
        records[index]->SetNextFrame(records[index + 1]);
    return records.front();
}

std::vector<std::shared_ptr<QevDicomImage>> MakeStack(const SliceSpec& base, int count, double step, int firstInstance)
{
    std::vector<std::shared_ptr<QevDicomImage>> images;
    for (int k = 0; k < count; ++k)
    {
        SliceSpec spec = base;
        spec.instanceNumber = firstInstance + k;
        spec.position = base.position + VornDicomArithmetic::Vector3D(0.0, 0.0, k * step);
        spec.pixels.assign(static_cast<std::size_t>(spec.rows) * spec.columns * spec.samplesPerPixel, k);
        images.push_back(MakeImage(spec));
    }
    return images;
}

} // namespace DataTreeTest
