/*
 * Reads the PET attributes of a DICOM dataset into an SUV calculator and converts pixel values
 * between their stored form and a display unit. The constructor does the reading once, through
 * ReadDataset_i, and then picks the first display type whose prerequisites hold: body-weight SUV,
 * Bq/ml, or else a plain unit. Top-level lookups go through an element index when one is supplied
 * and through DCMTK's search otherwise. SUV and Bq/ml conversions are handed to the calculator;
 * the plain-unit case is computed here from the rescale line and the stored value range.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/DicomSUVCalculator.h"

#include "dicomdata/records/ElementIndex.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "foundation/DateTimeConversion.h"

namespace QevDatapackage
{

using namespace VornDicomCommon;

namespace
{

// Enhanced PET Image Storage. Such objects can keep slope and units in nested functional groups,
// so a match turns on the fallback searches in ReadDataset_i.
const char* const kEnhancedPetSopClass = "1.2.840.10008.5.1.4.1.1.130";

// Built on first use and shared afterwards, like the tables below. A text with no entry, such as
// O, leaves the calculator at SexNotGiven, which the lean-body-mass check refuses.
const std::map<std::string, PatientSexCode>& SexTable()
{
    static const std::map<std::string, PatientSexCode> table = {{"M", M}, {"F", F}};
    return table;
}

const std::map<std::string, DecayCorrection>& DecayCorrectionTable()
{
    static const std::map<std::string, DecayCorrection> table = {{"NONE", NONE}, {"START", START}, {"ADMIN", ADMIN}};
    return table;
}

const std::map<std::string, PixelUnits>& PixelUnitsTable()
{
    static const std::map<std::string, PixelUnits> table = {
        {"CNTS", CNTS},       {"NONEUNIT", NONEUNIT}, {"CM2", CM2},           {"PCNT", PCNT},
        {"CPS", CPS},         {"BQML", BQML},         {"MGMINML", MGMINML},   {"UMOLMINML", UMOLMINML},
        {"MLMING", MLMING},   {"MLG", MLG},           {"CM1", CM1},           {"UMOLML", UMOLML},
        {"PROPCNTS", PROPCNTS}, {"PROPCPS", PROPCPS}, {"MLMINML", MLMINML},   {"MLML", MLML},
        {"GML", GML},         {"STDDEV", STDDEV}};
    return table;
}

const std::map<std::string, ManufacturerCode>& ManufacturerTable()
{
    static const std::map<std::string, ManufacturerCode> table = {
        {"SIEMENS", SIEMENS}, {"PHILIPS", PHILIPS}, {"GE", GE}, {"Qev", Qev}, {"UNDEFINED", UNDEFINED}};
    return table;
}

const std::map<std::string, SUVType>& SUVTypeTable()
{
    static const std::map<std::string, SUVType> table = {{"BW", BW}, {"LBM", LBM}, {"BSA", BSA}};
    return table;
}

// Enhanced objects name their unit by a code instead of the Units text, so this step comes before
// PixelUnitsTable: Bq/ml becomes BQML, which then finds its enum value.
const std::map<std::string, std::string>& UnitCodeTable()
{
    static const std::map<std::string, std::string> table = {
        {"Bq/ml", "BQML"},         {"{counts}", "CNTS"},        {"{counts}/s", "CPS"},
        {"{propcounts}", "PROPCNTS"}, {"{propcounts}/s", "PROPCPS"}, {"cm2", "CM2"},
        {"cm2/ml", "CM2ML"},       {"%", "PCNT"},               {"mg/min/ml", "MGMINML"},
        {"umol/min/ml", "UMOLMINML"}, {"ml/min/g", "MLMING"},   {"ml/g", "MLG"},
        {"/cm", "1CM"},            {"umol/ml", "UMOLML"}};
    return table;
}

// An exact, case-sensitive match. On a miss `out` keeps its value: a preset default survives, and
// an enum the caller left uninitialised may be read only after true.
template <typename T>
bool Lookup(const std::map<std::string, T>& table, const std::string& key, T& out)
{
    auto it = table.find(key);
    if (it == table.end())
        return false;
    out = it->second;
    return true;
}

// Reads the first value of the element and writes `out` only on success. `searchIntoSub` also
// looks inside nested sequences.
bool GetText(DcmItem& item, const DcmTagKey& tag, std::string& out, bool searchIntoSub = false)
{
    OFString value;
    if (item.findAndGetOFString(tag, value, 0, searchIntoSub).bad())
        return false;
    out.assign(value.c_str(), value.length());
    return true;
}

// Leading decimal number as the C library reads it; a non-finite reading counts as 0.
double ToNumber(const std::string& text)
{
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

std::uint64_t ToDate(const std::string& text)
{
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

// True means that the element was found, not that it held a number: other text comes out as 0.
bool GetNumber(DcmItem& item, const DcmTagKey& tag, double& out, bool searchIntoSub = false)
{
    std::string text;
    if (!GetText(item, tag, text, searchIntoSub))
        return false;
    out = ToNumber(text);
    return true;
}

// Takes the first item only, so for per-frame groups the first frame speaks for the whole series.
DcmItem* FunctionalGroupItem(DcmItem& dataset, const DcmTagKey& sequence)
{
    DcmItem* item = nullptr;
    if (dataset.findAndGetSequenceItem(sequence, item, 0).bad())
        return nullptr;
    return item;
}

// The dataset's top level, found in its record's index when there is one: the toolkit's search
// compares every element from the first.
struct TopLevel
{
    // Neither member is owned; dataset and index have to outlive this struct, which ReadDataset_i
    // keeps on its stack for one call.
    DcmItem& dataset;
    const ElementIndex* index;
};

// The index serves the top level only, so a search into nested items goes to the toolkit even when
// there is an index.
bool GetText(const TopLevel& top, const DcmTagKey& tag, std::string& out, bool searchIntoSub = false)
{
    if (!top.index || searchIntoSub)
        return GetText(top.dataset, tag, out, searchIntoSub);
    std::string value;
    if (!top.index->GetOFString(tag, value))
        return false;
    out = std::move(value);
    return true;
}

bool GetNumber(const TopLevel& top, const DcmTagKey& tag, double& out, bool searchIntoSub = false)
{
    std::string text;
    if (!GetText(top, tag, text, searchIntoSub))
        return false;
    out = ToNumber(text);
    return true;
}

// An empty sequence gives null, the same answer as an absent one.
DcmItem* FunctionalGroupItem(const TopLevel& top, const DcmTagKey& sequence)
{
    if (!top.index)
        return FunctionalGroupItem(top.dataset, sequence);
    DcmSequenceOfItems* items = top.index->FindSequence(sequence);
    return items && items->card() > 0 ? items->getItem(0) : nullptr;
}

} // namespace

// The checks look at what ReadDataset_i stored, so it has to run first. With a null dataset
// nothing is stored, the slope keeps its default of 0, both checks fail and the display type ends
// as SUVDisplayUnit.
DicomSUVCalculator::DicomSUVCalculator(const std::shared_ptr<DcmDataset>& dataset,
                                       const std::shared_ptr<const ElementIndex>& topLevel)
    : core(std::make_shared<DcmSUVCalculator>())
{
    ReadDataset_i(dataset, topLevel.get());
    if (core->CheckSUVType(BW))
        displayType = SUVDisplayBW;
    else if (core->CheckPixelUnits())
        displayType = SUVDisplayBQML;
    else
        displayType = SUVDisplayUnit;
}

DicomSUVCalculator::~DicomSUVCalculator() = default;

void DicomSUVCalculator::ReadDataset_i(const std::shared_ptr<DcmDataset>& datasetPtr, const ElementIndex* topLevel)
{
    if (!datasetPtr)
        return;
    const TopLevel dataset{*datasetPtr, topLevel};
    std::string text;
    double number = 0.0;

    const bool enhanced = GetText(dataset, DCM_SOPClassUID, text) && text == kEnhancedPetSopClass;

    // DICOM gives the height in metres, the calculator wants centimetres: 1.75 becomes 175.
    if (GetNumber(dataset, DCM_PatientSize, number))
        core->SetPatientSize(number * 100.0);
    PatientSexCode sex;
    if (GetText(dataset, DCM_PatientSex, text) && Lookup(SexTable(), text, sex))
        core->SetPatientSex(sex);
    if (GetNumber(dataset, DCM_PatientWeight, number))
        core->SetPatientWeight(number);

    // The calculator's own default slope of 0 would fail both checks. An image without rescale
    // attributes thus counts as having slope 1 and intercept 0.
    core->SetRescaleInterceptSlope(0.0, 1.0);
    double slope = 0.0;
    double intercept = 0.0;
    // Slope and intercept are taken only as a pair; one alone leaves the default in place.
    if (GetNumber(dataset, DCM_RescaleSlope, slope, enhanced) &&
        GetNumber(dataset, DCM_RescaleIntercept, intercept, enhanced))
    {
        core->SetRescaleInterceptSlope(intercept, slope);
    }
    else if (enhanced)
    {
        // Shared groups apply to all frames and are asked first. The first group with a
        // transformation item ends the search, even if its numbers cannot be read.
        for (const DcmTagKey& groups : {DCM_SharedFunctionalGroupsSequence, DCM_PerFrameFunctionalGroupsSequence})
        {
            DcmItem* groupItem = FunctionalGroupItem(dataset, groups);
            if (!groupItem)
                continue;
            DcmItem* transform = nullptr;
            if (groupItem->findAndGetSequenceItem(DCM_PixelValueTransformationSequence, transform, 0).bad() || !transform)
                continue;
            if (GetNumber(*transform, DCM_RescaleSlope, slope, true) &&
                GetNumber(*transform, DCM_RescaleIntercept, intercept, true))
                core->SetRescaleInterceptSlope(intercept, slope);
            break;
        }
    }

    std::string dateText;
    std::string timeText;
    if (GetText(dataset, DCM_SeriesDate, dateText) && GetText(dataset, DCM_SeriesTime, timeText))
        core->SetSeriesDateTime(ToDate(dateText), ToNumber(timeText));
    if (GetText(dataset, DCM_AcquisitionDate, dateText) && GetText(dataset, DCM_AcquisitionTime, timeText))
    {
        core->SetAcquisitionDateTime(ToDate(dateText), ToNumber(timeText));
    }
    else if (GetNumber(dataset, DCM_AcquisitionDateTime, number))
    {
        // Left at 0 (not set) when the number is no date-time.
        DicomDate date = 0;
        DicomTime time = 0.0;
        // The number reads as YYYYMMDDHHMMSS with a fraction, for example 20230105093000. A double
        // holds the 14 whole digits exactly, but only about two decimals of the seconds.
        SplitDateTime(number, date, time);
        core->SetAcquisitionDateTime(date, time);
    }

    ManufacturerCode manufacturer;
    if (GetText(dataset, DCM_Manufacturer, text) && Lookup(ManufacturerTable(), text, manufacturer))
        core->SetManufacturer(manufacturer);

    PixelUnits units;
    // A Units text that is present but unknown leaves NONEUNIT, and the functional groups are not
    // consulted.
    if (GetText(dataset, DCM_Units, text))
    {
        if (Lookup(PixelUnitsTable(), text, units))
            core->SetPixelUnits(units);
    }
    else if (enhanced)
    {
        for (const DcmTagKey& groups : {DCM_SharedFunctionalGroupsSequence, DCM_PerFrameFunctionalGroupsSequence})
        {
            DcmItem* groupItem = FunctionalGroupItem(dataset, groups);
            if (!groupItem)
                continue;
            DcmItem* mapping = nullptr;
            if (groupItem->findAndGetSequenceItem(DCM_RealWorldValueMappingSequence, mapping, 0).bad() || !mapping)
                continue;
            DcmItem* unitItem = nullptr;
            std::string code;
            if (mapping->findAndGetSequenceItem(DCM_MeasurementUnitsCodeSequence, unitItem, 0).good() && unitItem &&
                GetText(*unitItem, DCM_CodeValue, code))
            {
                // Preset to the code itself, so that a code that already is a Units word, such as
                // BQML, still finds its enum value when the table has no entry for it.
                std::string unitText = code;
                Lookup(UnitCodeTable(), code, unitText);
                if (Lookup(PixelUnitsTable(), unitText, units))
                    core->SetPixelUnits(units);
            }
            break;
        }
    }

    SUVType suvType;
    // Without the attribute the calculator stays at BW, the kind DICOM assumes for GML values when
    // SUV Type is absent.
    if (GetText(dataset, DCM_SUVType, text) && Lookup(SUVTypeTable(), text, suvType))
        core->SetSUVType(suvType);

    // Philips keeps its scale factors in private group 7053. The creator normally is the text
    // "Philips PET Private Group"; some writers nest the factors in an item under that tag.
    const DcmTagKey creatorTag(0x7053, 0x0010);
    // The conversions use these factors only when the units are CNTS and the manufacturer is
    // PHILIPS; for other series, reading them does not change a result.
    const DcmTagKey suvScaleTag(0x7053, 0x1000);
    const DcmTagKey activityScaleTag(0x7053, 0x1009);
    DcmItem* vendorItem = nullptr;
    // An item under the creator tag is tried first. Only when there is none is the tag read as
    // text, which must then contain Philips, since a private group number is not reserved for one
    // maker.
    const bool hasVendorItem = (vendorItem = FunctionalGroupItem(dataset, creatorTag)) != nullptr;
    std::string creator;
    const bool philipsCreator = !hasVendorItem && GetText(dataset, creatorTag, creator) &&
                                creator.find("Philips") != std::string::npos;
    if (hasVendorItem || philipsCreator)
    {
        // A top-level element wins over the nested one; vendorItem is null when only the creator
        // text was found.
        if (GetNumber(dataset, suvScaleTag, number) || (vendorItem && GetNumber(*vendorItem, suvScaleTag, number)))
            core->SetSUVScaleFactor(number);
        if (GetNumber(dataset, activityScaleTag, number) ||
            (vendorItem && GetNumber(*vendorItem, activityScaleTag, number)))
            core->SetActivityConcentrationScaleFactor(number);
    }

    // Declared outside the block below because the enhanced decay branch compares against these
    // texts later.
    std::string startTimeText;
    std::string startDateTimeText;
    DcmItem* radiopharmaceutical = nullptr;
    if ((radiopharmaceutical = FunctionalGroupItem(dataset, DCM_RadiopharmaceuticalInformationSequence)) != nullptr)
    {
        if (GetNumber(*radiopharmaceutical, DCM_RadionuclideHalfLife, number))
            core->SetRadionuclideHalfLife(number);
        if (GetNumber(*radiopharmaceutical, DCM_RadionuclideTotalDose, number))
            core->SetRadionuclideTotalDose(number);
        DicomDate startDate = 0;
        DicomTime startTime = 0.0;
        // The separate start time takes precedence over the time in the start date-time. The date
        // can come only from the date-time; without it startDate stays 0 and the decay formula
        // uses the reference day.
        const bool hasStartTime = GetText(*radiopharmaceutical, DCM_RadiopharmaceuticalStartTime, startTimeText);
        if (hasStartTime)
            startTime = ToNumber(startTimeText);
        if (GetText(*radiopharmaceutical, DCM_RadiopharmaceuticalStartDateTime, startDateTimeText))
        {
            DicomTime timeOfDateTime = 0.0;
            SplitDateTime(ToNumber(startDateTimeText), startDate, timeOfDateTime);
            if (!hasStartTime)
                startTime = timeOfDateTime;
        }
        // When this is skipped, the start time keeps its default of -1 and CheckPrerequisites_i
        // reports it as missing.
        if (startTime > 0.0)
            core->SetRadionuclideStartDateTime(startDate, startTime);
    }

    DecayCorrection decay;
    if (GetText(dataset, DCM_DecayCorrection, text))
    {
        if (Lookup(DecayCorrectionTable(), text, decay))
            core->SetDecayCorrection(decay);
    }
    else if (enhanced && GetText(dataset, DCM_DecayCorrected, text))
    {
        // NONE holds unless the object says YES and also gives the moment of correction. NONE in
        // turn makes the dose-based SUV prerequisites fail.
        decay = NONE;
        std::string correctionDateTime;
        if (text == "YES" && GetText(dataset, DCM_DecayCorrectionDateTime, correctionDateTime))
        {
            if (!startDateTimeText.empty())
                decay = (correctionDateTime == startDateTimeText ||
                         ToNumber(correctionDateTime) == ToNumber(startDateTimeText))
                            ? START
                            : ADMIN;
            else
            {
                // Compare the time of day as numbers, so 100000 and 100000.000 are the same time.
                const std::string timePart = correctionDateTime.size() > 8 ? correctionDateTime.substr(8) : std::string();
                // The first eight characters are YYYYMMDD, so 20230105100000 leaves 100000. A
                // shorter text has no time part and cannot match.
                decay = (!timePart.empty() && !startTimeText.empty() &&
                         std::fabs(ToNumber(timePart) - ToNumber(startTimeText)) < 1e-6)
                            ? START
                            : ADMIN;
            }
        }
        core->SetDecayCorrection(decay);
    }
}

// For SUVDisplayUnit only ml/g and ml/min/g get a label of their own; the rest reads %, be it a
// stored percentage or a share of the value range. The labels have to agree with IsRescaledUnit.
std::string DicomSUVCalculator::GetUnitText() const
{
    switch (displayType)
    {
    case SUVDisplayBW:
        return "SUV bw";
    case SUVDisplayBSA:
        return "SUV bsa";
    case SUVDisplayLBM:
        return "SUV lbm";
    case SUVDisplayBQML:
        return "Bq/ml";
    case SUVDisplayUnit:
        switch (core->GetPixelUnits())
        {
        case MLG:
            return "ml/g";
        case MLMING:
            return "ml/min/g";
        default:
            return "%";
        }
    default:
        return std::string();
    }
}

// Maps the stored minimum and maximum to rescaled units: 0 to 4000 with slope 0.5 and intercept 0
// gives 0 to 2000. A negative slope swaps their order.
void DicomSUVCalculator::RescaledRange(double& low, double& high) const
{
    double intercept = 0.0;
    double slope = 1.0;
    core->GetRescaleInterceptSlope(intercept, slope);
    low = minValue * slope + intercept;
    high = maxValue * slope + intercept;
}

// In these units the rescaled value is shown as it is; in others it becomes a percentage of the
// range. Both conversion directions ask here, which keeps them inverse to each other.
bool DicomSUVCalculator::IsRescaledUnit() const
{
    const PixelUnits units = core->GetPixelUnits();
    return units == PCNT || units == MLMING || units == MLG;
}

// For SUV and Bq/ml the caller asks IsDisplayTypeAvailable first, because the calculator's
// conversions do not check. `values` holds stored pixel values, before rescaling.
std::vector<float> DicomSUVCalculator::ConvertToDisplayValuesAs(SUVDisplayType type, const float* values,
                                                                std::size_t count) const
{
    switch (type)
    {
    case SUVDisplayBW:
        return core->ConvertToSUV(values, count, BW);
    case SUVDisplayBSA:
        return core->ConvertToSUV(values, count, BSA);
    case SUVDisplayLBM:
        return core->ConvertToSUV(values, count, LBM);
    case SUVDisplayBQML:
        return core->ConvertToActivityConcentration(values, count);
    case SUVDisplayUnit:
    {
        std::vector<float> out(count, 0.0f);
        if (!values)
            return out;
        double intercept = 0.0;
        double slope = 1.0;
        core->GetRescaleInterceptSlope(intercept, slope);
        if (IsRescaledUnit())
        {
            for (std::size_t k = 0; k < count; ++k)
                out[k] = static_cast<float>(values[k] * slope + intercept);
        }
        else
        {
            // With a rescaled range of 0 to 2000 and slope 0.5, a stored 1000 is rescaled to 500
            // and shown as 25 percent.
            double low = 0.0;
            double high = 0.0;
            RescaledRange(low, high);
            // An empty or reversed range leaves the zeros in place, so the division never meets a
            // width of 0.
            if (high > low)
                for (std::size_t k = 0; k < count; ++k)
                    out[k] = static_cast<float>((values[k] * slope + intercept - low) * 100.0 / (high - low));
        }
        return out;
    }
    default:
        return std::vector<float>(count, 0.0f);
    }
}

std::vector<float> DicomSUVCalculator::ConvertToDisplayValues(const float* values, std::size_t count) const
{
    return ConvertToDisplayValuesAs(displayType, values, count);
}

// Reverse of ConvertToDisplayValuesAs for exactly two numbers: `pair` points at two floats or is
// null, which gives two zeros.
std::vector<float> DicomSUVCalculator::ConvertToStoredValuesAs(SUVDisplayType type, const float* pair) const
{
    switch (type)
    {
    case SUVDisplayBW:
        return core->ConvertFromSUV(pair, 2, BW);
    case SUVDisplayBSA:
        return core->ConvertFromSUV(pair, 2, BSA);
    case SUVDisplayLBM:
        return core->ConvertFromSUV(pair, 2, LBM);
    case SUVDisplayBQML:
        return core->ConvertFromActivityConcentration(pair, 2);
    case SUVDisplayUnit:
    {
        std::vector<float> out(2, 0.0f);
        if (!pair)
            return out;
        double intercept = 0.0;
        double slope = 1.0;
        core->GetRescaleInterceptSlope(intercept, slope);
        double low = 0.0;
        double high = 0.0;
        RescaledRange(low, high);
        for (int k = 0; k < 2; ++k)
        {
            const double p = pair[k];
            // Going back, 25 percent of 0 to 2000 is 500; less the intercept 0 and divided by
            // slope 0.5, that is the stored 1000 again.
            const double rescaled = IsRescaledUnit() ? p : p / 100.0 * (high - low) + low;
            out[k] = static_cast<float>((rescaled - intercept) / slope);
        }
        return out;
    }
    default:
        return std::vector<float>(2, 0.0f);
    }
}

std::vector<float> DicomSUVCalculator::ConvertToStoredValues(const float* pair) const
{
    return ConvertToStoredValuesAs(displayType, pair);
}

// Const for this object, yet the checks write the last error of `core`, so a failing question
// replaces an earlier text. SUVDisplayUnit needs no dose or patient data and counts as available.
bool DicomSUVCalculator::IsDisplayTypeAvailable(SUVDisplayType type) const
{
    switch (type)
    {
    case SUVDisplayBW:
        return core->CheckSUVType(BW);
    case SUVDisplayBSA:
        return core->CheckSUVType(BSA);
    case SUVDisplayLBM:
        return core->CheckSUVType(LBM);
    case SUVDisplayBQML:
        return core->CheckPixelUnits();
    default:
        return true;
    }
}

} // namespace QevDatapackage
