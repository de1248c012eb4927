/*
 * Builds DICOM images for the scene tests and gives the expected values to compare them with.
 * MakeImage writes a recipe into a dataset, encodes it as a file in memory and loads that through
 * the normal loader, so tests get what real input would give; LoadImage does the same for a file
 * on disk. Both return null when loading fails.
 */
#include "dcmtk/config/osconfig.h"

#include "scene/tests/SceneTestImages.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicomdata/DicomFileReading.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

namespace SceneTest
{

std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const ImageSpec& recipe)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(recipe.rows, recipe.columns, recipe.bitsAllocated, recipe.isSigned, recipe.samplesPerPixel);
    writer.Set(DCM_Modality, recipe.modality);
    writer.Set(DCM_InstanceNumber, std::to_string(recipe.instanceNumber));
    for (const auto& attribute : recipe.extra)
        writer.Set(DcmTagKey(static_cast<Uint16>(attribute.first.first), static_cast<Uint16>(attribute.first.second)),
                   attribute.second);
    writer.Set(DCM_PhotometricInterpretation, recipe.photometric);
    if (!recipe.pixelSpacing.empty())
        writer.Set(DCM_PixelSpacing, recipe.pixelSpacing);
    writer.Set(DCM_RescaleSlope, recipe.slope);
    writer.Set(DCM_RescaleIntercept, recipe.intercept);
    // The centre decides for both: a width given without a centre is not written.
    if (!recipe.windowCenter.empty())
    {
        writer.Set(DCM_WindowCenter, recipe.windowCenter);
        writer.Set(DCM_WindowWidth, recipe.windowWidth);
    }
    if (recipe.bitsAllocated == 16)
    {
        std::vector<std::uint16_t> words;
        // Negative values keep their two's complement bits, so -5 is stored as 65531 and reads
        // back as -5 in a signed image.
        for (int v : recipe.pixels)
            words.push_back(static_cast<std::uint16_t>(v));
        if (!words.empty())
            writer.SetPixels16(words);
    }
    else
    {
        std::vector<std::uint8_t> bytes;
        for (int v : recipe.pixels)
            bytes.push_back(static_cast<std::uint8_t>(v));
        if (!bytes.empty())
            writer.SetPixels8(bytes);
    }
    if (recipe.overlayRows > 0)
    {
        DcmDataset& ds = writer.Dataset();
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), static_cast<Uint16>(recipe.overlayRows));
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), static_cast<Uint16>(recipe.overlayColumns));
        ds.putAndInsertString(DcmTagKey(0x6000, 0x0050), recipe.overlayOrigin.c_str());
        ds.putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 1);
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 0);
        // DICOM values have even length, so three overlay bytes are padded to four; the copy
        // leaves the recipe unchanged.
        std::vector<unsigned char> bytes = recipe.overlayBytes;
        if (bytes.size() % 2)
            bytes.push_back(0);
        ds.putAndInsertUint8Array(DcmTag(DcmTagKey(0x6000, 0x3000), EVR_OB), bytes.data(),
                                  static_cast<unsigned long>(bytes.size()));
    }
    // Runs last so that it can change or remove anything written above.
    if (recipe.edit)
        recipe.edit(writer.Dataset());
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
    // With centre 40 and width 400, values up to -160 give 0, values above 239 give 255, and 40
    // gives about 127.8. With a width of 1 or less the two conditions cover every value, so the
    // division by width - 1 is never reached with zero.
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
