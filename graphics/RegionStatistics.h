#pragma once

#include <cstdint>

#include "graphics/ROIResult.h"

namespace QevDatapackage
{
class QevDicomImage;
class QevDicomImageBase;
}

/// How the stored grey values of an image are kept; the regions and the pixel lens read these.
enum class StoredPixelType
{
    Unsupported, ///< colour, no pixel data, or a depth other than 8, 16 or 32 bits
    Unsigned8,
    Signed8,
    Unsigned16,
    Signed16,
    Unsigned32, ///< a dose grid, for instance
    Signed32
};

/// The stored type of a grey image by its bits allocated and pixel representation; Unsupported for
/// anything else, including images with several samples per pixel (their bytes are not grey values).
/// Volumes keep their voxels as their images do.
StoredPixelType StoredPixelTypeOf(const QevDatapackage::QevDicomImageBase& image);

/// Stored value of element `index` of a pixel buffer of that type (rows top to bottom, each row
/// left to right); 0 for Unsupported. Volumes pass a voxel index.
double ReadStoredValue(const unsigned char* pixels, StoredPixelType type, std::uint64_t index);

/// Sums the rescaled values (stored x slope + intercept) of the pixels that a region's scan hands it
/// span by span, for one measurement call. The scans only say which columns of which row are inside;
/// the accumulator never reads outside the image and notes any span it had to cut (the region then
/// left the image). UI thread; nothing outlives the call.
class RegionStatistics
{
public:
    /// Over the image's stored pixels; an image of an unsupported format accumulates nothing.
    explicit RegionStatistics(const QevDatapackage::QevDicomImage& image);
    /// Over a raw buffer of rows x columns stored values.
    RegionStatistics(const unsigned char* pixels, StoredPixelType type, int columns, int rows, double slope,
                     double intercept);
    virtual ~RegionStatistics();

    /// Counts columns first to end - 1 of the row. A start left of the image, an end past its right
    /// side, or a row above or below it is cut to the image and marks the region clipped.
    /// Virtual so that a test can watch the spans of a scan.
    virtual void AddSpan(int first, int end, int row);
    /// Marks the region as cut at the image border.
    void SetClipped() { m_clipped = true; }

    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    bool IsSupported() const { return m_type != StoredPixelType::Unsupported; }
    bool IsClipped() const { return m_clipped; }
    std::int64_t GetCount() const { return m_count; }

    /// The area result (ResultArea): area in mm2 = both spacings x count, count, minimum, maximum,
    /// mean and population standard deviation in rescaled units. Valid only for a supported format,
    /// a region that stayed inside the image and at least one pixel; a result that is not valid
    /// carries zeros.
    ROIResult ToResult(double rowSpacing, double columnSpacing) const;

private:
    const unsigned char* m_pixels = nullptr;
    StoredPixelType m_type = StoredPixelType::Unsupported;
    int m_columns = 0;
    int m_rows = 0;
    double m_slope = 1.0;
    double m_intercept = 0.0;
    // Kept in stored units, exact in integers (a 16-bit span's squares fit in 64 bits); rescaled
    // once at the end, which also spares a multiply per pixel.
    std::int64_t m_count = 0;
    std::int64_t m_minimum = 0;
    std::int64_t m_maximum = 0;
    std::int64_t m_sum = 0;
    double m_sumOfSquares = 0.0;
    bool m_clipped = false;
};
