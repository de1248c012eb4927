/*
 * Converts stored PET pixel values to SUV or Bq/ml and back, using the attributes of one series.
 * Setters fill the members, the two Check methods decide whether a conversion is possible, and the
 * four Convert methods apply the rescale line and then a factor. For BQML and GML data the SUV
 * factor comes from ComputeSUVFactor_i, which combines dose, decay and a body measure; Philips
 * counts use ready-made scale factors instead. The conversions do not repeat the checks, so a
 * caller runs the matching check first.
 */
#include "dicomdata/records/DcmSUVCalculator.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

#include "foundation/DateTimeConversion.h"

namespace VornDicomCommon
{

namespace
{

// Anything below this counts as absent, for quantities, factors and times alike. A time of exactly
// midnight (0.0) therefore reads as not set.
const double kEpsilon = 1e-5;

bool IsDateTimeSet(DicomDate date, DicomTime time)
{
    return date != 0 && time >= kEpsilon;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm), so that the
// result does not depend on the local time zone or daylight saving.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is made to start in March so that the leap day falls at its end; January and
    // February belong to the year before. 1970-01-01 becomes year 1969 with day-of-year 306.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For the latter, era is 4 and doe
    // 135080, so 4 * 146097 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

// An unset date of 0 throws here instead of yielding a count. The fraction of a second is dropped,
// and GetDecayFactor_i adds it back. 19700102 with time 000130 gives 86400 + 90 = 86490.
std::int64_t MakeTime(DicomDate date, DicomTime time)
{
    // A negative or non-finite time has no HHMMSS reading at all.
    if (!std::isfinite(time) || time < 0.0 || time >= 1e7)
        throw std::invalid_argument("Invalid input time format!");
    const TimeFields t = SplitTime(static_cast<std::uint64_t>(time));
    // A seconds value of 60 is let through for a leap second and counts as the start of the next
    // minute.
    if (!(t.seconds <= 60 && t.minutes <= 59 && t.hours <= 23))
        throw std::invalid_argument("Invalid input time format!");
    const DateFields d = SplitDate(date);
    if (d.year < 1900 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)
        throw std::invalid_argument("Invalid input Date format!");
    const std::int64_t days =
        DaysFromCivil(static_cast<std::int64_t>(d.year), static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
    return days * 86400 + static_cast<std::int64_t>(t.hours) * 3600 + static_cast<std::int64_t>(t.minutes) * 60 +
           static_cast<std::int64_t>(t.seconds);
}

DcmSUVCalculator::~DcmSUVCalculator() = default;

bool DcmSUVCalculator::IsPhilipsCounts_i() const
{
    return m_manufacturer == PHILIPS && m_pixelUnits == CNTS;
}

// The units decide what is required: BQML needs the dose, time and patient attributes, GML may
// need none of them, and Philips counts need only their scale factor. A zero slope is refused
// first, since the reverse conversions divide by it.
bool DcmSUVCalculator::CheckSUVType(SUVType type)
{
    if (std::fabs(m_rescaleSlope) < kEpsilon)
    {
        m_lastError = "RescaleSlop not exist";
        return false;
    }
    if (m_pixelUnits == BQML)
        return CheckPrerequisites_i(type);
    if (m_pixelUnits == GML)
    {
        if (type == m_storedSUVType)
            return true;
        // Going from one kind to another removes the stored factor and applies the wanted one, so
        // the attributes of both must be present. Stored BW shown as LBM needs size and sex as
        // well.
        return CheckPrerequisites_i(m_storedSUVType) && CheckPrerequisites_i(type);
    }
    if (!IsPhilipsCounts_i())
    {
        m_lastError = "Qev SUV only support SUVbw,lbm,bsa";
        return false;
    }
    if (type == BW)
    {
        if (m_suvScaleFactor >= kEpsilon)
            return true;
        m_lastError = "PHILIPS CNTS SUVScaleFactor less than zero";
        return false;
    }
    m_lastError = "PHILIPS CNTS only support SUVbw";
    return false;
}

// Decides whether Bq/ml can be had. BQML already is that, GML must be divided by the factor of its
// stored kind and so needs that kind's prerequisites, and Philips counts need the activity scale
// factor.
bool DcmSUVCalculator::CheckPixelUnits()
{
    if (std::fabs(m_rescaleSlope) < kEpsilon)
    {
        m_lastError = "RescaleSlop not exist";
        return false;
    }
    if (m_pixelUnits == BQML)
        return true;
    if (m_pixelUnits == GML)
        return CheckPrerequisites_i(m_storedSUVType);
    if (!IsPhilipsCounts_i())
    {
        m_lastError = "Qev PixelUnits only support BQML,GML";
        return false;
    }
    if (m_activityConcentrationScaleFactor >= kEpsilon)
        return true;
    m_lastError = "PHILIPS CNTS ActivityConcentrationScaleFactor less than zero";
    return false;
}

bool DcmSUVCalculator::CheckPrerequisites_i(SUVType type)
{
    if (std::fabs(m_rescaleSlope) < kEpsilon)
    {
        m_lastError = "RescaleSlop not exist";
        return false;
    }
    if (m_patientWeight < kEpsilon)
    {
        m_lastError = "PatientWeight not exist";
        return false;
    }
    // One complete date-time is enough, series or acquisition, because GetReferenceDateTime falls
    // back to the other. An acquisition time without its date counts as incomplete.
    bool seriesMissing = false;
    bool acquisitionMissing = false;
    if (m_seriesDate == 0)
    {
        m_lastError = "SeriesDate not exist";
        seriesMissing = true;
    }
    if (m_seriesTime < kEpsilon)
    {
        m_lastError = "SeriesTime not exist";
        seriesMissing = true;
    }
    if (m_acquisitionDate == 0)
    {
        m_lastError = "AcqusitionDate not exist";
        acquisitionMissing = true;
    }
    if (m_acquisitionTime < kEpsilon)
    {
        m_lastError = "AcqusitionTime not exist";
        acquisitionMissing = true;
    }
    if (seriesMissing && acquisitionMissing)
    {
        m_lastError = "SeriesDataTime and AcqusitionDataTime all not exist";
        return false;
    }
    if (m_decayCorrection == NONE)
    {
        m_lastError = "DecayCorrection not exist";
        return false;
    }
    if (m_halfLife < kEpsilon)
    {
        m_lastError = "RadionuclideHalfLife not exist";
        return false;
    }
    if (m_totalDose < kEpsilon)
    {
        m_lastError = "RadionuclideTotalDose not exist";
        return false;
    }
    // Only the start time is required; a missing start date is filled in from the reference day
    // when the decay is computed.
    if (m_startTime < kEpsilon)
    {
        m_lastError = "RadionuclideStartTime not exist";
        return false;
    }
    switch (type)
    {
    case BW:
        return true;
    case BSA:
        if (m_patientSize < kEpsilon)
        {
            m_lastError = "PatientSize not exist";
            return false;
        }
        return true;
    case LBM:
        if (m_patientSize < kEpsilon)
        {
            m_lastError = "PatientSize not exist";
            return false;
        }
        if (m_patientSex != M && m_patientSex != F)
        {
            m_lastError = "PatientSex  not exist";
            return false;
        }
        // The formula turns negative for a large weight on a small height: a man of 200 kg and 150
        // cm gives 220 - 227.6. Such a factor would flip the sign of the SUVs.
        if (GetLeanBodyMass_i() < kEpsilon)
        {
            m_lastError = "Lean Body Mass Factor less than zero";
            return false;
        }
        return true;
    default:
        m_lastError = "Qev SUV only support SUVbw,lbm,bsa";
        return false;
    }
}

// Dates are compared before times, so a series of 20230105 at 235900 wins over an acquisition of
// 20230106 at 000100. With neither pair complete, the acquisition fields are handed out as they
// are, unset values included.
void DcmSUVCalculator::GetReferenceDateTime(DicomDate& date, DicomTime& time) const
{
    const bool seriesSet = IsDateTimeSet(m_seriesDate, m_seriesTime);
    const bool acquisitionSet = IsDateTimeSet(m_acquisitionDate, m_acquisitionTime);
    bool useSeries;
    if (!seriesSet)
        useSeries = false;
    else
        useSeries = !acquisitionSet || m_seriesDate < m_acquisitionDate ||
                    (m_seriesDate == m_acquisitionDate && m_seriesTime <= m_acquisitionTime);
    if (useSeries)
    {
        date = m_seriesDate;
        time = m_seriesTime;
    }
    else
    {
        date = m_acquisitionDate;
        time = m_acquisitionTime;
    }
}

// The fraction of the dose left at the reference moment, 2^(-dt / half-life). With ADMIN dt stays
// 0 and the result is 1, so the full dose is used. START with 3600 s elapsed and a half-life of
// 7200 s gives 2^-0.5, about 0.707.
double DcmSUVCalculator::GetDecayFactor_i() const
{
    double dt = 0.0;
    if (m_decayCorrection == START)
    {
        DicomDate referenceDate = 0;
        DicomTime referenceTime = 0.0;
        GetReferenceDateTime(referenceDate, referenceTime);
        DicomDate startDate = m_startDate;
        const DicomTime startTime = m_startTime;
        const bool startDateKnown = startDate != 0;
        // Most PET objects give only the start time: it then belongs to the reference day.
        if (!startDateKnown)
            startDate = referenceDate;
        // With an unknown start date, an injection at 233000 and a reference at 003000 give 1800 -
        // 84600 = -82800; the day added below makes it 3600.
        std::int64_t seconds = MakeTime(referenceDate, referenceTime) - MakeTime(startDate, startTime);
        // An injection before midnight for a scan after it.
        if (!startDateKnown && seconds < 0)
            seconds += 86400;
        // MakeTime cut both fractions, so their difference is added here: 100000.75 against
        // 095959.25 gives 1 + 0.5 = 1.5 s.
        dt = static_cast<double>(seconds) + ((referenceTime - std::floor(referenceTime)) - (startTime - std::floor(startTime)));
    }
    return std::pow(2.0, -dt / m_halfLife);
}

// A man of 70 kg and 175 cm has a ratio of 0.4, so 77 - 128 * 0.16 = 56.52 kg; a woman gets 74.9 -
// 148 * 0.16 = 51.22 kg. Without size or sex the result is 0, meaning not computable.
double DcmSUVCalculator::GetLeanBodyMass_i() const
{
    const double w = m_patientWeight;
    const double h = m_patientSize;
    if (h < kEpsilon)
        return 0.0;
    // James (1976), weight in kg and height in cm.
    const double ratio = w / h;
    if (m_patientSex == M)
        return 1.10 * w - 128.0 * ratio * ratio;
    if (m_patientSex == F)
        return 1.07 * w - 148.0 * ratio * ratio;
    return 0.0;
}

double DcmSUVCalculator::ComputeSUVFactor_i(SUVType type)
{
    double d = 0.0;
    try
    {
        d = GetDecayFactor_i();
    }
    catch (const std::invalid_argument& e)
    {
        // A malformed date or time in a dataset must not end the process: the factor just fails.
        m_lastError = e.what();
        return -1.0;
    }
    // The negated comparison refuses NaN too. Decay beyond about 16.6 half-lives also fails, as
    // 2^-x is then below 1e-5.
    if (!(d >= kEpsilon) || !std::isfinite(d))
    {
        m_lastError = "Caclulate Decay Factor less than zero";
        return -1.0;
    }
    const double dose = d * m_totalDose;
    switch (type)
    {
    // Du Bois's formula with the constant for cm2 (71.84, against 0.007184 for m2), weight in kg
    // and height in cm.
    case BSA:
        return 71.84 * std::pow(m_patientWeight, 0.425) * std::pow(m_patientSize, 0.725) / dose;
    // Kilograms become grams, taking 1 ml of tissue as 1 g. 70 kg with 350 MBq left gives 70000 /
    // 3.5e8 = 0.0002, so 5000 Bq/ml reads as SUV 1.
    case BW:
        return m_patientWeight * 1000.0 / dose;
    case LBM:
        return GetLeanBodyMass_i() * 1000.0 / dose;
    default:
        m_lastError = "SUVType is invalid";
        return -1.0;
    }
}

double DcmSUVCalculator::GetSUVFactor(SUVType type)
{
    return ComputeSUVFactor_i(type);
}

std::vector<float> DcmSUVCalculator::ConvertToSUV(const float* values, std::size_t count, SUVType type)
{
    std::vector<float> out(count, 0.0f);
    if (!values)
        return out;
    const double s = m_rescaleSlope;
    const double i = m_rescaleIntercept;
    // `type` is not looked at here: the scale factor gives body-weight SUV, and CheckSUVType
    // admits only BW for counts.
    if (IsPhilipsCounts_i())
    {
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] * s + i) * m_suvScaleFactor);
    }
    else if (m_pixelUnits == GML)
    {
        if (type == m_storedSUVType)
        {
            for (std::size_t k = 0; k < count; ++k)
                out[k] = static_cast<float>(values[k] * s + i);
        }
        else
        {
            // The stored values already contain this factor; dividing by it brings them back to
            // Bq/ml before the wanted one is applied. Dose and decay are the same in both and
            // cancel out: BW 2 for a man of 70 kg with 56.52 kg lean mass becomes LBM 2 / 70 *
            // 56.52, about 1.61.
            const double e = ComputeSUVFactor_i(m_storedSUVType);
            if (e < kEpsilon)
                return out;
            const double f = ComputeSUVFactor_i(type);
            for (std::size_t k = 0; k < count; ++k)
                out[k] = static_cast<float>((values[k] * s + i) / e * f);
        }
    }
    else
    {
        const double f = ComputeSUVFactor_i(type);
        if (f < kEpsilon)
            return out;
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] * s + i) * f);
    }
    return out;
}

// Undoes ConvertToSUV in reverse order: factor, then intercept, then slope. The two must change
// together, or a value sent through both no longer comes back. Results are not rounded to whole
// stored values.
std::vector<float> DcmSUVCalculator::ConvertFromSUV(const float* values, std::size_t count, SUVType type)
{
    std::vector<float> out(count, 0.0f);
    if (!values)
        return out;
    const double s = m_rescaleSlope;
    const double i = m_rescaleIntercept;
    if (IsPhilipsCounts_i())
    {
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] / m_suvScaleFactor - i) / s);
    }
    else if (m_pixelUnits == GML)
    {
        if (type == m_storedSUVType)
        {
            for (std::size_t k = 0; k < count; ++k)
                out[k] = static_cast<float>((values[k] - i) / s);
        }
        else
        {
            const double f = ComputeSUVFactor_i(type);
            if (f < kEpsilon)
                return out;
            const double stored = ComputeSUVFactor_i(m_storedSUVType);
            for (std::size_t k = 0; k < count; ++k)
                out[k] = static_cast<float>((values[k] / f * stored - i) / s);
        }
    }
    else
    {
        const double f = ComputeSUVFactor_i(type);
        if (f < kEpsilon)
            return out;
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] / f - i) / s);
    }
    return out;
}

// BQML needs only the rescale line, so no dose, weight or date is used there: with slope 2 and
// intercept 10, a stored 100 becomes 210 Bq/ml.
std::vector<float> DcmSUVCalculator::ConvertToActivityConcentration(const float* values, std::size_t count)
{
    std::vector<float> out(count, 0.0f);
    if (!values)
        return out;
    const double s = m_rescaleSlope;
    const double i = m_rescaleIntercept;
    if (IsPhilipsCounts_i())
    {
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] * s + i) * m_activityConcentrationScaleFactor);
    }
    else if (m_pixelUnits == GML)
    {
        const double x = ComputeSUVFactor_i(m_storedSUVType);
        if (x < kEpsilon)
            return out;
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] * s + i) / x);
    }
    else
    {
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>(values[k] * s + i);
    }
    return out;
}

std::vector<float> DcmSUVCalculator::ConvertFromActivityConcentration(const float* values, std::size_t count)
{
    std::vector<float> out(count, 0.0f);
    if (!values)
        return out;
    const double s = m_rescaleSlope;
    const double i = m_rescaleIntercept;
    if (IsPhilipsCounts_i())
    {
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] / m_activityConcentrationScaleFactor - i) / s);
    }
    else if (m_pixelUnits == GML)
    {
        const double x = ComputeSUVFactor_i(m_storedSUVType);
        if (x < kEpsilon)
            return out;
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] * x - i) / s);
    }
    else
    {
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<float>((values[k] - i) / s);
    }
    return out;
}

void DcmSUVCalculator::SetPatientWeight(double kg) { m_patientWeight = kg; }

void DcmSUVCalculator::SetSeriesDateTime(DicomDate date, DicomTime time)
{
    m_seriesDate = date;
    m_seriesTime = time;
}

// A dose of 370 is stored as 370000000, while 3.7e8 stays as it is. 0 stays 0 and still counts as
// missing.
void DcmSUVCalculator::SetRadionuclideTotalDose(double dose)
{
    m_totalDose = dose < 10000.0 ? dose * 1000000.0 : dose;
}

void DcmSUVCalculator::SetRadionuclideHalfLife(double seconds) { m_halfLife = seconds; }
void DcmSUVCalculator::SetPixelUnits(PixelUnits units) { m_pixelUnits = units; }

// Intercept comes first, here and in the getter; both are doubles, so a swap compiles silently.
void DcmSUVCalculator::SetRescaleInterceptSlope(double intercept, double slope)
{
    m_rescaleIntercept = intercept;
    m_rescaleSlope = slope;
}

void DcmSUVCalculator::SetManufacturer(ManufacturerCode manufacturer) { m_manufacturer = manufacturer; }
void DcmSUVCalculator::SetActivityConcentrationScaleFactor(double factor) { m_activityConcentrationScaleFactor = factor; }
void DcmSUVCalculator::SetSUVScaleFactor(double factor) { m_suvScaleFactor = factor; }
void DcmSUVCalculator::SetDecayCorrection(DecayCorrection correction) { m_decayCorrection = correction; }

void DcmSUVCalculator::SetAcquisitionDateTime(DicomDate date, DicomTime time)
{
    m_acquisitionDate = date;
    m_acquisitionTime = time;
}

void DcmSUVCalculator::SetRadionuclideStartDateTime(DicomDate date, DicomTime time)
{
    m_startDate = date;
    m_startTime = time;
}

double DcmSUVCalculator::GetRadionuclideHalfLife() const { return m_halfLife; }
double DcmSUVCalculator::GetRadionuclideTotalDose() const { return m_totalDose; }

void DcmSUVCalculator::GetSeriesDateTime(DicomDate& date, DicomTime& time) const
{
    date = m_seriesDate;
    time = m_seriesTime;
}

double DcmSUVCalculator::GetPatientWeight() const { return m_patientWeight; }

void DcmSUVCalculator::GetRadionuclideStartDateTime(DicomDate& date, DicomTime& time) const
{
    date = m_startDate;
    time = m_startTime;
}

void DcmSUVCalculator::GetAcquisitionDateTime(DicomDate& date, DicomTime& time) const
{
    date = m_acquisitionDate;
    time = m_acquisitionTime;
}

DecayCorrection DcmSUVCalculator::GetDecayCorrection() const { return m_decayCorrection; }
double DcmSUVCalculator::GetSUVScaleFactor() const { return m_suvScaleFactor; }
double DcmSUVCalculator::GetActivityConcentrationScaleFactor() const { return m_activityConcentrationScaleFactor; }
ManufacturerCode DcmSUVCalculator::GetManufacturer() const { return m_manufacturer; }

void DcmSUVCalculator::GetRescaleInterceptSlope(double& intercept, double& slope) const
{
    intercept = m_rescaleIntercept;
    slope = m_rescaleSlope;
}

PixelUnits DcmSUVCalculator::GetPixelUnits() const { return m_pixelUnits; }
void DcmSUVCalculator::SetPatientSize(double cm) { m_patientSize = cm; }
double DcmSUVCalculator::GetPatientSize() const { return m_patientSize; }
void DcmSUVCalculator::SetPatientSex(PatientSexCode sex) { m_patientSex = sex; }
PatientSexCode DcmSUVCalculator::GetPatientSex() const { return m_patientSex; }
void DcmSUVCalculator::SetSUVType(SUVType type) { m_storedSUVType = type; }
SUVType DcmSUVCalculator::GetSUVType() const { return m_storedSUVType; }
// No method of the class clears this text, and a check that succeeds may still have written to it.
// It has a meaning only right after a false check or a factor of -1.
std::string DcmSUVCalculator::GetLastError() const { return m_lastError; }

} // namespace VornDicomCommon
