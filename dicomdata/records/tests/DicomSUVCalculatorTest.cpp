/*
 * Checks the step from a DICOM dataset to a ready calculator: which attributes are read, which
 * display type is chosen, and how stored values turn into shown ones and back. A DicomTestWriter
 * builds each synthetic dataset, a test edits it, and Copy hands a separate dataset to the
 * DicomSUVCalculator. Its public core holds what was read and is asked for single values and for
 * the last error. Two tests at the end load real files instead, one of them comparing the factor
 * with a separate calculation. osconfig.h stays first because the DCMTK headers rely on its
 * settings.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TestImages.h"

#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace QevDatapackage;
using namespace VornDicomCommon;
using KastorinTest::DicomTestWriter;

namespace
{

DcmItem* AddItem(DcmItem& parent, const DcmTagKey& sequence)
{
    DcmItem* item = nullptr;
    // In DCMTK, -2 as the item number appends a new item, so a second call adds another one
    // instead of returning the first. The parent owns the item; the pointer is borrowed.
    parent.findOrCreateSequenceItem(sequence, item, -2);
    return item;
}

DicomTestWriter PetWriter()
{
    DicomTestWriter writer;
    writer.Set(DCM_Modality, "PT").Set(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.128");
    writer.Set(DCM_Units, "BQML").Set(DCM_DecayCorrection, "START");
    // DICOM gives the patient's size in metres, while the core works in centimetres, so 1.8 has to
    // arrive there as 180.
    writer.Set(DCM_PatientWeight, "70").Set(DCM_PatientSize, "1.8").Set(DCM_PatientSex, "F");
    writer.Set(DCM_SeriesDate, "20200102").Set(DCM_SeriesTime, "114946");
    // A slope other than 1 exposes a conversion that forgets the rescale: a stored 5000 stands for
    // 10000 Bq/ml.
    writer.Set(DCM_RescaleSlope, "2").Set(DCM_RescaleIntercept, "0");
    DcmItem* drug = AddItem(writer.Dataset(), DCM_RadiopharmaceuticalInformationSequence);
    drug->putAndInsertString(DCM_RadionuclideTotalDose, "370000000");
    drug->putAndInsertString(DCM_RadionuclideHalfLife, "6586.2");
    // The start carries a time but no date, so it depends on the calculator placing it on the day
    // of the series. That again gives 6586 s of decay.
    drug->putAndInsertString(DCM_RadiopharmaceuticalStartTime, "100000");
    return writer;
}

std::shared_ptr<DcmDataset> Copy(DicomTestWriter& writer)
{
    // The copy is deep. A test can go on changing its writer for a second calculator without
    // touching the dataset that the first one holds.
    return std::make_shared<DcmDataset>(writer.Dataset());
}

TEST(DicomSUVCalculator, CtShowsPercentOfRange)
{
    DicomTestWriter writer;
    DicomSUVCalculator calculator(Copy(writer));
    EXPECT_EQ(calculator.displayType, SUVDisplayUnit);
    EXPECT_EQ(calculator.GetUnitText(), "%");
    EXPECT_FALSE(calculator.IsDisplayTypeAvailable(SUVDisplayBW));
    // The message belongs to the availability question just before it. The next question replaces
    // it, so the order of these pairs matters.
    EXPECT_EQ(calculator.core->GetLastError(), "Qev SUV only support SUVbw,lbm,bsa");
    EXPECT_FALSE(calculator.IsDisplayTypeAvailable(SUVDisplayBQML));
    EXPECT_EQ(calculator.core->GetLastError(), "Qev PixelUnits only support BQML,GML");

    // The range is set by hand here: 250 of 0 to 1000 is 25 %, and the window of 25 % and 50 %
    // maps back to 250 and 500.
    calculator.minValue = 0.0;
    calculator.maxValue = 1000.0;
    const float stored = 250.0f;
    EXPECT_FLOAT_EQ(calculator.ConvertToDisplayValues(&stored, 1)[0], 25.0f);
    const float window[2] = {25.0f, 50.0f};
    const std::vector<float> back = calculator.ConvertToStoredValues(window);
    EXPECT_FLOAT_EQ(back[0], 250.0f);
    EXPECT_FLOAT_EQ(back[1], 500.0f);
    // With minimum and maximum both 0 the range is empty. The share would be a division by zero,
    // and 0 is expected in its place.
    calculator.maxValue = 0.0;
    EXPECT_EQ(calculator.ConvertToDisplayValues(&stored, 1)[0], 0.0f);
}

// One rescale to try. The expected percentages are the same for each row, because a linear rescale
// with a positive slope moves both ends of the range and the value alike.
struct PercentCase
{
    const char* name;
    double slope;
    double intercept;
    const char* units;
};

class PercentOfRange : public ::testing::TestWithParam<PercentCase>
{
};

// "%" is the share of the rescaled value range, whatever the slope; it converts back to the
// stored value it came from.
TEST_P(PercentOfRange, SpansTheRescaledRangeAndConvertsBack)
{
    const PercentCase& c = GetParam();
    KastorinTest::ImageRecipe pet;
    pet.modality = "PT";
    pet.sopClassUID = "1.2.840.10008.5.1.4.1.1.128";
    pet.suv = KastorinTest::ImageRecipe::Suv();
    pet.suv->units = c.units;
    pet.slope = c.slope;
    pet.intercept = c.intercept;
    // For the row SlopeAndIntercept the rescaled range runs from 0.37 x 1000 + 12.5 = 382.5 to
    // 0.37 x 31000 + 12.5 = 11482.5. Stored 16000 becomes 5932.5, which is exactly halfway.
    pet.fill = 1000;
    pet.rampStep = 2000; // stored 1000 ... 31000
    const auto series = KastorinTest::MakeSeries({pet});
    ASSERT_TRUE(series);
    // Percent is asked for explicitly, so the test does not depend on the display type the image
    // would choose from its units.
    ASSERT_TRUE(series->SetSUVDisplayType(SUVDisplayUnit));
    const auto calculator = series->GetImage(0)->GetSUVCalculator();
    ASSERT_TRUE(calculator);
    EXPECT_EQ(calculator->GetUnitText(), "%");

    const float ends[3] = {1000.0f, 16000.0f, 31000.0f};
    const std::vector<float> shown = calculator->ConvertToDisplayValues(ends, 3);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NEAR(shown[0], 0.0, 1e-3);
    EXPECT_NEAR(shown[1], 50.0, 1e-3);
    EXPECT_NEAR(shown[2], 100.0, 1e-3);

    for (float stored = 1000.0f; stored <= 31000.0f; stored += 2000.0f)
    {
        const float percent = calculator->ConvertToDisplayValues(&stored, 1)[0];
        // The way back takes a window, a lower and an upper value. A single value is put in both
        // places and the first result is read.
        const float pair[2] = {percent, percent};
        EXPECT_NEAR(calculator->ConvertToStoredValues(pair)[0], stored, 0.05) << percent << " %";
    }
    const float window[2] = {25.0f, 75.0f};
    const std::vector<float> back = calculator->ConvertToStoredValues(window);
    // A quarter of the stored span of 30000 above its start: 1000 + 7500 = 8500. Three quarters
    // give 1000 + 22500 = 23500.
    EXPECT_NEAR(back[0], 8500.0, 0.05);
    EXPECT_NEAR(back[1], 23500.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(DicomSUVCalculator, PercentOfRange,
                         ::testing::Values(PercentCase{"SmallSlope", 2.58e-4, 0.0, "BQML"},
                                           PercentCase{"Intercept", 1.0, -1024.0, "CNTS"},
                                           PercentCase{"SlopeAndIntercept", 0.37, 12.5, "BQML"}),
                         [](const ::testing::TestParamInfo<PercentCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DicomSUVCalculator, PetWithEverythingShowsSuvBodyWeight)
{
    DicomTestWriter writer = PetWriter();
    DicomSUVCalculator calculator(Copy(writer));
    EXPECT_EQ(calculator.displayType, SUVDisplayBW);
    EXPECT_EQ(calculator.GetUnitText(), "SUV bw");
    EXPECT_DOUBLE_EQ(calculator.core->GetPatientSize(), 180.0);
    EXPECT_EQ(calculator.core->GetPatientSex(), F);
    EXPECT_TRUE(calculator.IsDisplayTypeAvailable(SUVDisplayLBM));
    const float stored = 5000.0f;
    const double decay = std::pow(2.0, -6586.0 / 6586.2);
    // Worked through: 5000 x 2 = 10000 Bq/ml, times 70000 g, over a dose decayed to about 185
    // million Bq, gives an SUV of about 3.78. The activity display below stops after the first
    // step.
    EXPECT_NEAR(calculator.ConvertToDisplayValues(&stored, 1)[0], 10000.0 * 70000.0 / (370000000.0 * decay), 1e-5);
    EXPECT_FLOAT_EQ(calculator.ConvertToDisplayValuesAs(SUVDisplayBQML, &stored, 1)[0], 10000.0f);
}

TEST(DicomSUVCalculator, PetWithoutWeightShowsActivity)
{
    DicomTestWriter writer = PetWriter();
    // Without a weight no body weight SUV can be formed, but units and slope still give activity,
    // so the display falls back to Bq/ml and not to percent.
    writer.Remove(DCM_PatientWeight);
    DicomSUVCalculator calculator(Copy(writer));
    EXPECT_EQ(calculator.displayType, SUVDisplayBQML);
    EXPECT_EQ(calculator.GetUnitText(), "Bq/ml");
}

TEST(DicomSUVCalculator, TablesAreExactAndCaseSensitive)
{
    DicomTestWriter writer = PetWriter();
    // A longer manufacturer name and lower-case units both miss their tables and end as the
    // "unknown" values. Neither is matched in part or with its case ignored.
    writer.Set(DCM_Manufacturer, "GE MEDICAL SYSTEMS").Set(DCM_Units, "bqml").Set(DCM_SUVType, "LBM");
    DicomSUVCalculator calculator(Copy(writer));
    EXPECT_EQ(calculator.core->GetManufacturer(), UNDEFINED);
    EXPECT_EQ(calculator.core->GetPixelUnits(), NONEUNIT);
    EXPECT_EQ(calculator.core->GetSUVType(), LBM);
    writer.Set(DCM_Manufacturer, "SIEMENS").Set(DCM_Units, "GML");
    DicomSUVCalculator siemens(Copy(writer));
    EXPECT_EQ(siemens.core->GetManufacturer(), SIEMENS);
    EXPECT_EQ(siemens.core->GetPixelUnits(), GML);
}

TEST(DicomSUVCalculator, DateTimesFromCombinedAttributes)
{
    DicomTestWriter writer = PetWriter();
    // Date and time come in one text: the first eight digits are the date, the rest is the time
    // with its fraction, 103000.5 for half a second past 10:30.
    writer.Set(DCM_AcquisitionDateTime, "20200102103000.5");
    DcmItem* drug = nullptr;
    writer.Dataset().findAndGetSequenceItem(DCM_RadiopharmaceuticalInformationSequence, drug, 0);
    // The separate start time is removed, so the start can come only from the combined attribute.
    // The item pointer leads into the writer's dataset, hence the edit has to come before Copy.
    drug->findAndDeleteElement(DCM_RadiopharmaceuticalStartTime);
    drug->putAndInsertString(DCM_RadiopharmaceuticalStartDateTime, "20200102093000");
    DicomSUVCalculator calculator(Copy(writer));
    DicomDate date = 0;
    DicomTime time = 0.0;
    calculator.core->GetAcquisitionDateTime(date, time);
    EXPECT_EQ(date, 20200102u);
    EXPECT_NEAR(time, 103000.5, 1e-6);
    calculator.core->GetRadionuclideStartDateTime(date, time);
    EXPECT_EQ(date, 20200102u);
    // As a number the time loses its leading zero: 09:30:00 is 93000.
    EXPECT_DOUBLE_EQ(time, 93000.0);
}

TEST(DicomSUVCalculator, StartTimeZeroSetsNoStart)
{
    DicomTestWriter writer = PetWriter();
    DcmItem* drug = nullptr;
    writer.Dataset().findAndGetSequenceItem(DCM_RadiopharmaceuticalInformationSequence, drug, 0);
    // Midnight reads as the number 0, which counts as no start time. Under START the decay can
    // then not be worked out, so SUV is unavailable and activity is shown.
    drug->putAndInsertString(DCM_RadiopharmaceuticalStartTime, "000000");
    DicomSUVCalculator calculator(Copy(writer));
    EXPECT_EQ(calculator.displayType, SUVDisplayBQML);
    EXPECT_FALSE(calculator.IsDisplayTypeAvailable(SUVDisplayBW));
    EXPECT_EQ(calculator.core->GetLastError(), "RadionuclideStartTime not exist");
}

TEST(DicomSUVCalculator, EnhancedPetUnitsAndRescaleFromFunctionalGroups)
{
    // One unit code that is known and one that is not. The rescale and the decay correction must
    // come out the same for both.
    for (const char* code : {"Bq/ml", "/cm"})
    {
        DicomTestWriter writer = PetWriter();
        writer.Set(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.130").Remove(DCM_Units);
        // The top-level attributes are taken out, so the values checked below can come only from
        // the functional groups. A slope of 2 would show that the old one was still read.
        writer.Remove(DCM_RescaleSlope).Remove(DCM_RescaleIntercept).Remove(DCM_DecayCorrection);
        writer.Set(DCM_DecayCorrected, "YES").Set(DCM_DecayCorrectionDateTime, "20200102100000.000");
        DcmItem* shared = AddItem(writer.Dataset(), DCM_SharedFunctionalGroupsSequence);
        DcmItem* transform = AddItem(*shared, DCM_PixelValueTransformationSequence);
        // The rescale sits in the shared groups and the unit code in the per-frame groups, so both
        // places have to be searched.
        transform->putAndInsertString(DCM_RescaleSlope, "3");
        transform->putAndInsertString(DCM_RescaleIntercept, "1");
        DcmItem* perFrame = AddItem(writer.Dataset(), DCM_PerFrameFunctionalGroupsSequence);
        DcmItem* mapping = AddItem(*perFrame, DCM_RealWorldValueMappingSequence);
        AddItem(*mapping, DCM_MeasurementUnitsCodeSequence)->putAndInsertString(DCM_CodeValue, code);
        DicomSUVCalculator calculator(Copy(writer));
        EXPECT_EQ(calculator.core->GetPixelUnits(), std::string(code) == "Bq/ml" ? BQML : NONEUNIT) << code;
        double intercept = 0.0;
        double slope = 0.0;
        calculator.core->GetRescaleInterceptSlope(intercept, slope);
        EXPECT_DOUBLE_EQ(slope, 3.0);
        EXPECT_DOUBLE_EQ(intercept, 1.0);
        // The correction time equals the start time text: START.
        EXPECT_EQ(calculator.core->GetDecayCorrection(), START);
    }
}

DcmTag PrivateTag(Uint16 element, const char* creator)
{
    DcmTag tag(0x7053, element, creator);
    // The VR is set by hand, so the element is written as a decimal string whether or not the
    // dictionary knows this creator.
    tag.setVR(EVR_DS);
    return tag;
}

TEST(DicomSUVCalculator, PhilipsScaleFactorsUnderTheirPrivateCreator)
{
    DicomTestWriter writer = PetWriter();
    writer.Set(DCM_Manufacturer, "PHILIPS").Set(DCM_Units, "CNTS");
    // The creator element at 0010 reserves the elements 1000 to 10FF of its group. Without it the
    // two factors below would belong to nobody.
    writer.Dataset().putAndInsertString(DcmTag(0x7053, 0x0010, EVR_LO), "Philips PET Private Group");
    writer.Dataset().putAndInsertString(PrivateTag(0x1000, "Philips PET Private Group"), "0.000551");
    writer.Dataset().putAndInsertString(PrivateTag(0x1009, "Philips PET Private Group"), "1.2");
    DicomSUVCalculator calculator(Copy(writer));
    EXPECT_DOUBLE_EQ(calculator.core->GetSUVScaleFactor(), 0.000551);
    EXPECT_DOUBLE_EQ(calculator.core->GetActivityConcentrationScaleFactor(), 1.2);
    EXPECT_EQ(calculator.displayType, SUVDisplayBW);

    // Another creator's elements in that block are not Philips factors.
    DicomTestWriter other = PetWriter();
    // Same group and same element number, but a different creator holds the block. Were the number
    // alone looked up, the 7 would be taken as the scale factor; 0 means that none was found.
    other.Dataset().putAndInsertString(DcmTag(0x7053, 0x0010, EVR_LO), "ACME 1.1");
    other.Dataset().putAndInsertString(PrivateTag(0x1000, "ACME 1.1"), "7");
    DicomSUVCalculator acme(Copy(other));
    EXPECT_EQ(acme.core->GetSUVScaleFactor(), 0.0);
}

// ---- real files ----

double ToSeconds(const std::string& hhmmss)
{
    // For example, 114946 gives 11 x 3600 + 49 x 60 + 46 = 42586 s. The text needs at least four
    // characters, since substr throws beyond the end; seconds may be missing or carry a fraction.
    return std::atoi(hhmmss.substr(0, 2).c_str()) * 3600.0 + std::atoi(hhmmss.substr(2, 2).c_str()) * 60.0 +
           std::strtod(hhmmss.substr(4).c_str(), nullptr);
}

TEST(DicomSUVCalculator, RealPetBodyWeightFactorMatchesVendorNeutralComputation)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(KASTORIN_TESTDATA "/pet/pet_bqml_acrin_flt_breast.dcm").good());
    // The file object keeps and later deletes its own dataset, so the shared pointer needs a copy
    // of its own.
    auto dataset = std::make_shared<DcmDataset>(*file.getDataset());
    DicomSUVCalculator calculator(dataset);
    ASSERT_EQ(calculator.displayType, SUVDisplayBW);

    // Independent reading: decay of the injected dose from the radiopharmaceutical start to the
    // series time, weight in grams.
    OFString weight, seriesTime, startTime, dose, halfLife, slope;
    DcmItem* drug = nullptr;
    ASSERT_TRUE(dataset->findAndGetSequenceItem(DCM_RadiopharmaceuticalInformationSequence, drug, 0).good());
    dataset->findAndGetOFString(DCM_PatientWeight, weight);
    dataset->findAndGetOFString(DCM_SeriesTime, seriesTime);
    dataset->findAndGetOFString(DCM_RescaleSlope, slope);
    drug->findAndGetOFString(DCM_RadiopharmaceuticalStartTime, startTime);
    drug->findAndGetOFString(DCM_RadionuclideTotalDose, dose);
    drug->findAndGetOFString(DCM_RadionuclideHalfLife, halfLife);
    const double elapsed = ToSeconds(seriesTime.c_str()) - ToSeconds(startTime.c_str());
    // Both times are taken as clock times of one day. A start before midnight would make the
    // difference negative and the expected value meaningless, so the test stops here in that case.
    ASSERT_GT(elapsed, 0.0);
    const double decayedDose = std::atof(dose.c_str()) * std::pow(2.0, -elapsed / std::atof(halfLife.c_str()));
    const double expected = std::atof(weight.c_str()) * 1000.0 / decayedDose;

    const double factor = calculator.core->GetSUVFactor(BW);
    // The factor is a very small number, so the quotient is compared with 1. That makes the
    // tolerance relative, one part in a million.
    EXPECT_NEAR(factor / expected, 1.0, 1e-6);

    const float stored = 1000.0f;
    // The expected value applies the slope without an intercept, so it holds for a file whose
    // intercept is zero.
    EXPECT_NEAR(calculator.ConvertToDisplayValues(&stored, 1)[0] / (1000.0 * std::atof(slope.c_str()) * expected), 1.0,
                1e-6);
}

TEST(DicomSUVCalculator, RealPetStoredInSuvUnits)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(KASTORIN_TESTDATA "/pet/pet_gml_ibsi_sts_002.dcm").good());
    auto dataset = std::make_shared<DcmDataset>(*file.getDataset());
    DicomSUVCalculator calculator(dataset);
    // The values are SUV already, so the display needs only the rescale and no factor from weight
    // and dose. A stored 10000 is expected to show as about 0.691.
    EXPECT_EQ(calculator.core->GetPixelUnits(), GML);
    EXPECT_EQ(calculator.core->GetDecayCorrection(), ADMIN);
    EXPECT_EQ(calculator.displayType, SUVDisplayBW);
    const float stored = 10000.0f;
    EXPECT_NEAR(calculator.ConvertToDisplayValues(&stored, 1)[0], 10000.0 * 0.00006911235598, 1e-6);
}

} // namespace
