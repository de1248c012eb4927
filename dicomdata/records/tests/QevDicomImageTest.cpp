/*
 * Checks what an image record reads from a DICOM dataset: window, spacing, matrices, padding,
 * frames, overlay, texts, tag values, dates and inversion. A test typically fills a writer in
 * memory, builds the record from a copy of the dataset and compares the getters with worked
 * values, so attributes have to be written before the record is made. In the table-driven groups a
 * struct holds one case, a fixture passes it to one test body and the instantiation lists the
 * cases. Frames of one object are records over the same dataset that differ in their frame index.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include "dcmtk/dcmdata/dcsequen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using KastorinTest::AppendItem;
using KastorinTest::DicomTestWriter;
using QevDatapackage::QevDicomImage;

namespace
{

// The frame index counts from 0. The null argument means that the record has no file header to
// take a path from.
std::shared_ptr<QevDicomImage> MakeImage(DicomTestWriter& writer, int frameIndex = 0)
{
    auto dataset = std::make_shared<DcmDataset>(writer.Dataset());
    return std::make_shared<QevDicomImage>(dataset, nullptr, frameIndex);
}

// Views the record's bytes as unsigned 16-bit elements without copying them. Use it for 16-bit
// pixels and while the image is still held; a record without pixels gives null.
const std::uint16_t* Pixels16(const QevDicomImage& image)
{
    return reinterpret_cast<const std::uint16_t*>(image.GetPixelData());
}

// ---- default window ----

struct WindowCase
{
    const char* name;
    const char* width;  // nullptr: attribute absent
    const char* center;
    // Results are in rescaled units: the center takes slope and intercept, while the width, being
    // a difference, takes the slope alone.
    double expectedWidth;
    double expectedCenter;
};

class DefaultWindow : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(DefaultWindow, StoredWindowOrRangeOfValues)
{
    // Stored values 0..4095 in a 64 x 64 ramp, slope 1, intercept -1024.
    DicomTestWriter writer;
    writer.SetImage(64, 64).Set(DCM_RescaleIntercept, "-1024").Set(DCM_RescaleSlope, "1");
    std::vector<std::uint16_t> values(64 * 64);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(i);
    writer.SetPixels16(values);
    if (GetParam().width)
        writer.Set(DCM_WindowWidth, GetParam().width);
    if (GetParam().center)
        writer.Set(DCM_WindowCenter, GetParam().center);
    auto image = MakeImage(writer);
    double width = 0.0;
    double center = 0.0;
    image->GetDefaultWindow(width, center);
    EXPECT_DOUBLE_EQ(width, GetParam().expectedWidth);
    EXPECT_DOUBLE_EQ(center, GetParam().expectedCenter);
}

// The stored window is used when width and center are both present, are numbers and hold equally
// many values; widths of 1 and 0.5 are refused. Otherwise both results come from the pixel range,
// so a valid width of 400 is dropped along with a missing center.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultWindow,
    ::testing::Values(WindowCase{"Stored", "400", "40", 400.0, 40.0},
                      // 2047.5 rounds away from zero to 2048, plus the intercept.
                      WindowCase{"NoneStored", nullptr, nullptr, 4095.0, 1024.0},
                      WindowCase{"WidthOneRejected", "1", "40", 4095.0, 1024.0},
                      WindowCase{"WidthHalfRejected", "0.5", "40", 4095.0, 1024.0},
                      WindowCase{"TokenCountsDiffer", "400\\800", "40", 4095.0, 1024.0},
                      WindowCase{"SeveralWindowsFirstTaken", "400\\1500", "40\\300", 400.0, 40.0},
                      WindowCase{"OnlyWidth", "400", nullptr, 4095.0, 1024.0},
                      WindowCase{"NotANumberCenter", "400", "nan", 4095.0, 1024.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QevDicomImage, NoPixelDataKeepsStartRangeAndWindowFromIt)
{
    DicomTestWriter writer;
    writer.SetImage(4, 4).Set(DCM_RescaleIntercept, "-1024").Set(DCM_RescaleSlope, "2");
    writer.SetPixels16(std::vector<std::uint16_t>(15, 7)); // one element short
    auto image = MakeImage(writer);
    EXPECT_EQ(image->GetPixelData(), nullptr);
    EXPECT_EQ(image->GetMinValue(), 65535.0);
    EXPECT_EQ(image->GetMaxValue(), -65535.0);
    double width = 0.0;
    double center = 0.0;
    image->GetDefaultWindow(width, center);
    // The unset range has its middle at (65535 - 65535) / 2 = 0, so the center is the intercept
    // alone. The width is (-65535 - 65535) x 2 = -262140: a caller can meet a negative width from
    // a record without pixels.
    EXPECT_DOUBLE_EQ(center, -1024.0);
    EXPECT_DOUBLE_EQ(width, -131070.0 * 2.0);
}

// ---- pixel spacing and geometry ----

struct SpacingCase
{
    const char* name;
    const char* spacing;
    // What HasPixelSpacing reports. It can be true for a spacing that is unfit for geometry, such
    // as one with a zero value.
    bool present;
    // Distance between rows, the first value of the attribute; the distance between columns is the
    // second.
    double row;
    double column;
    bool geometryValid;
};

class PixelSpacing : public ::testing::TestWithParam<SpacingCase>
{
};

TEST_P(PixelSpacing, ParsedAndMatricesStayFinite)
{
    DicomTestWriter writer;
    writer.SetImage(4, 8).FillRamp();
    if (GetParam().spacing)
        writer.Set(DCM_PixelSpacing, GetParam().spacing);
    auto image = MakeImage(writer);
    double row = 0.0;
    double column = 0.0;
    image->GetPixelSpacing(row, column);
    EXPECT_EQ(image->HasPixelSpacing(), GetParam().present);
    EXPECT_DOUBLE_EQ(row, GetParam().row);
    EXPECT_DOUBLE_EQ(column, GetParam().column);
    EXPECT_EQ(image->IsGeometryValid(), GetParam().geometryValid);
    const auto matrix = image->GetImageMatrix();
    // A zero spacing must not end up as a matrix scale, because it would make the matrix singular.
    // The record therefore has to give finite, invertible matrices even where it reports its
    // geometry as not valid.
    EXPECT_TRUE(matrix.IsInvertible());
    for (double v : matrix.m)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(image->GetPixelToPatientMatrix().IsInvertible());
}

// A refused attribute gives 1.0 for both distances. In OneZero the positive value is enough for
// the attribute to be taken, and the zero beside it is reported as stored. With 1e300 the 8
// columns span 8e300, still a finite double, whereas a product of two such spacings would
// overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelSpacing,
    ::testing::Values(SpacingCase{"Absent", nullptr, false, 1.0, 1.0, false},
                      SpacingCase{"Normal", "0.5\\0.25", true, 0.5, 0.25, true},
                      SpacingCase{"BothZero", "0\\0", false, 1.0, 1.0, false},
                      SpacingCase{"OneZero", "0\\0.5", true, 0.0, 0.5, false},
                      SpacingCase{"Tiny", "0.5\\0.000001", true, 0.5, 0.000001, false},
                      SpacingCase{"Negative", "-1\\-2", false, 1.0, 1.0, false},
                      SpacingCase{"Absurd", "1e300\\1e300", true, 1e300, 1e300, true},
                      SpacingCase{"NotNumbers", "nan\\inf", false, 1.0, 1.0, false},
                      SpacingCase{"ThreeValues", "1\\1\\1", false, 1.0, 1.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QevDicomImage, MatricesMapPixelCentres)
{
    // 4 rows x 8 columns, rows 0.5 mm apart, columns 0.25 mm apart: physical 2.0 x 2.0 mm.
    DicomTestWriter writer;
    writer.SetImage(4, 8).FillRamp().Set(DCM_PixelSpacing, "0.5\\0.25");
    // The row direction has length 2, so the check below shows that directions are normalised
    // before use; otherwise a column step would be twice as long.
    writer.Set(DCM_ImagePositionPatient, "10\\20\\30").Set(DCM_ImageOrientationPatient, "0\\2\\0\\0\\0\\-1");
    auto image = MakeImage(writer);
    EXPECT_TRUE(image->HasImageOrientation());
    VornDicomArithmetic::Vector3D rowDirection;
    VornDicomArithmetic::Vector3D columnDirection;
    image->GetImageOrientation(rowDirection, columnDirection);
    EXPECT_DOUBLE_EQ(rowDirection.y, 1.0); // normalised
    const auto toPatient = image->GetPixelToPatientMatrix();
    // The point is (column, row, 0). A step between columns runs along the row direction with the
    // second spacing value, giving y = 20 + 2 x 0.25 = 20.5. A step between rows runs along the
    // column direction with the first, giving z = 30 - 3 x 0.5 = 28.5. Swapping the two spacings
    // would fail here.
    const auto p = toPatient.TransformPoint(VornDicomArithmetic::Vector3D(2.0, 3.0, 0.0));
    EXPECT_DOUBLE_EQ(p.x, 10.0);
    EXPECT_DOUBLE_EQ(p.y, 20.0 + 2.0 * 0.25);
    EXPECT_DOUBLE_EQ(p.z, 30.0 - 3.0 * 0.5);
    // Normal = row x column = (0,1,0) x (0,0,-1) = (-1,0,0).
    EXPECT_DOUBLE_EQ(toPatient.m[8], -1.0);

    const auto matrix = image->GetImageMatrix();
    // The image centre lies between pixels, at column 3.5 and row 1.5, and maps to the origin. The
    // first pixel centre lands at x = -3.5 x 0.25 / 2 = -0.4375 and y = -1.5 x 0.5 / 2 = -0.375,
    // which puts the outer pixel edges at -0.5 and 0.5.
    const auto first = matrix.TransformPoint(0.0, 0.0);
    const auto last = matrix.TransformPoint(7.0, 3.0);
    // m = max(8 x 0.25, 4 x 0.5) = 2 (the second when equal).
    EXPECT_DOUBLE_EQ(first.x, -3.5 * 0.25 / 2.0);
    EXPECT_DOUBLE_EQ(first.y, -1.5 * 0.5 / 2.0);
    EXPECT_DOUBLE_EQ(last.x, 3.5 * 0.25 / 2.0);
    EXPECT_DOUBLE_EQ(last.y, 1.5 * 0.5 / 2.0);
}

// ---- padding ----

struct PaddingCase
{
    const char* name;
    bool isSigned;
    int paddingValue; // stored with the VR that matches `vrSigned`
    int rangeLimit;   // INT32_MIN: attribute absent
    bool vrSigned;
    std::vector<int> input;
    std::vector<int> expected;
};

class PixelPadding : public ::testing::TestWithParam<PaddingCase>
{
};

TEST_P(PixelPadding, ValuesBetweenPaddingValueAndLimitBecomePaddingValue)
{
    const PaddingCase& c = GetParam();
    DicomTestWriter writer;
    writer.SetImage(1, static_cast<int>(c.input.size()), 16, c.isSigned);
    // Negative input is stored by its 16-bit pattern: -2000 becomes 65536 - 2000 = 63536, that is
    // 0xF830.
    std::vector<std::uint16_t> values;
    for (int v : c.input)
        values.push_back(static_cast<std::uint16_t>(v));
    writer.SetPixels16(values);
    if (c.vrSigned)
        writer.SetSint16(DCM_PixelPaddingValue, static_cast<std::int16_t>(c.paddingValue));
    else
        writer.SetUint16(DCM_PixelPaddingValue, static_cast<std::uint16_t>(c.paddingValue));
    // INT32_MIN lies outside both 16-bit ranges and so cannot be mistaken for a real limit.
    if (c.rangeLimit != INT32_MIN)
    {
        if (c.vrSigned)
            writer.SetSint16(DCM_PixelPaddingRangeLimit, static_cast<std::int16_t>(c.rangeLimit));
        else
            writer.SetUint16(DCM_PixelPaddingRangeLimit, static_cast<std::uint16_t>(c.rangeLimit));
    }
    auto image = MakeImage(writer);
    ASSERT_NE(image->GetPixelData(), nullptr);
    for (std::size_t i = 0; i < c.expected.size(); ++i)
    {
        const int actual = c.isSigned ? reinterpret_cast<const std::int16_t*>(image->GetPixelData())[i]
                                      : Pixels16(*image)[i];
        EXPECT_EQ(actual, c.expected[i]) << "element " << i;
    }
}

// Both ends of the range belong to it, and the limit may lie above or below the padding value.
// With value 65535 and limit 60000 the elements 60000 and 65000 become 65535 while 59999 stays.
// Without a limit the pixels are left as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelPadding,
    ::testing::Values(
        PaddingCase{"UnsignedUpTo4095", false, 0, 4095, false, {0, 5, 4095, 4096, 65535}, {0, 0, 0, 4096, 65535}},
        PaddingCase{"UnsignedLimitBelowValue", false, 65535, 60000, false, {59999, 60000, 65000, 100},
                    {59999, 65535, 65535, 100}},
        PaddingCase{"NoRangeLimitNothingChanges", false, 0, INT32_MIN, false, {0, 5, 4096}, {0, 5, 4096}},
        // A CT whose air outside the body is padded: tissue above the limit stays.
        PaddingCase{"SignedCtAirKeepsTissue", true, -2000, -1024, true, {-2000, -1500, -1024, -1023, 40, 3000},
                    {-2000, -2000, -2000, -1023, 40, 3000}},
        // Implicit files read the attributes as US: the pixel representation decides.
        PaddingCase{"SignedPixelsUnsignedVr", true, 0xF830 /* -2000 */, 0xFC00 /* -1024 */, false,
                    {-1500, -1024, 0}, {-2000, -2000, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QevDicomImage, PaddingOfEightBitPixels)
{
    DicomTestWriter writer;
    writer.SetImage(1, 4, 8).SetPixels8({10, 20, 200, 250});
    // The limit 200 is below the value 255, so 200 and 250 turn into 255 and 20 stays. The maximum
    // of 255, which no input pixel had, shows that the range is computed after the padding is
    // replaced.
    writer.SetUint16(DCM_PixelPaddingValue, 255).SetUint16(DCM_PixelPaddingRangeLimit, 200);
    auto image = MakeImage(writer);
    ASSERT_NE(image->GetPixelData(), nullptr);
    const unsigned char expected[] = {10, 20, 255, 255};
    EXPECT_EQ(std::memcmp(image->GetPixelData(), expected, 4), 0);
    EXPECT_EQ(image->GetMinValue(), 10.0);
    EXPECT_EQ(image->GetMaxValue(), 255.0);
}

// ---- multi-frame ----

TEST(QevDicomImage, FramesOfMultiFrameObject)
{
    DicomTestWriter writer;
    // The ramp runs on through the frames: with 2 x 3 = 6 pixels per frame, frame 1 holds 6 to 11
    // and frame 2 holds 12 to 17. The stored instance number 77 must give way to the frame number
    // counted from 1.
    writer.SetImage(2, 3, 16, false, 1, 3).FillRamp().Set(DCM_InstanceNumber, "77");
    auto dataset = std::make_shared<DcmDataset>(writer.Dataset());
    std::vector<std::shared_ptr<QevDicomImage>> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(std::make_shared<QevDicomImage>(dataset, nullptr, i));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(frames[i]->GetInstanceNumber(), i + 1);
        // Pixel pointers differ by 12 bytes per frame, 6 pixels of 2 bytes, because the records
        // look into the one pixel value of the shared dataset and keep no copies.
        EXPECT_EQ(frames[i]->GetPixelData() - frames[0]->GetPixelData(), i * 2 * 3 * 2);
        EXPECT_EQ(Pixels16(*frames[i])[0], i * 6);
        EXPECT_EQ(frames[i]->GetMinValue(), i * 6.0);
        EXPECT_EQ(frames[i]->GetMaxValue(), i * 6.0 + 5.0);
    }
    // A frame index the value does not hold gives no pixels, never a pointer past the value.
    for (int outside : {-1, 3, 1000})
        EXPECT_EQ(std::make_shared<QevDicomImage>(dataset, nullptr, outside)->GetPixelData(), nullptr) << outside;
}

struct EnhancedCase
{
    const char* name;
    int frames;
    const char* numberOfFrames; // nullptr: attribute absent
};

class EnhancedObject : public ::testing::TestWithParam<EnhancedCase>
{
};

TEST_P(EnhancedObject, TakesGeometryFromFunctionalGroups)
{
    const int frames = GetParam().frames;
    DicomTestWriter writer;
    writer.SetImage(2, 2, 16, false, 1, frames).FillRamp();
    if (GetParam().numberOfFrames)
        writer.Set(DCM_NumberOfFrames, GetParam().numberOfFrames);
    else
        writer.Remove(DCM_NumberOfFrames);
    DcmDataset& ds = writer.Dataset();
    // AppendItem gives back the new item, so a nested sequence is built by appending to that item:
    // spacing and orientation sit in sequences inside the one shared item.
    DcmItem* shared = AppendItem(ds, DCM_SharedFunctionalGroupsSequence);
    AppendItem(*shared, DCM_PixelMeasuresSequence)->putAndInsertString(DCM_PixelSpacing, "0.7\\0.8");
    AppendItem(*shared, DCM_PlaneOrientationSequence)
        ->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    // Item k of the per-frame sequence describes frame k, so the items are added in frame order.
    // Position, window center and slope differ between frames 0 and 1, which exposes a lookup in
    // the wrong item.
    for (int frame = 0; frame < frames; ++frame)
    {
        DcmItem* perFrame = AppendItem(ds, DCM_PerFrameFunctionalGroupsSequence);
        const std::string z = std::to_string(5 * frame);
        AppendItem(*perFrame, DCM_PlanePositionSequence)
            ->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + z).c_str());
        DcmItem* voi = AppendItem(*perFrame, DCM_FrameVOILUTSequence);
        voi->putAndInsertString(DCM_WindowCenter, frame == 0 ? "40" : "50");
        voi->putAndInsertString(DCM_WindowWidth, "400");
        DcmItem* transform = AppendItem(*perFrame, DCM_PixelValueTransformationSequence);
        transform->putAndInsertString(DCM_RescaleSlope, frame == 0 ? "3" : "2");
        transform->putAndInsertString(DCM_RescaleIntercept, "-10");
        // Per-frame spacing loses against the shared one.
        AppendItem(*perFrame, DCM_PixelMeasuresSequence)->putAndInsertString(DCM_PixelSpacing, "9\\9");
    }
    auto dataset = std::make_shared<DcmDataset>(ds);
    for (int frame = 0; frame < frames; ++frame)
    {
        QevDicomImage image(dataset, nullptr, frame);
        double row = 0.0;
        double column = 0.0;
        image.GetPixelSpacing(row, column);
        EXPECT_DOUBLE_EQ(row, 0.7);
        EXPECT_DOUBLE_EQ(column, 0.8);
        EXPECT_TRUE(image.HasPixelSpacing());
        EXPECT_DOUBLE_EQ(image.GetImagePosition().z, 5.0 * frame);
        EXPECT_TRUE(image.HasImageOrientation());
        double width = 0.0;
        double center = 0.0;
        image.GetDefaultWindow(width, center);
        EXPECT_DOUBLE_EQ(center, frame == 0 ? 40.0 : 50.0);
        EXPECT_DOUBLE_EQ(image.GetRescaleSlope(), frame == 0 ? 3.0 : 2.0);
        EXPECT_DOUBLE_EQ(image.GetRescaleIntercept(), -10.0);
        // Only the functional groups hold it, yet the lookup finds it.
        ASSERT_NE(image.FindElement(0x0028, 0x0030), nullptr);
        std::string text;
        EXPECT_TRUE(image.GetTagValueAsString(0x0020, 0x0032, text));
        EXPECT_EQ(text, frame == 0 ? "0\\0\\0" : "0\\0\\5");
    }
}

// A single frame, with or without a stored frame count, must still be read through the functional
// groups.
INSTANTIATE_TEST_SUITE_P(Cases, EnhancedObject,
                         ::testing::Values(EnhancedCase{"TwoFrames", 2, "2"}, EnhancedCase{"OneFrame", 1, "1"},
                                           EnhancedCase{"FrameCountAbsent", 1, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- overlay ----

TEST(QevDicomImage, OverlayPlane)
{
    DicomTestWriter writer;
    writer.SetImage(8, 8).FillRamp();
    writer.SetUint16(DcmTagKey(0x6000, 0x0010), 8).SetUint16(DcmTagKey(0x6000, 0x0011), 8);
    const Sint16 origin[2] = {3, 5};
    writer.Dataset().putAndInsertSint16Array(DcmTagKey(0x6000, 0x0050), origin, 2);
    // One bit stands for one pixel, 16 pixels to a word, so 8 x 8 pixels take 4 words. The third
    // word covers pixels 32 to 47, and 0x0100 is its bit 8, hence pixel 32 + 8 = 40: row 5, column
    // 0.
    const Uint16 bits[4] = {0, 0, 0x0100, 0};
    writer.Dataset().putAndInsertUint16Array(DcmTagKey(0x6000, 0x3000), bits, 4);
    auto image = MakeImage(writer);
    const auto& overlay = image->GetOverlayPlane();
    EXPECT_EQ(overlay.rows, 8);
    EXPECT_EQ(overlay.originRow, 3);
    EXPECT_EQ(overlay.originColumn, 5);
    ASSERT_NE(overlay.data, nullptr);
    EXPECT_EQ(overlay.dataLength, 8u);
    EXPECT_TRUE(overlay.present);
    EXPECT_EQ(overlay.data[5], 0x01); // bit 40 of the plane, little endian words

    // The second dataset has an overlay of zero bits and no overlay size. Its bytes are still
    // available, but the plane does not count as present.
    DicomTestWriter empty;
    empty.SetImage(8, 8).FillRamp();
    const Uint16 zeros[4] = {0, 0, 0, 0};
    empty.Dataset().putAndInsertUint16Array(DcmTagKey(0x6000, 0x3000), zeros, 4);
    auto blank = MakeImage(empty);
    EXPECT_NE(blank->GetOverlayPlane().data, nullptr);
    EXPECT_FALSE(blank->GetOverlayPlane().present);
    EXPECT_EQ(blank->GetOverlayPlane().rows, 8); // copied from the image rows
}

// ---- texts and character sets ----

struct CharsetCase
{
    const char* name;
    const char* charset; // nullptr: absent
    std::string storedName;
    std::string expectedUtf8;
};

class CharacterSet : public ::testing::TestWithParam<CharsetCase>
{
};

TEST_P(CharacterSet, NamesBecomeUtf8)
{
    DicomTestWriter writer;
    writer.FillRamp();
    if (GetParam().charset)
        writer.Set(DCM_SpecificCharacterSet, GetParam().charset);
    writer.Set(DCM_PatientName, GetParam().storedName).Set(DCM_SeriesDescription, GetParam().storedName);
    auto image = MakeImage(writer);
    EXPECT_EQ(image->GetPatientName(), GetParam().expectedUtf8);
    EXPECT_EQ(image->GetSeriesDescription(), GetParam().expectedUtf8);
    std::string text;
    ASSERT_TRUE(image->GetTagValueAsString(0x0010, 0x0010, text));
    EXPECT_EQ(text, GetParam().expectedUtf8);
}

// Byte 0xFC is U+00FC in Latin-1 and becomes the two bytes 0xC3 0xBC. In Latin-9 byte 0xA4 is the
// euro sign, U+20AC, not the currency sign of Latin-1. When adding a case, mind that a \x escape
// takes in every hex digit after it, so a letter a to f must start a new literal. Some expected
// names are written directly and need this source read as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterSet,
    ::testing::Values(
        CharsetCase{"AbsentMeansUtf8", nullptr, "M\xC3\xBCller^J", "M\xC3\xBCller^J"},
        // Bytes that are not UTF-8, of an old medium, read as Windows-1252.
        CharsetCase{"AbsentLatin1Read", nullptr, "M\xFCller J\xFCrgen", "M\xC3\xBCller J\xC3\xBCrgen"},
        CharsetCase{"Utf8DeclaredLatin1Read", "ISO_IR 192", "M\xFCller", "M\xC3\xBCller"},
        CharsetCase{"Latin1Converted", "ISO_IR 100", "M\xFCller^J", "M\xC3\xBCller^J"},
        CharsetCase{"Utf8Kept", "ISO_IR 192", "M\xC3\xBCller^J", "M\xC3\xBCller^J"},
        CharsetCase{"CyrillicConverted", "ISO_IR 144", "\xBB\xEE\xDA\xE1^\xBD",
                    "\xD0\x9B\xD1\x8E\xD0\xBA\xD1\x81^\xD0\x9D"},
        CharsetCase{"AsciiUnchanged", "ISO_IR 100", "Smith^John", "Smith^John"},
        // Latin-1 with code extensions: the toolkit refuses a lone ISO 2022 term.
        CharsetCase{"Latin1CodeExtensions", "ISO 2022 IR 100", "M\xFCller^J", "M\xC3\xBCller^J"},
        CharsetCase{"Latin1EscapeAfterDefault", "\\ISO 2022 IR 100", "M\x1b-A\xFCller^J", "M\xC3\xBCller^J"},
        CharsetCase{"Latin9", "ISO_IR 203", "\xA4 5", "\xE2\x82\xAC 5"},
        // DICOM PS3.5 annex H: ISO 2022 with JIS X 0208 after an empty first value.
        CharsetCase{"JapaneseCodeExtensions", "\\ISO 2022 IR 87",
                    "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B",
                    "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E="
                    "\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xA0^\xE3\x81\x9F\xE3\x82\x8D\xE3\x81\x86"},
        // The same with half-width katakana of JIS X 0201 first, whose bytes are not UTF-8.
        CharsetCase{"JapaneseKatakanaAndCodeExtensions", "ISO 2022 IR 13\\ISO 2022 IR 87",
                    "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1b$B;3ED\x1b(J^\x1b$BB@O:\x1b(J=\x1b$B$d$^$@\x1b(J^"
                    "\x1b$B$?$m$&\x1b(J",
                    "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう"},
        CharsetCase{"KoreanCodeExtensions", "\\ISO 2022 IR 149",
                    "Hong^Gildong=\x1b$)C\xFB\xF3^\x1b$)C\xD1\xCE\xD4\xD7=\x1b$)C\xC8\xAB^\x1b$)C\xB1\xE6\xB5\xBF",
                    "Hong^Gildong=洪^吉洞=홍^길동"},
        CharsetCase{"ChineseGb18030", "GB18030", "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB=", "Wang^XiaoDong=王^小东="},
        // Latin-1 under the default repertoire alone, or without the escape its code extension needs.
        CharsetCase{"Latin1UnderTheDefault", "ISO_IR 6", "M\xFCller^J", "M\xC3\xBCller^J"},
        CharsetCase{"Latin1WithoutItsEscape", "ISO 2022 IR 6\\ISO 2022 IR 100", "M\xFCller^J", "M\xC3\xBCller^J"}),
    [](const auto& info) { return std::string(info.param.name); });

// What names the patient, for Hide Patient Data: read in the dataset's character set, and the
// same for every frame of the object.
TEST(QevDicomImage, ReadsWhatNamesThePatient)
{
    DicomTestWriter writer;
    writer.SetImage(2, 2, 16, false, 1, 2)
        .FillRamp()
        .Set(DCM_SpecificCharacterSet, "ISO_IR 100")
        .Set(DCM_PatientID, "PID\xC4")
        .Set(DCM_PatientName, "M\xFCller^J\xFCrgen")
        .Set(DCM_RETIRED_OtherPatientIDs, "OLD-1\\OLD-2")
        .Set(DCM_OtherPatientNames, "Kowalska^Maria\\M\xFCller^J")
        .Set(DCM_AccessionNumber, "ACC20190042")
        .Set(DCM_PatientBirthDate, "19700101");
    auto image = MakeImage(writer);
    const QevDatapackage::PatientIdentity& identity = image->GetPatientIdentity();
    EXPECT_EQ(identity.patientId, "PID\xC3\x84");
    EXPECT_EQ(identity.patientName, "M\xC3\xBCller^J\xC3\xBCrgen");
    EXPECT_EQ(identity.otherPatientIds, "OLD-1\\OLD-2");
    EXPECT_EQ(identity.otherPatientNames, "Kowalska^Maria\\M\xC3\xBCller^J");
    EXPECT_EQ(identity.accessionNumber, "ACC20190042");
    EXPECT_EQ(identity.birthDate, "19700101");
    const std::shared_ptr<QevDicomImage> second = image->GetFrame(1);
    ASSERT_TRUE(second);
    // Compares addresses, not contents: the frames have to share one identity object.
    EXPECT_EQ(&second->GetPatientIdentity(), &identity);
    // GetPatientID keeps the undecoded byte 0xC4, which the identity holds as 0xC3 0x84. The two
    // texts can therefore differ for the same patient as soon as non-ASCII characters occur.
    EXPECT_EQ(image->GetPatientID(), "PID\xC4") << "as the file writes it, for grouping";
}

TEST(QevDicomImage, OnlyFirstCharacterSetValueDecidesUtf8)
{
    DicomTestWriter writer;
    writer.FillRamp().Set(DCM_SpecificCharacterSet, "ISO_IR 100\\ISO_IR 192").Set(DCM_PatientName, "A\xE9");
    auto image = MakeImage(writer);
    // Not taken as UTF-8; whatever the decoding, the result is valid UTF-8 (no stray byte 0xE9).
    const std::string name = image->GetPatientName();
    EXPECT_EQ(name.find('\xE9'), std::string::npos);
    EXPECT_EQ(name.substr(0, 1), "A");
}

// ---- tag lookups ----

TEST(QevDicomImage, TagValueAsStringByValueRepresentation)
{
    DicomTestWriter writer;
    writer.FillRamp();
    DcmDataset& ds = writer.Dataset();
    // Written after the pixels, so the row count no longer fits them; the test reads tags and
    // needs no pixels. 65535 would come out as -1 if read as signed.
    ds.putAndInsertUint16(DCM_Rows, 65535);
    ds.putAndInsertFloat64(DcmTagKey(0x0018, 0x9082), 2.5);            // FD Effective Echo Time
    ds.putAndInsertString(DCM_PixelSpacing, "1.5\\2.5");               // DS
    // Above 2147483647, so passing through a signed 32-bit integer would give -1294967296.
    ds.putAndInsertUint32(DcmTagKey(0x0008, 0x1161), 3000000000u);     // UL
    ds.putAndInsertSint16(DcmTagKey(0x0028, 0x0106), -5);              // SS Smallest Image Pixel Value
    DcmItem* item = nullptr;
    // Item number -2 asks the toolkit to append a new item, so the tag exists as a sequence, which
    // has no text.
    ds.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
    auto image = MakeImage(writer);

    std::string text = "untouched";
    EXPECT_TRUE(image->GetTagValueAsString(0x0028, 0x0010, text));
    EXPECT_EQ(text, "65535");
    EXPECT_TRUE(image->GetTagValueAsString(0x0018, 0x9082, text));
    // A binary double is printed with two decimals, while the decimal string below keeps its
    // stored text with both values.
    EXPECT_EQ(text, "2.50");
    EXPECT_TRUE(image->GetTagValueAsString(0x0028, 0x0030, text));
    EXPECT_EQ(text, "1.5\\2.5");
    EXPECT_TRUE(image->GetTagValueAsString(0x0008, 0x1161, text));
    EXPECT_EQ(text, "3000000000");
    EXPECT_TRUE(image->GetTagValueAsString(0x0028, 0x0106, text));
    EXPECT_EQ(text, "-5");
    // Set back, since the successful lookups replaced the text. A failed lookup must leave the
    // caller's variable alone.
    text = "untouched";
    EXPECT_FALSE(image->GetTagValueAsString(0x0008, 0x1140, text)); // sequence
    EXPECT_FALSE(image->GetTagValueAsString(0x7FE0, 0x0010, text)); // pixel data
    EXPECT_FALSE(image->GetTagValueAsString(0x0009, 0x0001, text)); // absent
    EXPECT_EQ(text, "untouched");

    double number = -1.0;
    EXPECT_TRUE(image->GetTagValueAsDouble(0x0028, 0x0030, number));
    EXPECT_DOUBLE_EQ(number, 1.5);
    EXPECT_TRUE(image->GetTagValueAsDouble(0x0008, 0x1161, number));
    EXPECT_DOUBLE_EQ(number, 3000000000.0);
    // Text that is no number still counts as success and gives 0, so a caller cannot tell it from
    // a stored zero.
    EXPECT_TRUE(image->GetTagValueAsDouble(0x0010, 0x0010, number)); // text without a number
    EXPECT_DOUBLE_EQ(number, 0.0);
    number = -1.0;
    EXPECT_FALSE(image->GetTagValueAsDouble(0x0008, 0x1140, number));
    EXPECT_EQ(number, -1.0);
}

struct DateTimeCase
{
    const char* name;
    DcmTagKey tag;
    const char* value; ///< null: not written
    bool ok;
    // In the units of std::tm: years since 1900 and months from 0. A year or hour of -1 means that
    // the date or the time is not checked.
    int year, month, day, hour, minute, second;
};

class TagDateTime : public ::testing::TestWithParam<DateTimeCase>
{
};

TEST_P(TagDateTime, Converted)
{
    const DateTimeCase& c = GetParam();
    DicomTestWriter writer;
    writer.FillRamp();
    if (c.value)
        writer.Set(c.tag, c.value);
    auto image = MakeImage(writer);
    std::tm out{};
    out.tm_year = -7;
    const bool ok = image->GetTagValueAsDateTime(c.tag.getGroup(), c.tag.getElement(), out);
    ASSERT_EQ(ok, c.ok);
    if (!ok)
    {
        EXPECT_EQ(out.tm_year, -7); // untouched
        return;
    }
    if (c.year >= 0)
    {
        EXPECT_EQ(out.tm_year, c.year);
        EXPECT_EQ(out.tm_mon, c.month);
        EXPECT_EQ(out.tm_mday, c.day);
    }
    if (c.hour >= 0)
    {
        EXPECT_EQ(out.tm_hour, c.hour);
        EXPECT_EQ(out.tm_min, c.minute);
        EXPECT_EQ(out.tm_sec, c.second);
    }
}

// 2 January 2020 is year 120, month 0, day 2. Short times are filled up with zeros, 1234 giving
// 12:34:00, and fractions are dropped. Parts that are too large are capped one by one, so 24:60:75
// gives 23:59:59. An acquisition time comes with the date 1 January 1900, while the study time
// rows leave the date unchecked. A year of 1899 or 0000 refuses the whole value.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagDateTime,
    ::testing::Values(
        DateTimeCase{"Date1899Refused", DCM_StudyDate, "18991231", false, 0, 0, 0, 0, 0, 0},
        DateTimeCase{"Date", DCM_StudyDate, "20200102", true, 120, 0, 2, -1, 0, 0},
        DateTimeCase{"Midnight", DCM_AcquisitionTime, "000000", true, 0, 0, 1, 0, 0, 0},
        DateTimeCase{"MidnightWithFraction", DCM_AcquisitionTime, "000000.000000", true, 0, 0, 1, 0, 0, 0},
        DateTimeCase{"MidnightInHours", DCM_AcquisitionTime, "00", true, 0, 0, 1, 0, 0, 0},
        DateTimeCase{"OneSecondPastMidnight", DCM_AcquisitionTime, "000001", true, 0, 0, 1, 0, 0, 1},
        DateTimeCase{"HoursAndMinutes", DCM_AcquisitionTime, "1234", true, 0, 0, 1, 12, 34, 0},
        DateTimeCase{"AbsentTime", DCM_AcquisitionTime, nullptr, false, 0, 0, 0, 0, 0, 0},
        DateTimeCase{"EmptyTime", DCM_AcquisitionTime, "", false, 0, 0, 0, 0, 0, 0},
        DateTimeCase{"TimeThatIsNoNumber", DCM_AcquisitionTime, "noon", false, 0, 0, 0, 0, 0, 0},
        DateTimeCase{"Time", DCM_StudyTime, "123456.78", true, -1, 0, 0, 12, 34, 56},
        DateTimeCase{"TimeCapped", DCM_StudyTime, "246075", true, -1, 0, 0, 23, 59, 59},
        DateTimeCase{"DateTime", DCM_AcquisitionDateTime, "20200102123456", true, 120, 0, 2, 12, 34, 56},
        DateTimeCase{"DateTimeWithoutDate", DCM_AcquisitionDateTime, "000000123456", false, 0, 0, 0, 0, 0, 0},
        DateTimeCase{"NotDateOrTime", DCM_PatientName, "20200102", false, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- inversion and header ----

TEST(QevDicomImage, InvertedForPetAndMonochrome1UnlessEfilm)
{
    // PET is inverted although its photometric interpretation is MONOCHROME2. The second row
    // differs from the first in the image type alone, where EFILM switches the inversion off.
    struct Case
    {
        const char* modality;
        const char* photometric;
        const char* imageType;
        bool inverted;
    } cases[] = {{"PT", "MONOCHROME2", "ORIGINAL\\PRIMARY", true},
                 {"PT", "MONOCHROME2", "DERIVED\\SECONDARY\\EFILM", false},
                 {"CT", "MONOCHROME1", "ORIGINAL", true},
                 {"CT", "MONOCHROME2", "ORIGINAL", false}};
    for (const Case& c : cases)
    {
        DicomTestWriter writer;
        writer.FillRamp().Set(DCM_Modality, c.modality).Set(DCM_PhotometricInterpretation, c.photometric);
        writer.Set(DCM_ImageType, c.imageType);
        auto image = MakeImage(writer);
        EXPECT_EQ(image->IsInverted(), c.inverted) << c.modality << " " << c.photometric << " " << c.imageType;
        const unsigned char* palette = image->GetDefaultPalette();
        ASSERT_NE(palette, nullptr);
        // The palette has 256 entries of 3 components, 768 bytes, so index 767 is the last one. An
        // inverted image starts at 255 and ends at 0.
        EXPECT_EQ(palette[0], c.inverted ? 255 : 0);
        EXPECT_EQ(palette[767], c.inverted ? 0 : 255);
    }
}

TEST(QevDicomImage, HeaderAndDefaults)
{
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>("/data/a.dcm");
    // The dataset is empty, so CT, M and 512 rows are answers given without a stored attribute,
    // and the path comes from the header.
    auto image = std::make_shared<QevDicomImage>(std::make_shared<DcmDataset>(), header, 0);
    EXPECT_EQ(image->GetFilePath(), "/data/a.dcm");
    EXPECT_EQ(image->GetModality(), "CT");
    EXPECT_EQ(image->GetPatientSex(), "M");
    EXPECT_EQ(image->GetRows(), 512);
    EXPECT_EQ(image->GetPixelData(), nullptr);
    EXPECT_EQ(image->GetInstanceNumber(), 1);
    EXPECT_EQ(image->GetPreInfo(), header);

    auto headerless = std::make_shared<QevDicomImage>(std::make_shared<DcmDataset>(), nullptr, 0);
    EXPECT_EQ(headerless->GetFilePath(), "");
}

TEST(QevDicomImage, AFrameRecordIsMadeWhenAskedForAndStaysOneObjectWhileHeld)
{
    // More than 65536, so that a frame index cut to 16 bits would show in GetFrameIndex. Frame
    // 150000 holds 150000 - 2 x 65536 = 18928.
    const int frames = 200000;
    DicomTestWriter writer;
    writer.SetImage(1, 1, 16, false, 1, frames).FillRamp(); // frame k holds k mod 65536
    auto first = MakeImage(writer);
    ASSERT_EQ(first->GetFrameCount(), frames);
    // Frame 0 is the record itself, not a second one, and the indices just outside 0 to 199999
    // give null.
    EXPECT_EQ(first->GetFrame(0), first);
    EXPECT_EQ(first->GetFrame(-1), nullptr);
    EXPECT_EQ(first->GetFrame(frames), nullptr);

    auto frame = first->GetFrame(150000);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFrameIndex(), 150000);
    EXPECT_EQ(frame->GetInstanceNumber(), 150001);
    EXPECT_EQ(Pixels16(*frame)[0], 150000 % 65536);
    EXPECT_EQ(frame->GetMinValue(), 150000 % 65536);
    EXPECT_EQ(first->GetFrame(150000), frame) << "the record held is the frame's record";
    EXPECT_EQ(frame->GetFrame(0), first);
    EXPECT_EQ(frame->GetDataset(), first->GetDataset());

    std::weak_ptr<QevDicomImage> watch = frame;
    // Kept for comparison because a new record may be placed at the freed address, where comparing
    // pointers would prove nothing.
    const std::string identifier = frame->GetIdentifier();
    frame.reset();
    EXPECT_TRUE(watch.expired()) << "nothing else keeps a frame's record";
    // Asking again builds a new record with a new identifier over the same pixels. Code that must
    // recognise a frame later has to hold the pointer or remember the frame index.
    auto again = first->GetFrame(150000);
    EXPECT_NE(again->GetIdentifier(), identifier);
    EXPECT_EQ(Pixels16(*again)[0], 150000 % 65536);
    EXPECT_EQ(again->GetNextFrame()->GetFrameIndex(), 150001);
    EXPECT_EQ(first->GetFrame(frames - 1)->GetNextFrame(), nullptr);
}

} // namespace
