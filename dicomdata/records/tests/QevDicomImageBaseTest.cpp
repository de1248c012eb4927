/*
 * Builds small DICOM datasets in memory and checks the range of stored values, the identifier and
 * the link from an image to its series. A test fills a writer first and then makes the record,
 * which works on its own copy of the dataset. The writer can therefore be altered and used again
 * without changing records made earlier.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;

namespace
{

std::shared_ptr<QevDicomImage> MakeImage(DicomTestWriter& writer)
{
    return std::make_shared<QevDicomImage>(std::make_shared<DcmDataset>(writer.Dataset()), nullptr, 0);
}

TEST(QevDicomImageBase, RangeComparesInTheElementType)
{
    DicomTestWriter writer;
    // The same two bytes serve both halves: 0x80 is -128 signed and 128 unsigned, while 0x7F is
    // 127 in both. The element that holds the minimum becomes the maximum when the pixel
    // representation changes.
    writer.SetImage(1, 2, 8, true).SetPixels8({0x80, 0x7F});
    auto signedImage = MakeImage(writer);
    EXPECT_EQ(signedImage->GetMinValue(), -128.0);
    EXPECT_EQ(signedImage->GetMaxValue(), 127.0);
    writer.SetUint16(DCM_PixelRepresentation, 0);
    auto unsignedImage = MakeImage(writer);
    EXPECT_EQ(unsignedImage->GetMinValue(), 127.0);
    EXPECT_EQ(unsignedImage->GetMaxValue(), 128.0);

    DicomTestWriter wide;
    wide.SetImage(1, 3, 16, true).SetPixels16({0x8000, 0x0005, 0x7FFF});
    auto image16 = MakeImage(wide);
    EXPECT_EQ(image16->GetMinValue(), -32768.0);
    EXPECT_EQ(image16->GetMaxValue(), 32767.0);

    // 32-bit elements (a dose grid, say) as little-endian word pairs: 5, 0x80000000, 70000.
    DicomTestWriter dose;
    dose.SetImage(1, 3, 32).SetPixels16({5, 0, 0, 0x8000, 70000 & 0xFFFF, 70000 >> 16});
    auto unsigned32 = MakeImage(dose);
    EXPECT_EQ(unsigned32->GetMinValue(), 5.0);
    EXPECT_EQ(unsigned32->GetMaxValue(), 2147483648.0);
    dose.SetUint16(DCM_PixelRepresentation, 1);
    auto signed32 = MakeImage(dose);
    EXPECT_EQ(signed32->GetMinValue(), -2147483648.0);
    EXPECT_EQ(signed32->GetMaxValue(), 70000.0);
}

TEST(QevDicomImageBase, RangeKeepsStartValuesForColour)
{
    DicomTestWriter colour;
    colour.SetImage(2, 2, 8, false, 3).FillRamp();
    auto rgb = MakeImage(colour);
    ASSERT_NE(rgb->GetPixelData(), nullptr);
    // Three samples per pixel give no range, so the call reports false and leaves the start
    // values, whose minimum is above their maximum.
    EXPECT_FALSE(rgb->ComputeMinMax());
    EXPECT_EQ(rgb->GetMinValue(), 65535.0);
    EXPECT_EQ(rgb->GetMaxValue(), -65535.0);
}

TEST(QevDicomImageBase, IdentifiersAreGuidTexts)
{
    // The third group takes lower-case hex digits, the other groups upper-case ones. With 32
    // digits, 4 hyphens and 2 braces a text has 38 characters.
    const std::regex format("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string id = CreateGuidText();
        ASSERT_TRUE(std::regex_match(id, format)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    DicomTestWriter writer;
    writer.FillRamp();
    auto a = MakeImage(writer);
    auto b = MakeImage(writer);
    EXPECT_EQ(a->GetIdentifier().size(), 38u);
    EXPECT_NE(a->GetIdentifier(), b->GetIdentifier());
}

TEST(QevDicomImageBase, ReleasedSeriesGivesEmptyResults)
{
    DicomTestWriter writer;
    writer.FillRamp().Set(DCM_Modality, "PT");
    auto image = MakeImage(writer);
    EXPECT_EQ(image->GetSeries(), nullptr);
    EXPECT_EQ(image->GetSUVCalculator(), nullptr);
    {
        // This block holds the owning pointer, since the image does not keep its series alive.
        // Leaving the block ends the series.
        auto series = std::make_shared<QevDicomSeries>();
        ASSERT_TRUE(series->AddImage(image));
        EXPECT_EQ(image->GetSeries(), series);
        EXPECT_EQ(image->QevDicomImageBase::GetModality(), "PT"); // the series answers from its first image
        EXPECT_NE(image->GetSUVCalculator(), nullptr);
    }
    EXPECT_EQ(image->GetSeries(), nullptr);
    EXPECT_EQ(image->GetSUVCalculator(), nullptr);
    EXPECT_EQ(image->QevDicomImageBase::GetModality(), "");
}

} // namespace
