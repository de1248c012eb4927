#include "dcmtk/config/osconfig.h"

#include "scene/tests/SceneTestImages.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicomdata/DicomFileReading.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

namespace SceneTest
{

std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const ImageSpec& spec)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(spec.rows, spec.columns, spec.bitsAllocated, spec.isSigned, spec.samplesPerPixel);
    writer.Set(DCM_Modality, spec.modality);
    writer.Set(DCM_InstanceNumber, std::to_string(spec.instanceNumber));
    for (const auto& attribute : spec.extra)
        writer.Set(DcmTagKey(static_cast<Uint16>(attribute.first.first), static_cast<Uint16>(attribute.first.second)),
                   attribute.second);
    writer.Set(DCM_PhotometricInterpretation, spec.photometric);
    if (!spec.pixelSpacing.empty())
        writer.Set(DCM_PixelSpacing, spec.pixelSpacing);
    writer.Set(DCM_RescaleSlope, spec.slope);
    writer.Set(DCM_RescaleIntercept, spec.intercept);
    if (!spec.windowCenter.empty())
    {
        writer.Set(DCM_WindowCenter, spec.windowCenter);
        writer.Set(DCM_WindowWidth, spec.windowWidth);
    }
    if (spec.bitsAllocated == 16)
    {
        std::vector<std::uint16_t> words;
        for (int v : spec.pixels)
            words.push_back(static_cast<std::uint16_t>(v));
        if (!words.empty())
            writer.SetPixels16(words);
    }
    else
    {
        std::vector<std::uint8_t> bytes;
        for (int v : spec.pixels)
            bytes.push_back(static_cast<std::uint8_t>(v));
        if (!bytes.empty())
            writer.SetPixels8(bytes);
    }
    if (spec.overlayRows > 0)
    {
        DcmDataset& ds = writer.Dataset();
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), static_cast<Uint16>(spec.overlayRows));
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), static_cast<Uint16>(spec.overlayColumns));
        ds.putAndInsertString(DcmTagKey(0x6000, 0x0050), spec.overlayOrigin.c_str());
        ds.putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 1);
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 0);
        std::vector<unsigned char> bytes = spec.overlayBytes;
        if (bytes.size() % 2)
            bytes.push_back(0);
        ds.putAndInsertUint8Array(DcmTag(DcmTagKey(0x6000, 0x3000), EVR_OB), bytes.data(),
                                  static_cast<unsigned long>(bytes.size()));
    }
    if (spec.edit)
        spec.edit(writer.Dataset());
    const std::vector<unsigned char> file = writer.WriteMemory();
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    if (!QevDatapackage::LoadFromMemory(file.data(), file.size(), image))
        return nullptr;
    return image;
}

std::shared_ptr<QevDatapackage::QevDicomImage> LoadImage(const std::string& path)
{
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(path);
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    QevDatapackage::DicomFileGroups groups;
    if (!QevDatapackage::LoadFile(header, image, groups))
        return nullptr;
    return image;
}

double DicomWindow(double value, double width, double center)
{
    if (value <= center - 0.5 - (width - 1) / 2)
        return 0.0;
    if (value > center - 0.5 + (width - 1) / 2)
        return 255.0;
    return ((value - (center - 0.5)) / (width - 1) + 0.5) * 255.0;
}

std::shared_ptr<QevDatapackage::QevDicomSeries>
MakeSeries(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images)
{
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    for (const auto& image : images)
        series->AddImage(image);
    return series;
}

} // namespace SceneTest
