#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace QevDatapackage
{

class QevDicomSeries;
class DicomSUVCalculator;

/// Abstract image record shared by 2D frames and volumes: pixel format, rescale, range of stored
/// values, default window, body part, a GUID identifier and the weak link to the owning series.
/// Built complete by its creator, then read without locks from the UI and render threads.
class QevDicomImageBase : public std::enable_shared_from_this<QevDicomImageBase>
{
public:
    QevDicomImageBase();
    virtual ~QevDicomImageBase();

    QevDicomImageBase(const QevDicomImageBase&) = delete;
    QevDicomImageBase& operator=(const QevDicomImageBase&) = delete;

    virtual double GetRescaleSlope() const;
    virtual double GetRescaleIntercept() const;
    virtual int GetPixelRepresentation() const;
    virtual int GetSamplesPerPixel() const;
    virtual int GetBitsAllocated() const;
    /// Smallest and largest stored (not rescaled) value; 65535 / -65535 until computed.
    virtual double GetMinValue() const;
    virtual double GetMaxValue() const;
    /// The modality of the owning series; empty when the series is gone or was never set.
    virtual std::string GetModality() const;
    /// Width and centre in rescaled units.
    virtual void GetDefaultWindow(double& width, double& center) const;
    /// The series' calculator, first loaded with this record's rescale and value range (UI thread only).
    virtual std::shared_ptr<DicomSUVCalculator> GetSUVCalculator() const;
    /// First pixel of this record, or null when it has no pixels.
    virtual const unsigned char* GetPixelData() const = 0;
    virtual bool ComputeMinMax() = 0;
    virtual bool IsGeometryValid() const;
    virtual bool IsInverted() const;
    virtual std::string GetBodyPartExamined() const;
    /// 768 bytes (256 entries blue, green, red): the inverted grey ramp when IsInverted(), else grey.
    virtual const unsigned char* GetDefaultPalette() const;

    /// Never throws; empty when the series is gone.
    std::shared_ptr<QevDicomSeries> GetSeries() const;
    /// Called by the series when it takes the record (UI thread, before anyone asks for the series).
    void SetSeries(const std::weak_ptr<QevDicomSeries>& series);

    /// GUID text made at construction, e.g. {1A2B3C4D-5E6F-7a8b-9C0D-1E2F3A4B5C6D}.
    const std::string& GetIdentifier() const;

protected:
    /// Sets minimum and maximum from the first `count` elements of GetPixelData().
    void UpdateValueRange(std::uint64_t count);

    std::string m_identifier;
    std::string m_bodyPartExamined;
    int m_samplesPerPixel = 1;
    int m_bitsAllocated = 16;
    int m_pixelRepresentation = 0;
    double m_rescaleSlope = 1.0;
    double m_rescaleIntercept = 0.0;
    double m_maxValue = -65535.0;
    double m_minValue = 65535.0;
    double m_defaultWindowWidth = 0.0;
    double m_defaultWindowCenter = 0.0;
    std::weak_ptr<QevDicomSeries> m_series;
};

/// A new GUID text in the record identifier format (empty when no randomness is available).
std::string CreateGuidText();

} // namespace QevDatapackage
