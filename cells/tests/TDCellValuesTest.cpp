/*
 * Checks the numbers a cell puts on screen: the readout of the pixel under the mouse, the window's
 * values, the image number and the zoom. Typically a test builds a small image from a recipe,
 * binds it to a TDCell in a view ten times its size, moves to a view pixel with
 * UpdatePixelValueText and reads the result back with GetTagText or GetTagNumber. Two tests load a
 * file instead, so that bit depth, sign and scaling come from a DICOM header. The view needs its
 * size before a pixel is looked up, and the series has to be kept alive beside the cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cells/CellPseudoTag.h"
#include "cells/TDCell.h"
#include "cells/WindowLimit.h"
#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/IObserver.h"
#include "scene/SceneBase.h"

namespace
{

// An n x n image of 1 mm pixels in a view of 10n x 10n: image pixel (c, r) sits at view pixel
// (10c + 5, 10r + 5), and view x = 0 is image column -0.5.
struct ShownImage
{
    // The view is sized before the series is bound, so the binding already works with the final
    // size. With detachSeries the image loses its link to the series before the cell sees it: the
    // cell still reaches the image through the series, but the image finds no calculator.
    explicit ShownImage(const KastorinTest::ImageRecipe& recipe, bool detachSeries = false)
    {
        image = KastorinTest::MakeImage(recipe);
        series = KastorinTest::MakeSeries({image});
        if (detachSeries)
            image->SetSeries(std::weak_ptr<QevDatapackage::QevDicomSeries>()); // its calculator is gone
        cell = std::make_shared<TDCell>();
        cell->GetScene()->Resize(10 * recipe.columns, 10 * recipe.rows);
        cell->SetSeries(series);
    }

    // Reads the text through the pseudo tag, as a tag overlay would. The call succeeds with an
    // empty text when no pixel is under the mouse, so a failure here means an unanswered tag.
    std::string Readout() const
    {
        std::string text, prefix, suffix, format;
        EXPECT_TRUE(cell->GetTagText(CellPseudoTag::kGroup, CellPseudoTag::kStatisticInfo, text, prefix, suffix, format));
        return text;
    }

    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    // The cell holds its series weakly. Without this member the series would be released at the
    // end of the constructor and the cell would have no image.
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
};

// Gives a square image of zeros, so a test sets just the pixels it cares about. There is one
// sample per pixel; a caller that switches to RGB has to assign three times as many.
KastorinTest::ImageRecipe Recipe(const std::string& modality, int size, int bits, bool isSigned, double slope,
                                 double intercept)
{
    KastorinTest::ImageRecipe recipe;
    recipe.modality = modality;
    recipe.rows = size;
    recipe.columns = size;
    recipe.bitsAllocated = bits;
    recipe.isSigned = isSigned;
    recipe.slope = slope;
    recipe.intercept = intercept;
    recipe.pixels.assign(static_cast<std::size_t>(size * size), 0);
    return recipe;
}

// Column and row count image pixels from zero, not view pixels. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct ReadoutCase
{
    const char* name;
    KastorinTest::ImageRecipe recipe;
    int column;
    int row;
    bool detachSeries;
    const char* expected;
};

// Puts one stored value, before slope and intercept, into a copy of the recipe. Pixels lie row by
// row: column 10, row 20 of the 32 wide CT is element 20 * 32 + 10 = 650.
ReadoutCase WithPixel(const char* name, KastorinTest::ImageRecipe recipe, int column, int row, int value, const char* expected,
                      bool detachSeries = false)
{
    recipe.pixels[static_cast<std::size_t>(row * recipe.columns + column)] = value;
    return {name, recipe, column, row, detachSeries, expected};
}

std::vector<ReadoutCase> ReadoutCases()
{
    KastorinTest::ImageRecipe rgb = Recipe("OT", 8, 8, false, 1, 0);
    rgb.samplesPerPixel = 3;
    rgb.photometric = "RGB";
    rgb.pixels.assign(8 * 8 * 3, 0);
    // The samples are interleaved, so column 3 of row 4 starts at 3 * (4 * 8 + 3) = 105 with red,
    // followed by green and blue.
    const std::size_t at = 3 * (4 * 8 + 3);
    rgb.pixels[at] = 200;
    rgb.pixels[at + 1] = 100;
    rgb.pixels[at + 2] = 50;
    // The CT case rescales 1024 * 1 - 1024 to 0 HU. The three MR cases store the same 1234 and
    // differ in slope alone, giving 1234, 12.34 and 0.1234, shown with one, two and three decimals
    // so that small numbers keep their digits. The signed cases would read 65531 and 253 if the
    // sign were lost.
    return {
        WithPixel("CTInHounsfield", Recipe("CT", 32, 16, false, 1, -1024), 10, 20, 1024, "X: 10 Y: 20 Val: 0.0 HU"),
        {"RGBSamples", rgb, 3, 4, false, "X: 3 Y: 4 R: 200 G: 100 B: 50"},
        WithPixel("MRWideRange", Recipe("MR", 8, 16, false, 1, 0), 1, 2, 1234, "X: 1 Y: 2 Val: 1234.0"),
        WithPixel("MRMiddleRange", Recipe("MR", 8, 16, false, 0.01, 0), 1, 2, 1234, "X: 1 Y: 2 Val: 12.34"),
        WithPixel("MRSmallRange", Recipe("MR", 8, 16, false, 0.0001, 0), 1, 2, 1234, "X: 1 Y: 2 Val: 0.123"),
        WithPixel("Signed16", Recipe("MR", 8, 16, true, 1, 0), 0, 7, -5, "X: 0 Y: 7 Val: -5.000"),
        WithPixel("Unsigned8", Recipe("OT", 8, 8, false, 1, 0), 7, 0, 200, "X: 7 Y: 0 Val: 200.0"),
        WithPixel("Signed8", Recipe("OT", 8, 8, true, 1, 0), 2, 2, -3, "X: 2 Y: 2 Val: -3.000"),
        // A PT image without calculator shows the rescaled value without a unit.
        WithPixel("PTWithoutCalculator", Recipe("PT", 8, 16, false, 2, 0), 5, 6, 50, "X: 5 Y: 6 Val: 100.0", true),
    };
}

class PixelReadout : public ::testing::TestWithParam<ReadoutCase>
{
};

} // namespace

TEST_P(PixelReadout, NamesTheImagePixelAndItsValue)
{
    const ReadoutCase& c = GetParam();
    ShownImage shown(c.recipe, c.detachSeries);
    ASSERT_TRUE(shown.cell->HasValidImage());
    // Adding 5 aims near the middle of the image pixel, where rounding cannot pick a neighbour.
    // The result is true because the text changes from empty to a value.
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(10 * c.column + 5, 10 * c.row + 5));
    EXPECT_EQ(shown.Readout(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(TDCell, PixelReadout, ::testing::ValuesIn(ReadoutCases()),
                         [](const ::testing::TestParamInfo<ReadoutCase>& info) { return std::string(info.param.name); });

TEST(TDCellReadout, APETValueIsShownInTheCalculatorsUnit)
{
    KastorinTest::ImageRecipe recipe = Recipe("PT", 8, 16, false, 2, 0);
    recipe.extra = {{{0x0054, 0x1001}, "BQML"}};
    recipe.pixels[3 * 8 + 2] = 400;
    ShownImage shown(recipe);
    // The expected text comes from the image's own calculator, so the test does not depend on how
    // the unit is scaled. The calculator is given the stored 400, not the 800 that the slope of 2
    // makes of it.
    auto calculator = shown.image->GetSUVCalculator();
    ASSERT_NE(calculator, nullptr);
    const float stored = 400.0f;
    char expected[200];
    std::snprintf(expected, sizeof(expected), "X: 2 Y: 3 Val: %.1f %s", calculator->ConvertToDisplayValues(&stored, 1)[0],
                  calculator->GetUnitText().c_str());
    ASSERT_FALSE(calculator->GetUnitText().empty());
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(25, 35));
    EXPECT_EQ(shown.Readout(), expected);
}

// A PET of small slope shown in "%": the percentage of its rescaled range, 0 at the lowest value
// and 100 at the highest, for the readout and the window's ends alike.
TEST(TDCellReadout, APetInPercentReadsItsShareOfTheRescaledRange)
{
    KastorinTest::ImageRecipe recipe = Recipe("PT", 4, 16, false, 2.58e-4, 0);
    recipe.suv = KastorinTest::ImageRecipe::Suv();
    recipe.pixels = {0,     2000,  4000,  6000,  8000,  10000, 12000, 14000,
                     16000, 18000, 20000, 22000, 24000, 26000, 28000, 30000};
    ShownImage shown(recipe);
    ASSERT_TRUE(shown.series->SetSUVDisplayType(QevDatapackage::SUVDisplayUnit));
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(35, 35));
    EXPECT_EQ(shown.Readout(), "X: 3 Y: 3 Val: 100.0 %");
    // View pixel (25, 15) is column 2, row 1, element 1 * 4 + 2 = 6, which stores 12000. Its share
    // is 12000 / 30000 = 40 %; the slope cancels out because the lowest value is 0.
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(25, 15));
    EXPECT_EQ(shown.Readout(), "X: 2 Y: 1 Val: 40.0 %");

    // The window is given in rescaled values: width 7.74 about 3.87 runs from 0 to 7.74, the
    // image's whole range, so its ends must read 0 and 100 %.
    shown.cell->SetWindowLevel(30000 * 2.58e-4, 15000 * 2.58e-4);
    std::string prefix, suffix, format = "%.1f";
    double top = 0.0, bottom = -1.0;
    ASSERT_TRUE(
        shown.cell->GetTagNumber(CellPseudoTag::kGroup, CellPseudoTag::kWindowTop, top, prefix, suffix, format));
    ASSERT_TRUE(
        shown.cell->GetTagNumber(CellPseudoTag::kGroup, CellPseudoTag::kWindowBottom, bottom, prefix, suffix, format));
    EXPECT_NEAR(top, 100.0, 1e-3);
    EXPECT_NEAR(bottom, 0.0, 1e-3);
    EXPECT_EQ(suffix, "%");
}

// A CT whose header says signed 13 bits while its JPEG 2000 code stream says unsigned 13 bits:
// read as the header says, its padding is -2000 HU and its air about -1000 HU, both black at
// WW 100 / WL 40 (as unsigned codes, 6192 and 7190, they would be white).
TEST(TDCellReadout, AJpeg2000CtWhoseCodeStreamSaysUnsignedReadsAsItsHeaderSays)
{
    ASSERT_TRUE(QevDatapackage::RegisterJpeg2000Codecs());
    D2Test::Picture picture;
    picture.width = picture.height = 4;
    picture.precision = 13;
    picture.isSigned = false;
    // The remaining samples hold 40, the centre of the window set below. A negative value v is
    // written as its 13 bit code 8192 + v, so -2000 becomes 6192 and -1002 becomes 7190.
    picture.samples.assign(16, 40);
    picture.samples[0] = 6192; // -2000
    picture.samples[1] = 1000;
    picture.samples[2] = 7190; // -1002
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(4, 4, 16, true).Set(DCM_RescaleSlope, "1").Set(DCM_RescaleIntercept, "0");
    writer.SetUint16(DCM_BitsStored, 13).SetUint16(DCM_HighBit, 12);
    writer.SetEncapsulatedPixels(EXS_JPEG2000LosslessOnly, {D2Test::EncodeWithOpenJpeg(picture)});
    KastorinTest::TemporaryFolder folder;
    ASSERT_TRUE(writer.WriteFile(folder.File("ct.dcm"), EXS_JPEG2000LosslessOnly));
    const auto image = KastorinTest::LoadImage(folder.File("ct.dcm"));
    ASSERT_TRUE(image);
    const auto series = KastorinTest::MakeSeries({image});
    auto cell = std::make_shared<TDCell>();
    cell->GetScene()->Resize(40, 40);
    cell->SetSeries(series);

    EXPECT_TRUE(cell->UpdatePixelValueText(5, 5));
    std::string text, prefix, suffix, format;
    ASSERT_TRUE(cell->GetTagText(CellPseudoTag::kGroup, CellPseudoTag::kStatisticInfo, text, prefix, suffix, format));
    EXPECT_EQ(text, "X: 0 Y: 0 Val: -2000.0 HU");

    // Width 100 about 40 spans roughly -10 to 90 HU: -2000 and -1002 fall below it, 1000 lies
    // above it and 40 in its middle.
    cell->SetWindowLevel(100.0, 40.0);
    struct Watcher : VornDicomCommon::IObserver
    {
        void Update(int) override {}
    };
    cell->GetScene()->Attach(std::make_shared<Watcher>()); // a scene nobody watches draws nothing
    // Render(true) has finished the frame when it returns, so the observer can be detached and the
    // buffer read at once.
    ASSERT_TRUE(cell->GetScene()->Render(true));
    cell->GetScene()->DetachAll();
    std::vector<unsigned char> frame(40 * 40 * 4);
    ASSERT_TRUE(cell->GetScene()->GetFrameBuffer(40, 40, frame.data()));
    const auto grey = [&frame](int x, int y) { return frame[static_cast<std::size_t>((y * 40 + x) * 4)]; };
    EXPECT_EQ(grey(5, 5), 0) << "padding";
    EXPECT_EQ(grey(15, 5), 255) << "bone";
    EXPECT_EQ(grey(25, 5), 0) << "air";
    EXPECT_NEAR(grey(25, 25), 128, 1) << "the window's centre";
}

TEST(TDCellReadout, ADoseGridReadsItsThirtyTwoBitValuesScaledToGy)
{
    // 10 x 10 dose grid in a 100 x 100 view; stored 1249000 and 1031000 with Dose Grid Scaling 1e-6.
    auto series = KastorinTest::LoadTestSeries({"rtdose/rtdose_32bit_15frames.dcm"});
    ASSERT_NE(series, nullptr);
    auto cell = std::make_shared<TDCell>();
    cell->GetScene()->Resize(100, 100);
    cell->SetSeries(series);
    // 1249000 * 1e-6 = 1.249 is shown as 1.25, and 1031000 * 1e-6 = 1.031 as 1.03. Neither stored
    // number would fit into 16 bits.
    ASSERT_TRUE(cell->UpdatePixelValueText(5, 5));
    EXPECT_EQ(cell->GetPixelValueText(), "X: 0 Y: 0 Val: 1.25");
    ASSERT_TRUE(cell->UpdatePixelValueText(35, 45));
    EXPECT_EQ(cell->GetPixelValueText(), "X: 3 Y: 4 Val: 1.03");
    double width = 0.0, center = 0.0;
    cell->GetWindowLevel(width, center);
    EXPECT_GT(width, 0.1); // the range of the dose, not -131070
    EXPECT_LT(width, 1.0);
    // The corner text keeps three digits of the width, never "WW:0".
    std::string prefix, suffix, format = "WW:%.0f ";
    double shownWidth = 0.0;
    // The format goes in and comes back changed: its precision is raised when whole units would
    // hide the width. Between 0.1 and 1, three decimals give three digits.
    ASSERT_TRUE(cell->GetTagNumber(0x0028, 0x1051, shownWidth, prefix, suffix, format));
    EXPECT_EQ(format, "WW:%.3f ");
}

TEST(WindowFormat, AddsDecimalsOnlyWhereWholeUnitsWouldHideTheWindow)
{
    struct Case
    {
        const char* format;
        double width;
        double slope;
        const char* expected;
    };
    // The cases fit a rule of three significant digits: 0.218 needs three decimals, 4.5 two and
    // 0.05 four, with six as the limit. A slope of 1 leaves the format alone even at width 3,
    // because stored values then lie whole units apart. A width of zero or NaN and a format
    // without a number to print come back unchanged.
    const Case cases[] = {
        {"WW:%.0f", 0.218, 1e-6, "WW:%.3f"},   // a dose grid in Gy
        {"WL:%.0f ", 4.5, 0.01, "WL:%.2f "},   // a fractional MR map
        {"%%%.1f%%", 0.05, 0.001, "%%%.4f%%"}, // escaped percents stay
        {"WW:%f", 0.5, 1e-3, "WW:%f"},         // already six decimals
        {"WW:%.0f", 0.000001, 1e-9, "WW:%.6f"}, // at most six
        {"WW:%.0f", 400.0, 1e-3, "WW:%.0f"},   // wide enough
        {"WW:%.0f", 3.0, 1.0, "WW:%.0f"},      // whole units: a CT narrowed to 3 HU
        {"WW:%.0f", 0.0, 1e-6, "WW:%.0f"},
        {"WW:%.0f", std::nan(""), 1e-6, "WW:%.0f"},
        {"WW:%s", 0.2, 1e-6, "WW:%s"},
        {"WW", 0.2, 1e-6, "WW"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFormat(c.format, c.width, c.slope), c.expected) << c.format << " " << c.width;
}

TEST(TDCellReadout, RoundsHalfAwayFromZeroAndClearsOutsideTheImageOnce)
{
    KastorinTest::ImageRecipe recipe = Recipe("OT", 4, 16, false, 1, 0);
    recipe.pixels = {7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ShownImage shown(recipe);
    // Ten view pixels per image pixel: view x 0, the first pixel showing the image, is column
    // -0.45, which rounds to 0; view x -1 is column -0.55, which rounds to -1.
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(0, 5));
    EXPECT_EQ(shown.Readout(), "X: 0 Y: 0 Val: 7.00");
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(-1, 5));
    EXPECT_EQ(shown.Readout(), "");
    // The return value tells whether the text changed, not whether the position lies in the image.
    EXPECT_FALSE(shown.cell->UpdatePixelValueText(-1, 5));
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(39, 39));
    EXPECT_EQ(shown.Readout(), "X: 3 Y: 3 Val: 16.00");
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(40, 39)) << "right of the image";
    EXPECT_FALSE(shown.cell->UpdatePixelValueText(20, -1000000)) << "far above it";

    // Two view pixels across the image: view pixel 0 shows column and row 0.5, which round to 1.
    shown.cell->GetScene()->Resize(2, 2);
    // Column 1 of row 1 is element 1 * 4 + 1 = 5, which stores 5. Rounding half down would pick
    // element 0 and read 7.
    EXPECT_TRUE(shown.cell->UpdatePixelValueText(0, 0));
    EXPECT_EQ(shown.Readout(), "X: 1 Y: 1 Val: 5.00");

    shown.cell->SetImageIndex(1); // no image there
    // Paging may have cleared the readout already, so this first answer is left unchecked. After
    // it the text is empty and the second call must report no change.
    shown.cell->UpdatePixelValueText(0, 0);
    EXPECT_FALSE(shown.cell->UpdatePixelValueText(0, 0));
}

TEST(TDCellTags, ImageNumberAndScale)
{
    KastorinTest::ImageRecipe recipe;
    recipe.pixels.assign(16, 1);
    ShownImage shown(recipe);
    std::string text, prefix, suffix, format = "%s";
    ASSERT_TRUE(shown.cell->GetTagText(CellPseudoTag::kGroup, CellPseudoTag::kImageNumber, text, prefix, suffix, format));
    EXPECT_EQ(text, "1");
    // The number is the index plus one and is not limited to the images present: index 9 in a
    // series of one answers 10.
    shown.cell->SetImageIndex(9);
    ASSERT_TRUE(shown.cell->GetTagText(CellPseudoTag::kGroup, CellPseudoTag::kImageNumber, text, prefix, suffix, format));
    EXPECT_EQ(text, "10");

    // A cell without a series still answers image number 1 and scale 1. The window width
    // (0028,1051) and the modality (0008,0060) need an image, so those calls return false.
    auto empty = std::make_shared<TDCell>();
    ASSERT_TRUE(empty->GetTagText(CellPseudoTag::kGroup, CellPseudoTag::kImageNumber, text, prefix, suffix, format));
    EXPECT_EQ(text, "1");
    double value = 0.0;
    ASSERT_TRUE(empty->GetTagNumber(CellPseudoTag::kGroup, CellPseudoTag::kScale, value, prefix, suffix, format));
    EXPECT_DOUBLE_EQ(value, 1.0);
    EXPECT_FALSE(empty->GetTagNumber(0x0028, 0x1051, value, prefix, suffix, format));
    EXPECT_FALSE(empty->GetTagText(0x0008, 0x0060, text, prefix, suffix, format));

    shown.cell->SetImageIndex(0);
    shown.cell->GetScene()->Resize(40, 40);
    shown.cell->Zoom(2.5);
    ASSERT_TRUE(shown.cell->GetTagNumber(CellPseudoTag::kGroup, CellPseudoTag::kScale, value, prefix, suffix, format));
    EXPECT_DOUBLE_EQ(value, 2.5);
    EXPECT_TRUE(prefix.empty());
    EXPECT_TRUE(suffix.empty());
    EXPECT_EQ(format, "%s");
}

TEST(TDCellTags, WindowTagsAnswerTheWindowOnScreenExceptForColourImages)
{
    KastorinTest::ImageRecipe grey;
    grey.windowCenter = 40;
    grey.windowWidth = 400;
    grey.pixels.assign(16, 1);
    ShownImage shown(grey);
    shown.cell->SetWindowLevel(321.5, -12.25);
    std::string prefix, suffix, format;
    double width = 0.0, center = 0.0;
    ASSERT_TRUE(shown.cell->GetTagNumber(0x0028, 0x1051, width, prefix, suffix, format));
    ASSERT_TRUE(shown.cell->GetTagNumber(0x0028, 0x1050, center, prefix, suffix, format));
    EXPECT_DOUBLE_EQ(width, 321.5);
    EXPECT_DOUBLE_EQ(center, -12.25);

    KastorinTest::ImageRecipe rgb = Recipe("OT", 4, 8, false, 1, 0);
    rgb.samplesPerPixel = 3;
    rgb.photometric = "RGB";
    rgb.pixels.assign(48, 9);
    ShownImage colour(rgb);
    // A colour image has no grey window to report, so the DICOM tag and the pseudo tag both return
    // false.
    EXPECT_FALSE(colour.cell->GetTagNumber(0x0028, 0x1051, width, prefix, suffix, format));
    EXPECT_FALSE(colour.cell->GetTagNumber(CellPseudoTag::kGroup, CellPseudoTag::kWindowTop, width, prefix, suffix, format));
}

TEST(TDCellTags, WindowTopAndBottomInDisplayUnitsWithTheUnitAsSuffix)
{
    KastorinTest::ImageRecipe recipe = Recipe("PT", 4, 16, false, 2, 0);
    recipe.extra = {{{0x0054, 0x1001}, "BQML"}};
    recipe.pixels = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150};
    ShownImage shown(recipe);
    shown.cell->SetWindowLevel(200.0, 100.0);
    auto calculator = shown.image->GetSUVCalculator();
    ASSERT_NE(calculator, nullptr);
    // Stored ends: (100 + 100 - 0) / 2 = 100 and (100 - 100 - 0) / 2 = 0.
    const float ends[2] = {100.0f, 0.0f};
    const std::vector<float> display = calculator->ConvertToDisplayValues(ends, 2);
    // Equal ends would hide a swap of top and bottom.
    ASSERT_NE(display[0], display[1]);

    std::string prefix, suffix, format = "T:%.2f";
    double top = 0.0, bottom = 0.0;
    ASSERT_TRUE(shown.cell->GetTagNumber(CellPseudoTag::kGroup, CellPseudoTag::kWindowTop, top, prefix, suffix, format));
    EXPECT_FLOAT_EQ(static_cast<float>(top), display[0]);
    EXPECT_EQ(suffix, calculator->GetUnitText());
    EXPECT_TRUE(prefix.empty());
    EXPECT_EQ(format, "T:%.2f");
    // Cleared so that the second call has to supply the unit itself and cannot pass on what the
    // first one left.
    suffix.clear();
    ASSERT_TRUE(shown.cell->GetTagNumber(CellPseudoTag::kGroup, CellPseudoTag::kWindowBottom, bottom, prefix, suffix, format));
    EXPECT_FLOAT_EQ(static_cast<float>(bottom), display[1]);
    EXPECT_EQ(suffix, calculator->GetUnitText());

    // Without its series the image has no calculator: nothing to show.
    shown.image->SetSeries(std::weak_ptr<QevDatapackage::QevDicomSeries>());
    EXPECT_FALSE(shown.cell->GetTagNumber(CellPseudoTag::kGroup, CellPseudoTag::kWindowTop, top, prefix, suffix, format));
}
