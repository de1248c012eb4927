#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VornDicomCommon
{

enum SUVType : std::int32_t
{
    BSA = 0, ///< body surface area
    BW = 1,  ///< body weight
    LBM = 2  ///< lean body mass
};

enum DecayCorrection : std::int32_t
{
    NONE = 0,
    START = 1,
    ADMIN = 2
};

enum PatientSexCode : std::int32_t
{
    M = 0,
    F = 1,
    SexNotGiven = 2
};

enum ManufacturerCode : std::int32_t
{
    Qev = 0,
    SIEMENS = 1,
    PHILIPS = 2,
    GE = 3,
    UNDEFINED = 4
};

enum PixelUnits : std::int32_t
{
    CNTS = 0,
    NONEUNIT = 1,
    CM2 = 2,
    PCNT = 3,
    CPS = 4,
    BQML = 5,
    MGMINML = 6,
    UMOLMINML = 7,
    MLMING = 8,
    MLG = 9,
    CM1 = 10,
    UMOLML = 11,
    PROPCNTS = 12,
    PROPCPS = 13,
    MLMINML = 14,
    MLML = 15,
    GML = 16,
    STDDEV = 17
};

/// DICOM date YYYYMMDD (0 = not set).
using DicomDate = std::uint64_t;
/// DICOM time HHMMSS.fraction (below 1e-5 = not set).
using DicomTime = double;

/// Seconds of the calendar for a DICOM date and time, independent of the local time zone.
/// Throws std::invalid_argument "Invalid input time format!" / "Invalid input Date format!".
std::int64_t MakeTime(DicomDate date, DicomTime time);

/// SUV core: the PET attributes of one series, the checks (with a last-error text), the decay and
/// SUV factors and the array conversions. Knows nothing of DICOM files. One instance per series,
/// UI thread only (the checks write the last error).
class DcmSUVCalculator
{
public:
    DcmSUVCalculator() = default;
    virtual ~DcmSUVCalculator();

    virtual bool CheckSUVType(SUVType type);
    virtual bool CheckPixelUnits();
    /// Factor that turns Bq/ml into SUV of `type`; -1 with the last error set on failure.
    virtual double GetSUVFactor(SUVType type);
    /// Each conversion returns `count` values computed from `values` (zeros where the factor fails).
    /// Callers check the prerequisites first; the conversions do not.
    virtual std::vector<float> ConvertToSUV(const float* values, std::size_t count, SUVType type);
    virtual std::vector<float> ConvertFromSUV(const float* values, std::size_t count, SUVType type);
    virtual std::vector<float> ConvertToActivityConcentration(const float* values, std::size_t count);
    virtual std::vector<float> ConvertFromActivityConcentration(const float* values, std::size_t count);

    virtual void SetPatientWeight(double kg);
    virtual void SetSeriesDateTime(DicomDate date, DicomTime time);
    /// Below 10000 the dose is taken as MBq and stored in Bq.
    virtual void SetRadionuclideTotalDose(double dose);
    virtual void SetRadionuclideHalfLife(double seconds);
    virtual void SetPixelUnits(PixelUnits units);
    virtual void SetRescaleInterceptSlope(double intercept, double slope);
    virtual void SetManufacturer(ManufacturerCode manufacturer);
    virtual void SetActivityConcentrationScaleFactor(double factor);
    virtual void SetSUVScaleFactor(double factor);
    virtual void SetDecayCorrection(DecayCorrection correction);
    virtual void SetAcquisitionDateTime(DicomDate date, DicomTime time);
    virtual void SetRadionuclideStartDateTime(DicomDate date, DicomTime time);
    virtual double GetRadionuclideHalfLife() const;
    virtual double GetRadionuclideTotalDose() const;
    virtual void GetSeriesDateTime(DicomDate& date, DicomTime& time) const;
    virtual double GetPatientWeight() const;
    virtual void GetRadionuclideStartDateTime(DicomDate& date, DicomTime& time) const;
    /// The decay reference: the earlier of the set series and acquisition date-times, ties to the series.
    virtual void GetReferenceDateTime(DicomDate& date, DicomTime& time) const;
    virtual void GetAcquisitionDateTime(DicomDate& date, DicomTime& time) const;
    virtual DecayCorrection GetDecayCorrection() const;
    virtual double GetSUVScaleFactor() const;
    virtual double GetActivityConcentrationScaleFactor() const;
    virtual ManufacturerCode GetManufacturer() const;
    virtual void GetRescaleInterceptSlope(double& intercept, double& slope) const;
    virtual PixelUnits GetPixelUnits() const;
    virtual void SetPatientSize(double cm);
    virtual double GetPatientSize() const;
    virtual void SetPatientSex(PatientSexCode sex);
    virtual PatientSexCode GetPatientSex() const;
    /// The kind of SUV the values are stored in (units GML).
    virtual void SetSUVType(SUVType type);
    virtual SUVType GetSUVType() const;
    virtual std::string GetLastError() const;

private:
    bool CheckPrerequisites_i(SUVType type);
    double ComputeSUVFactor_i(SUVType type);
    double GetDecayFactor_i() const;
    double GetLeanBodyMass_i() const;
    bool IsPhilipsCounts_i() const;

    double m_patientWeight = 0.0;
    DicomDate m_seriesDate = 0;
    DicomTime m_seriesTime = -1.0;
    DicomDate m_acquisitionDate = 0;
    DicomTime m_acquisitionTime = -1.0;
    DicomDate m_startDate = 0;
    DicomTime m_startTime = -1.0;
    double m_totalDose = 0.0;
    double m_halfLife = 0.0;
    double m_rescaleSlope = 0.0;
    double m_rescaleIntercept = 0.0;
    DecayCorrection m_decayCorrection = NONE;
    double m_patientSize = 0.0;
    PatientSexCode m_patientSex = SexNotGiven;
    PixelUnits m_pixelUnits = NONEUNIT;
    SUVType m_storedSUVType = BW;
    double m_activityConcentrationScaleFactor = 0.0;
    double m_suvScaleFactor = 0.0;
    ManufacturerCode m_manufacturer = UNDEFINED;
    std::string m_lastError;
};

} // namespace VornDicomCommon
