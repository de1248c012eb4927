#pragma once

#include "dicomdata/records/DcmSUVCalculator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DcmDataset;

namespace QevDatapackage
{

class ElementIndex;

enum SUVDisplayType : std::int32_t
{
    SUVDisplayBW = 0,   ///< SUV by body weight
    SUVDisplayBSA = 1,  ///< SUV by body surface area
    SUVDisplayLBM = 2,  ///< SUV by lean body mass
    SUVDisplayBQML = 3, ///< activity concentration
    SUVDisplayUnit = 4  ///< the real-world unit of the data
};

/// SUV calculator of one series: reads the PET attributes of the series' first dataset into a
/// core calculator, picks the display unit and converts stored values to display values and back.
/// UI thread only. The series writes the public fields.
class DicomSUVCalculator
{
public:
    /// `topLevel`: the index of the dataset's top level its record made, else null (then the
    /// dataset is searched).
    explicit DicomSUVCalculator(const std::shared_ptr<DcmDataset>& dataset,
                                const std::shared_ptr<const ElementIndex>& topLevel = nullptr);
    virtual ~DicomSUVCalculator();

    /// "SUV bw", "SUV bsa", "SUV lbm", "Bq/ml", or for SUVDisplayUnit "ml/g", "ml/min/g" or "%".
    std::string GetUnitText() const;
    /// `count` display values of the stored `values`.
    std::vector<float> ConvertToDisplayValuesAs(SUVDisplayType type, const float* values, std::size_t count) const;
    std::vector<float> ConvertToDisplayValues(const float* values, std::size_t count) const;
    /// Two display values (ends of a window or range) back to stored values; returns two values.
    std::vector<float> ConvertToStoredValuesAs(SUVDisplayType type, const float* pair) const;
    std::vector<float> ConvertToStoredValues(const float* pair) const;
    /// Whether `type` can be computed; a failed check leaves its text in the core's last error.
    bool IsDisplayTypeAvailable(SUVDisplayType type) const;
    /// Units PCNT, MLMING and MLG are shown as rescaled values, other units as a percentage of the
    /// rescaled value range.
    bool IsRescaledUnit() const;

    std::shared_ptr<VornDicomCommon::DcmSUVCalculator> core;
    SUVDisplayType displayType = SUVDisplayUnit;
    /// Stored-value range: the series' after it adds images, one image's after GetSUVCalculator.
    double maxValue = 0.0;
    double minValue = 0.0;

private:
    /// The stored-value range rescaled by the core's slope and intercept (the series keeps the slope positive).
    void RescaledRange(double& low, double& high) const;
    void ReadDataset_i(const std::shared_ptr<DcmDataset>& dataset, const ElementIndex* topLevel);
};

} // namespace QevDatapackage
