/*
 * Checks how stored PET values become standardised uptake values (SUV) and back, with data fed in
 * by setters and expected numbers worked out by hand. Many tests start from CompletePet, whose
 * data pass the check, and change a little of it before asking for a check, a factor or a
 * conversion. The SUVChecks cases do this in table form, comparing the result and the exact
 * message. The calculator keeps its last message as state, so GetLastError is read straight after
 * the call it belongs to. MakeTime differs in that it reports bad input by throwing.
 */
#include "dicomdata/records/DcmSUVCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace VornDicomCommon;

namespace
{

// A PET series in Bq/ml with everything an SUV needs: 70 kg, 180 cm, male, 370 MBq, F-18.
DcmSUVCalculator CompletePet(DecayCorrection decay = ADMIN)
{
    DcmSUVCalculator c;
    c.SetRescaleInterceptSlope(0.0, 1.0);
    c.SetPixelUnits(BQML);
    c.SetPatientWeight(70.0);
    c.SetPatientSize(180.0);
    c.SetPatientSex(M);
    c.SetRadionuclideTotalDose(370.0);
    // The half-life is in seconds. From the start at 10:00:00 to the series at 11:49:46 is 6586 s,
    // so with START the dose has decayed to almost exactly half.
    c.SetRadionuclideHalfLife(6586.2);
    c.SetDecayCorrection(decay);
    // Times are clock digits packed into a number, hours first: 114946.0 is 11:49:46. The series
    // lies 14 s before the acquisition, which lets a test tell which of the two served as the
    // reference.
    c.SetSeriesDateTime(20200102, 114946.0);
    c.SetAcquisitionDateTime(20200102, 115000.0);
    c.SetRadionuclideStartDateTime(20200102, 100000.0);
    return c;
}

TEST(DcmSUVCalculator, DoseBelowTenThousandIsMegabecquerel)
{
    // The same dose is given in both units: 370 is below the limit and is multiplied by a million,
    // while 370000000 is kept. Both must read back in Bq, so code using the getter need not know
    // which unit came in.
    DcmSUVCalculator c;
    c.SetRadionuclideTotalDose(370.0);
    EXPECT_DOUBLE_EQ(c.GetRadionuclideTotalDose(), 370000000.0);
    c.SetRadionuclideTotalDose(370000000.0);
    EXPECT_DOUBLE_EQ(c.GetRadionuclideTotalDose(), 370000000.0);
}

TEST(DcmSUVCalculator, BodyWeightFactorWithoutDecay)
{
    DcmSUVCalculator c = CompletePet(ADMIN);
    ASSERT_TRUE(c.CheckSUVType(BW));
    // With ADMIN the dose enters undecayed. The factor is the weight in grams over the dose in Bq,
    // 70000 / 370000000 = 0.0001891892, so 10000 Bq/ml gives an SUV of 1.891892.
    EXPECT_NEAR(c.GetSUVFactor(BW), 70000.0 / 370000000.0, 1e-15);
    const float value = 10000.0f;
    const std::vector<float> suv = c.ConvertToSUV(&value, 1, BW);
    EXPECT_NEAR(suv[0], 1.891892f, 1e-5f);
    const std::vector<float> back = c.ConvertFromSUV(suv.data(), 1, BW);
    EXPECT_NEAR(back[0], 10000.0f, 0.01f);
}

TEST(DcmSUVCalculator, DecayFromStartToEarlierOfSeriesAndAcquisition)
{
    DcmSUVCalculator c = CompletePet(START);
    // Reference 11:49:46 (series, earlier than acquisition), start 10:00:00: 6586 s.
    const double expectedDecay = std::pow(2.0, -6586.0 / 6586.2);
    // The elapsed time is 0.2 s short of one half-life, so the remaining share must lie just above
    // one half. Taking the acquisition at 11:50:00 instead would give 6600 s and a share below it.
    EXPECT_GT(expectedDecay, 0.5);
    EXPECT_NEAR(c.GetSUVFactor(BW), 70000.0 / (370000000.0 * expectedDecay), 1e-15);
}

TEST(DcmSUVCalculator, ReferenceDateTime)
{
    // One calculator is used throughout, so each step builds on the times set before it.
    DcmSUVCalculator c;
    DicomDate date = 0;
    DicomTime time = 0.0;
    c.SetAcquisitionDateTime(20200102, 120000.0);
    c.GetReferenceDateTime(date, time);
    EXPECT_EQ(date, 20200102u);
    EXPECT_EQ(time, 120000.0); // series not set
    c.SetSeriesDateTime(20200102, 130000.0);
    c.GetReferenceDateTime(date, time);
    EXPECT_EQ(time, 120000.0); // acquisition earlier
    // The date counts before the time of day: 13:00 on 1 January is earlier than 12:00 on 2
    // January, although its clock time is later.
    c.SetSeriesDateTime(20200101, 130000.0);
    c.GetReferenceDateTime(date, time);
    EXPECT_EQ(date, 20200101u);
    c.SetSeriesDateTime(20200102, 120000.0);
    c.GetReferenceDateTime(date, time);
    EXPECT_EQ(time, 120000.0); // tie goes to the series
}

TEST(DcmSUVCalculator, LeanBodyMassUsesJamesFormula)
{
    DcmSUVCalculator c = CompletePet(ADMIN);
    // Male: 1.10 x 80 - 128 x (80 / 180)^2; female: 1.07 x 80 - 148 x (80 / 180)^2.
    c.SetPatientWeight(80.0);
    // The squared ratio is 0.19753, so the male formula gives 88 - 25.284 = 62.716 kg. The factor
    // of 1000 then turns kilograms into grams, as for body weight.
    const double ratio = (80.0 / 180.0) * (80.0 / 180.0);
    ASSERT_TRUE(c.CheckSUVType(LBM));
    EXPECT_NEAR(c.GetSUVFactor(LBM), (88.0 - 128.0 * ratio) * 1000.0 / 370000000.0, 1e-15);
    EXPECT_NEAR(88.0 - 128.0 * ratio, 62.7160, 1e-4);
    c.SetPatientSex(F);
    // For the female formula the same ratio gives 85.6 - 29.235 = 56.365 kg. Changing the sex
    // alone must change the next factor, so an earlier result may not be reused.
    EXPECT_NEAR(c.GetSUVFactor(LBM), (85.6 - 148.0 * ratio) * 1000.0 / 370000000.0, 1e-15);
    // DuBois surface area.
    EXPECT_NEAR(c.GetSUVFactor(BSA), 71.84 * std::pow(80.0, 0.425) * std::pow(180.0, 0.725) / 370000000.0, 1e-15);
}

// One row of the check table: a change to otherwise complete data, the SUV kind asked for, and
// what the check must then report.
struct CheckCase
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(DcmSUVCalculator&);
    SUVType type;
    bool passes;
    // The exact text, odd spelling included. It is compared for passing rows too: a pass can leave
    // a message behind, as in SeriesTimeMissingStillPasses, so the returned bool decides and not
    // an empty message.
    const char* lastError;
};

class SUVChecks : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(SUVChecks, ResultAndLastError)
{
    // START makes the factor depend on half-life and start time, so the rows that take these away
    // have something to fail on.
    DcmSUVCalculator c = CompletePet(START);
    GetParam().change(c);
    EXPECT_EQ(c.CheckSUVType(GetParam().type), GetParam().passes);
    EXPECT_EQ(c.GetLastError(), GetParam().lastError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SUVChecks,
    ::testing::Values(
        CheckCase{"Complete", [](DcmSUVCalculator&) {}, BW, true, ""},
        CheckCase{"NoSlope", [](DcmSUVCalculator& c) { c.SetRescaleInterceptSlope(0, 0); }, BW, false,
                  "RescaleSlop not exist"},
        CheckCase{"NoWeight", [](DcmSUVCalculator& c) { c.SetPatientWeight(0); }, BW, false, "PatientWeight not exist"},
        CheckCase{"SeriesTimeMissingStillPasses", [](DcmSUVCalculator& c) { c.SetSeriesDateTime(20200102, -1.0); }, BW,
                  true, "SeriesTime not exist"},
        CheckCase{"NoDateTimes",
                  [](DcmSUVCalculator& c) {
                      // Zero as the acquisition time counts as no time here, even with a valid
                      // date beside it. With the series gone as well, no reference is left and the
                      // check fails.
                      c.SetSeriesDateTime(0, -1.0);
                      c.SetAcquisitionDateTime(20200102, 0.0);
                  },
                  BW, false, "SeriesDataTime and AcqusitionDataTime all not exist"},
        CheckCase{"NoDecayCorrection", [](DcmSUVCalculator& c) { c.SetDecayCorrection(NONE); }, BW, false,
                  "DecayCorrection not exist"},
        CheckCase{"NoHalfLife", [](DcmSUVCalculator& c) { c.SetRadionuclideHalfLife(0); }, BW, false,
                  "RadionuclideHalfLife not exist"},
        CheckCase{"NoDose", [](DcmSUVCalculator& c) { c.SetRadionuclideTotalDose(0); }, BW, false,
                  "RadionuclideTotalDose not exist"},
        CheckCase{"NoStartTime", [](DcmSUVCalculator& c) { c.SetRadionuclideStartDateTime(0, -1.0); }, BW, false,
                  "RadionuclideStartTime not exist"},
        CheckCase{"BsaWithoutSize", [](DcmSUVCalculator& c) { c.SetPatientSize(0); }, BSA, false, "PatientSize not exist"},
        CheckCase{"LbmWithoutSex", [](DcmSUVCalculator& c) { c.SetPatientSex(SexNotGiven); }, LBM, false,
                  "PatientSex  not exist"},
        CheckCase{"LbmNotPositive", [](DcmSUVCalculator& c) { c.SetPatientWeight(400.0); }, LBM, false,
                  "Lean Body Mass Factor less than zero"},
        CheckCase{"CountsOfOtherVendor", [](DcmSUVCalculator& c) { c.SetPixelUnits(CNTS); }, BW, false,
                  "Qev SUV only support SUVbw,lbm,bsa"},
        CheckCase{"PhilipsCountsWithoutFactor",
                  [](DcmSUVCalculator& c) {
                      // Counts from this manufacturer need its own scale factor. None is set, so
                      // the check stops there, before it looks at the SUV kind.
                      c.SetPixelUnits(CNTS);
                      c.SetManufacturer(PHILIPS);
                  },
                  BW, false, "PHILIPS CNTS SUVScaleFactor less than zero"},
        CheckCase{"PhilipsCountsOnlyBodyWeight",
                  [](DcmSUVCalculator& c) {
                      c.SetPixelUnits(CNTS);
                      c.SetManufacturer(PHILIPS);
                      // A positive factor gets the check past the previous row's failure, so that
                      // the limit to body weight is what it reports.
                      c.SetSUVScaleFactor(0.5);
                  },
                  LBM, false, "PHILIPS CNTS only support SUVbw"},
        CheckCase{"StoredSuvSameType",
                  [](DcmSUVCalculator& c) {
                      // Values stored as SUV need no patient data when the same kind is asked for,
                      // so the missing weight does no harm. Nothing sets the stored kind here, and
                      // body weight still counts as the same.
                      c.SetPixelUnits(GML);
                      c.SetPatientWeight(0);
                  },
                  BW, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DcmSUVCalculator, PixelUnitChecks)
{
    DcmSUVCalculator c = CompletePet(START);
    EXPECT_TRUE(c.CheckPixelUnits());
    c.SetPixelUnits(CNTS);
    EXPECT_FALSE(c.CheckPixelUnits());
    EXPECT_EQ(c.GetLastError(), "Qev PixelUnits only support BQML,GML");
    c.SetManufacturer(PHILIPS);
    EXPECT_FALSE(c.CheckPixelUnits());
    EXPECT_EQ(c.GetLastError(), "PHILIPS CNTS ActivityConcentrationScaleFactor less than zero");
    // The two factors work independently: 200 counts x 2.0 = 400 Bq/ml, while 100 counts x 0.001 =
    // 0.1 SUV. Neither weight nor dose enters the SUV, and dividing 0.1 by 0.001 returns the 100
    // counts.
    c.SetActivityConcentrationScaleFactor(2.0);
    c.SetSUVScaleFactor(0.001);
    EXPECT_TRUE(c.CheckPixelUnits());
    const float counts[2] = {100.0f, 200.0f};
    EXPECT_FLOAT_EQ(c.ConvertToActivityConcentration(counts, 2)[1], 400.0f);
    EXPECT_FLOAT_EQ(c.ConvertToSUV(counts, 2, BW)[0], 0.1f);
    const float display = 0.1f;
    EXPECT_NEAR(c.ConvertFromSUV(&display, 1, BW)[0], 100.0f, 1e-3f);
}

TEST(DcmSUVCalculator, StoredSuvConvertsBetweenKinds)
{
    DcmSUVCalculator c = CompletePet(ADMIN);
    c.SetPixelUnits(GML);
    c.SetSUVType(BW);
    // The rescale comes first: 3 x 2 + 0.5 = 6.5, already an SUV by body weight. The way back
    // undoes it in reverse, (6.5 - 0.5) / 2 = 3.
    c.SetRescaleInterceptSlope(0.5, 2.0);
    const float stored[1] = {3.0f};
    EXPECT_FLOAT_EQ(c.ConvertToSUV(stored, 1, BW)[0], 6.5f); // rescaled values as they are
    const double bw = 70000.0 / 370000000.0;
    const double lbm = c.GetSUVFactor(LBM);
    // Another kind is reached through activity: dividing by the body weight factor gives about
    // 34357 Bq/ml, and the lean body factor then gives 6.5 x 57.642 / 70, about 5.35.
    EXPECT_NEAR(c.ConvertToSUV(stored, 1, LBM)[0], 6.5 / bw * lbm, 1e-5);
    EXPECT_NEAR(c.ConvertToActivityConcentration(stored, 1)[0], 6.5 / bw, 0.1);
    const float suv[1] = {6.5f};
    EXPECT_FLOAT_EQ(c.ConvertFromSUV(suv, 1, BW)[0], 3.0f);
}

TEST(DcmSUVCalculator, MakeTimeChecksItsInput)
{
    EXPECT_EQ(MakeTime(19700101, 0.0), 0);
    EXPECT_EQ(MakeTime(20200102, 123456.0) - MakeTime(20200101, 123456.0), 86400);
    EXPECT_EQ(MakeTime(20200102, 235960.0) - MakeTime(20200102, 235959.0), 1); // 60 seconds is accepted
    // That is 3488 days before 1970 at 86400 s each; dates of birth or old studies must not be cut
    // off at zero.
    EXPECT_EQ(MakeTime(19600614, 0.0), -301363200); // before 1970
    try
    {
        // 126000 reads as 12 hours, 60 minutes and 0 seconds. Minutes stop at 59, unlike the
        // seconds above.
        MakeTime(20200102, 126000.0);
        FAIL() << "60 minutes accepted";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Invalid input time format!");
    }
    EXPECT_THROW(MakeTime(20200102, -1.0), std::invalid_argument);
    EXPECT_THROW(MakeTime(20200102, 240000.0), std::invalid_argument);
    try
    {
        MakeTime(20201301, 0.0);
        FAIL() << "month 13 accepted";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Invalid input Date format!");
    }
    EXPECT_THROW(MakeTime(0, 100000.0), std::invalid_argument);
}

TEST(DcmSUVCalculator, MalformedTimeFailsTheFactorWithoutThrowing)
{
    DcmSUVCalculator c = CompletePet(START);
    c.SetRadionuclideStartDateTime(20200102, 106000.0); // 60 minutes
    const float value = 1000.0f;
    std::vector<float> suv;
    EXPECT_NO_THROW(suv = c.ConvertToSUV(&value, 1, BW));
    // The factor of -1 must not be multiplied into the values. They come out as zero, so a caller
    // has to read the last error to tell this from a true zero.
    EXPECT_EQ(suv[0], 0.0f);
    EXPECT_EQ(c.GetLastError(), "Invalid input time format!");
    EXPECT_EQ(c.GetSUVFactor(BW), -1.0);
}

TEST(DcmSUVCalculator, DecayFactorTooSmallGivesZeros)
{
    DcmSUVCalculator c = CompletePet(START);
    // About 4789 half-lives pass. Two to the power of minus that is far below the smallest double
    // and becomes exactly 0, which would otherwise be a divisor.
    c.SetRadionuclideStartDateTime(20190102, 100000.0); // a year of F-18 half-lives
    const float values[2] = {1000.0f, 2000.0f};
    const std::vector<float> suv = c.ConvertToSUV(values, 2, BW);
    EXPECT_EQ(suv[0], 0.0f);
    EXPECT_EQ(suv[1], 0.0f);
    EXPECT_EQ(c.GetLastError(), "Caclulate Decay Factor less than zero");
}

TEST(DcmSUVCalculator, StartTimeWithoutDateBelongsToTheReferenceDay)
{
    DcmSUVCalculator c = CompletePet(START);
    c.SetRadionuclideStartDateTime(0, 100000.0);
    EXPECT_NEAR(c.GetSUVFactor(BW), 70000.0 / (370000000.0 * std::pow(2.0, -6586.0 / 6586.2)), 1e-15);
    // Injected before midnight, scanned after it.
    c.SetSeriesDateTime(20200103, 3000.0);
    c.SetAcquisitionDateTime(20200103, 3000.0);
    // 23:30 on the reference day would lie 23 hours after the scan at 00:30. The start is moved to
    // the day before, which leaves 3600 s.
    c.SetRadionuclideStartDateTime(0, 233000.0);
    EXPECT_NEAR(c.GetSUVFactor(BW), 70000.0 / (370000000.0 * std::pow(2.0, -3600.0 / 6586.2)), 1e-15);
}

TEST(DcmSUVCalculator, FractionsOfSecondsCount)
{
    DcmSUVCalculator c = CompletePet(START);
    // Series and acquisition get the same fraction, so the reference carries it whichever is
    // taken. From 10:00:00.25 to 11:49:46.75 is 6586.5 s; dropping the fractions would miss the
    // tolerance by far.
    c.SetSeriesDateTime(20200102, 114946.75);
    c.SetAcquisitionDateTime(20200102, 114946.75);
    c.SetRadionuclideStartDateTime(20200102, 100000.25);
    EXPECT_NEAR(c.GetSUVFactor(BW), 70000.0 / (370000000.0 * std::pow(2.0, -6586.5 / 6586.2)), 1e-15);
}

} // namespace
