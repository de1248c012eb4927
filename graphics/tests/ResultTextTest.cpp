/*
 * Checks how measurement results become display text. Hand-built records go through
 * FormatResultText, which picks the layout by result type and prints an asterisk where a value is
 * not valid. FormatNumber is tested on its own for number formats and locales. The later tests
 * start from an image instead: PrepareResultFormat fills a record with the number format, the unit
 * and, for PET, values converted to the display unit. Two settings outlive a single call: the
 * process's numeric locale, which its test restores, and the display type on the image's
 * calculator, which must be set before the record is prepared.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/records/DicomSUVCalculator.h"
#include "graphics/ResultText.h"
#include "graphics/tests/GraphicTestSupport.h"

namespace
{

// A shorter list of values leaves the remaining slots zero. For an area the slots are area, pixel
// count, minimum, maximum, mean and standard deviation, which is not the order of the printed
// lines.
std::shared_ptr<ROIResultFormat> Record(int type, bool valid, std::array<double, 6> values, std::string unit = "",
                                        std::string format = "%.1f")
{
    auto record = std::make_shared<ROIResultFormat>();
    record->displayResult.type = type;
    record->displayResult.valid = valid;
    record->displayResult.values = values;
    record->unit = std::move(unit);
    record->numberFormat = std::move(format);
    return record;
}

TEST(FormatResultTextTest, LengthAndAngleTakeTheFirstValidRecord)
{
    EXPECT_EQ(FormatResultText({Record(ResultLength, true, {12.34})}), "12.3 mm");
    // The invalid first record is passed over, and 7.96 rounds to 8.0. With no valid record at
    // all, the unit stays behind the asterisk.
    EXPECT_EQ(FormatResultText({Record(ResultLength, false, {12.34}), Record(ResultLength, true, {7.96})}), "8.0 mm");
    EXPECT_EQ(FormatResultText({Record(ResultLength, false, {12.34})}), "* mm");
    EXPECT_EQ(FormatResultText({Record(ResultAngle, true, {90.0})}), "90.0 \xC2\xB0");
    EXPECT_EQ(FormatResultText({Record(ResultAngle, false, {90.0})}), "* \xC2\xB0");
    EXPECT_EQ(FormatResultText({}), "");
}

TEST(FormatResultTextTest, AreaOfAValidCtEllipse)
{
    const auto record = Record(ResultArea, true, {46.0, 184.0, -12.0, 88.0, 40.3, 17.9}, "HU");
    EXPECT_EQ(FormatResultText({record}),
              "Pixels: 184\nArea: 46.0mm2\nMean: 40.3 HU\nMax: 88.0 HU\nMin: -12.0 HU\nSD: 17.9 HU\n");
    // Without a valid record the area lines lose their units too, unlike length and angle.
    EXPECT_EQ(FormatResultText({Record(ResultArea, false, {46.0, 184.0}, "HU")}),
              "Pixels: *\nArea: *\nMean: *\nMax: *\nMin: *\nSD: *\n");
}

TEST(FormatResultTextTest, AreaFromTheFirstValidRecordTheRestFromTheLast)
{
    const auto main = Record(ResultArea, true, {46.0, 184.0, 1, 2, 3, 4}, "HU");
    const auto fused = Record(ResultArea, false, {99.0, 5.0, 5, 6, 7, 8}, "SUV bw", "%.2f");
    // The area still comes from the first record, while the invalid last one turns the other lines
    // into asterisks.
    EXPECT_EQ(FormatResultText({main, fused}), "Pixels: *\nArea: 46.0mm2\nMean: *\nMax: *\nMin: *\nSD: *\n");
    const auto fusedValid = Record(ResultArea, true, {99.0, 5.4, 5, 6, 7, 8}, "SUV bw", "%.2f");
    // The count 5.4 prints without decimals. The area keeps the one decimal of its own record,
    // although the last record asks for two.
    EXPECT_EQ(FormatResultText({main, fusedValid}),
              "Pixels: 5\nArea: 46.0mm2\nMean: 7.00 SUV bw\nMax: 6.00 SUV bw\nMin: 5.00 SUV bw\nSD: 8.00 SUV bw\n");
}

TEST(FormatResultTextTest, AreaLinesFollowTheMask)
{
    auto record = Record(ResultArea, true, {46.0, 184.0, -12.0, 88.0, 40.3, 17.9}, "HU");
    // Lines outside the mask are left out entirely, not printed as asterisks.
    record->lineMask = ROIResultFormat::kLineMean | ROIResultFormat::kLineSD;
    EXPECT_EQ(FormatResultText({record}), "Mean: 40.3 HU\nSD: 17.9 HU\n");
}

TEST(FormatResultTextTest, PixelRecordsFromLastToFirst)
{
    const auto ct = Record(ResultPixel, true, {12.5, -30.0, 102.3, -35.0}, "HU");
    // The sign picks the letter and the number prints without it: -30 becomes A: 30.0, and 12.5
    // becomes L where -12.5 becomes R.
    EXPECT_EQ(FormatResultText({ct}), "L: 12.5 A: 30.0 H: 102.3 \nValue:-35.0 HU\n");
    const auto other = Record(ResultPixel, true, {-12.5, 30.0, -0.0, 7.0}, "", "%.2f");
    // The record's format applies to the value alone, as positions keep one decimal. Negative zero
    // prints without a sign, and an empty unit leaves no trailing space.
    EXPECT_EQ(FormatResultText({other}), "R: 12.5 P: 30.0 H: 0.0 \nValue:7.00\n");
    const auto invalid = Record(ResultPixel, false, {});
    EXPECT_EQ(FormatResultText({ct, invalid}), "*\nL: 12.5 A: 30.0 H: 102.3 \nValue:-35.0 HU\n");
}

TEST(FormatResultTextTest, UnknownTypePrintsTheResultText)
{
    auto record = Record(9, true, {});
    record->displayResult.text = "free";
    EXPECT_EQ(FormatResultText({record}), "free");
}

// Number formats are never handed to printf: only "%.Nf" is honoured, anything else prints "%.1f".
TEST(FormatNumberTest, OnlyFixedPrecisionFormatsAreUsed)
{
    EXPECT_EQ(FormatNumber("%.3f", 1.23456), "1.235");
    // 2.5 is exact in binary, so this is a true tie and goes to the even digit. The same holds for
    // 1.25 below, which prints as 1.2.
    EXPECT_EQ(FormatNumber("%.0f", 2.5), "2");
    EXPECT_EQ(FormatNumber("%s", 1.25), "1.2");
    EXPECT_EQ(FormatNumber("%n%n%n", 3.0), "3.0");
    // A good format followed by more text is refused as a whole, so one decimal is printed and not
    // two.
    EXPECT_EQ(FormatNumber("%.2f%s", 3.0), "3.0");
    EXPECT_EQ(FormatNumber("%.1f", std::numeric_limits<double>::quiet_NaN()), "*");
    EXPECT_EQ(FormatNumber("%.1f", std::numeric_limits<double>::infinity()), "*");
    auto record = Record(ResultArea, true, {46.0, 184.0, -12.0, 88.0, 40.3, 17.9}, "HU", "%x%x%x%x");
    EXPECT_EQ(FormatResultText({record}),
              "Pixels: 184\nArea: 46.0mm2\nMean: 40.3 HU\nMax: 88.0 HU\nMin: -12.0 HU\nSD: 17.9 HU\n");
}

TEST(FormatNumberTest, DecimalPointWhateverTheLocale)
{
    // A null name only asks for the current locale. The text is copied because a later setlocale
    // call may overwrite it.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    bool switched = false;
    // Locale names differ between systems, and setlocale returns null for one that is not
    // installed, so the first that works is taken.
    for (const char* name : commaLocales)
        if (std::setlocale(LC_NUMERIC, name))
        {
            switched = true;
            break;
        }
    EXPECT_EQ(FormatResultText({Record(ResultLength, true, {12.34})}), "12.3 mm");
    // Restored before the skip below, which leaves the test. The check above is an EXPECT, so a
    // failure there still gets here.
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
}

using KastorinTest::ImageRecipe;
using KastorinTest::MakeImage;

struct FormatCase
{
    const char* name;
    std::string modality;
    double slope;
    std::uint16_t largest;
    const char* format;
    const char* unit;
};

class PixelValueFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(PixelValueFormat, ByModalityAndRange)
{
    const FormatCase& c = GetParam();
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 4;
    recipe.position->z = 1;
    recipe.modality = c.modality;
    recipe.slope = c.slope;
    // Fills the image with one stored value, which makes it the maximum. The slope plays no part
    // in GetMaxValue, as the assertion below shows.
    recipe.fill = c.largest;
    const std::shared_ptr<QevDatapackage::QevDicomImageBase> image = MakeImage(recipe);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetMaxValue(), c.largest);
    EXPECT_EQ(GetPixelValueFormat(image), c.format);
    ROIResultFormat record;
    PrepareResultFormat(image, ROIResult(), record);
    EXPECT_EQ(record.numberFormat, c.format);
    EXPECT_EQ(record.unit, c.unit);
}

// Decimals grow as the largest value times the slope shrinks: 4095 gets one, 40.95 and 50 get two,
// 0.5 gets three. CT keeps one even at 0.05.
INSTANTIATE_TEST_SUITE_P(Cases, PixelValueFormat,
                         ::testing::Values(FormatCase{"CtWhateverTheSlope", "CT", 0.001, 50, "%.1f", "HU"},
                                           FormatCase{"MrWide", "MR", 1, 4095, "%.1f", ""},
                                           FormatCase{"MrSlopeHundredth", "MR", 0.01, 4095, "%.2f", ""},
                                           FormatCase{"MrBelowOne", "MR", 0.01, 50, "%.3f", ""},
                                           // Only the exact two-letter text is CT.
                                           FormatCase{"NotQuiteCt", "CTX", 1, 50, "%.2f", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelValueFormatTest, NoImage)
{
    EXPECT_EQ(GetPixelValueFormat(nullptr), "%.1f");
    ROIResultFormat record;
    ROIResult result;
    result.type = ResultLength;
    result.valid = true;
    result.values[0] = 3.0;
    // Without an image the values pass through unconverted and the unit stays empty.
    PrepareResultFormat(nullptr, result, record);
    EXPECT_EQ(record.numberFormat, "%.1f");
    EXPECT_EQ(record.unit, "");
    EXPECT_EQ(record.displayResult.values[0], 3.0);
}

// A real PET slice: statistics in the calculator's display unit. The standard deviation is a
// difference of values, so it scales with the conversion's gain and takes no offset.
class PetResults : public ::testing::TestWithParam<QevDatapackage::SUVDisplayType>
{
};

TEST_P(PetResults, StatisticsConvertedAreaAndCountKept)
{
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = KastorinTest::LoadTestImage("pet/pet_bqml_acrin_flt_breast.dcm");
    ASSERT_TRUE(image);
    const auto series = KastorinTest::MakeSeries({image});
    const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = image->GetSUVCalculator();
    ASSERT_TRUE(calculator);
    if (!calculator->IsDisplayTypeAvailable(GetParam()))
        GTEST_SKIP() << "display type not available for this file";
    // PrepareResultFormat receives only the image, so the choice has to reach it through the
    // image's calculator.
    calculator->displayType = GetParam();

    const double slope = image->GetRescaleSlope();
    const double intercept = image->GetRescaleIntercept();
    ROIResult result;
    result.type = ResultArea;
    result.valid = true;
    result.values = {46.0, 184.0, 1000.0, 9000.0, 4000.0, 500.0};
    ROIResultFormat record;
    PrepareResultFormat(image, result, record);

    // The conversion of rescaled values is affine: display = gain * rescaled + offset.
    const float stored[2] = {static_cast<float>((1000.0 - intercept) / slope),
                             static_cast<float>((9000.0 - intercept) / slope)};
    const std::vector<float> ends = image->GetSUVCalculator()->ConvertToDisplayValues(stored, 2);
    // Two points fix the line: 8000 is the distance between the rescaled 1000 and 9000.
    const double gain = (ends[1] - ends[0]) / 8000.0;
    const double offset = ends[0] - gain * 1000.0;

    EXPECT_EQ(record.unit, calculator->GetUnitText());
    if (GetParam() != QevDatapackage::SUVDisplayUnit || !calculator->IsRescaledUnit())
    {
        EXPECT_EQ(record.numberFormat, "%.2f");
    }
    EXPECT_EQ(record.displayResult.values[0], 46.0);
    EXPECT_EQ(record.displayResult.values[1], 184.0);
    // Allows two rescaled units, expressed in the display unit, for float rounding. The small
    // constant keeps it above zero for tiny gains.
    const double tolerance = std::fabs(gain) * 2.0 + 1e-6;
    EXPECT_NEAR(record.displayResult.values[2], gain * 1000.0 + offset, tolerance);
    EXPECT_NEAR(record.displayResult.values[3], gain * 9000.0 + offset, tolerance);
    EXPECT_NEAR(record.displayResult.values[4], gain * 4000.0 + offset, tolerance);
    EXPECT_NEAR(record.displayResult.values[5], std::fabs(gain) * 500.0, tolerance);

    ROIResult pixel;
    pixel.type = ResultPixel;
    pixel.valid = true;
    pixel.values = {1, 2, 3, 4000.0};
    // Reuses the record, so the area result must be replaced completely. In a pixel result only
    // slot 3 is a pixel value; the first three are a position and stay as they are.
    PrepareResultFormat(image, pixel, record);
    EXPECT_NEAR(record.displayResult.values[3], gain * 4000.0 + offset, tolerance);
    EXPECT_EQ(record.displayResult.values[0], 1.0);
}

INSTANTIATE_TEST_SUITE_P(Types, PetResults,
                         ::testing::Values(QevDatapackage::SUVDisplayBW, QevDatapackage::SUVDisplayBQML,
                                           QevDatapackage::SUVDisplayUnit),
                         [](const auto& info) { return "Type" + std::to_string(static_cast<int>(info.param)); });

} // namespace
