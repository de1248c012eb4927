#pragma once

#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/records/QevDicomImageBase.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Vector3D.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QevDatapackage
{

/// A volume made from one volume group of a series: a typed voxel buffer (8 or 16 bits, signed or
/// unsigned, slice after slice, each slice row after row), its dimensions, spacing, origin and axes,
/// the voxel-to-patient matrix and the model matrix of the 3D scenes.
/// Filled once by its builder (normally QevDicomSeries::CreateVolume, on the UI thread or on the
/// thread of a volume build) before it is handed out; read-only afterwards, so the render thread
/// reads it without a lock.
class QevDicomImage3D : public QevDicomImageBase
{
public:
    QevDicomImage3D();
    ~QevDicomImage3D() override;

    /// The voxel buffer; null when the volume has no voxels.
    const unsigned char* GetPixelData() const override;
    /// False (range unchanged) unless one sample per pixel; scans columns x rows x slices elements.
    bool ComputeMinMax() override;
    /// That of the owning series' first image; false when the series is gone or empty.
    bool IsInverted() const override;

    void GetDimensions(std::int32_t& columns, std::int32_t& rows, std::int32_t& slices) const;
    std::int32_t GetColumns() const { return m_columns; }
    std::int32_t GetRows() const { return m_rows; }
    std::int32_t GetSlices() const { return m_slices; }
    /// Millimetres between neighbouring columns (x), rows (y) and slices (z).
    void GetSpacing(double& x, double& y, double& z) const;
    double GetSpacingX() const { return m_spacingX; }
    double GetSpacingY() const { return m_spacingY; }
    double GetSpacingZ() const { return m_spacingZ; }
    /// Patient position (mm) of the centre of voxel (0, 0, 0).
    const VornDicomArithmetic::Vector3D& GetOrigin() const { return m_origin; }
    /// Patient directions of increasing column, row and slice index.
    const VornDicomArithmetic::Vector3D& GetXAxis() const { return m_xAxis; }
    const VornDicomArithmetic::Vector3D& GetYAxis() const { return m_yAxis; }
    const VornDicomArithmetic::Vector3D& GetZAxis() const { return m_zAxis; }
    /// (column, row, slice, 1) to patient millimetres.
    const VornDicomArithmetic::Matrix4x4& GetVoxelToPatientMatrix() const { return m_voxelToPatient; }
    /// (column, row, slice, 1) to the model space of the 3D scenes: centred, longest side 1,
    /// model x to the patient's left, y to the head, z to the front as nearly as whole axes allow.
    const VornDicomArithmetic::Matrix4x4& GetModelMatrix() const { return m_modelMatrix; }
    /// The modality text of the group's first image (GetModality answers through the series).
    std::string GetVolumeModality() const { return m_modality; }

    /// Bytes of one voxel element: 1 or 2 for one sample per pixel, 1 otherwise.
    std::size_t GetElementSize() const;
    /// Elements in the buffer: columns x rows x slices x samples per pixel (0 without buffer).
    std::size_t GetElementCount() const;
    /// Bytes held by the voxel buffer.
    std::size_t GetVoxelBufferSize() const;

    /// A second volume record over the same voxels with its own model matrix, for a window that
    /// places this volume differently (fusion); the shared volume itself is never changed.
    std::shared_ptr<QevDicomImage3D> CloneWithModelMatrix(const VornDicomArithmetic::Matrix4x4& model) const;

    // Builder interface: used only while the volume is filled, before it is handed out.
    void SetPixelFormat(int samplesPerPixel, int bitsAllocated, int pixelRepresentation);
    void SetRescale(double slope, double intercept);
    void SetValueRange(double minValue, double maxValue);
    void SetDefaultWindow(double width, double center);
    void SetBodyPartExamined(const std::string& bodyPart);
    void SetVolumeModality(const std::string& modality);
    void SetDimensions(std::int32_t columns, std::int32_t rows, std::int32_t slices);
    void SetSpacing(double x, double y, double z);
    void SetGeometry(const VornDicomArithmetic::Vector3D& origin, const VornDicomArithmetic::Vector3D& xAxis,
                     const VornDicomArithmetic::Vector3D& yAxis, const VornDicomArithmetic::Vector3D& zAxis);
    /// Recomputes the model matrix, then the voxel-to-patient matrix, from the fields above.
    void UpdateMatrices();
    /// Bytes of the buffer for these dimensions and pixel format; 0 for a pixel format without a
    /// voxel type, for empty dimensions or for more than memory can address.
    static std::uint64_t VoxelBufferBytes(std::int32_t columns, std::int32_t rows, std::int32_t slices,
                                          int samplesPerPixel, int bitsAllocated, int pixelRepresentation);
    /// VoxelBufferBytes of this volume's fields.
    std::uint64_t GetVoxelBufferBytesToAllocate() const;
    /// Allocates (uninitialised) the buffer for the current dimensions and pixel format and returns
    /// it; null for a pixel format without a voxel type or for empty dimensions. `hold`, the
    /// budget's count of these bytes, goes with the voxels, also into clones. Throws
    /// std::bad_alloc when the memory cannot be had.
    unsigned char* AllocateVoxelBuffer(PixelBudget::Hold hold = nullptr);
    /// The buffer for filling; null before AllocateVoxelBuffer.
    unsigned char* GetMutableVoxelBuffer() { return m_voxels.get(); }

    /// Signed unit vector in voxel-index space of the volume axis nearest to `direction`.
    static VornDicomArithmetic::Vector3D NearestVolumeAxis(const VornDicomArithmetic::Vector3D& direction,
                                                           const VornDicomArithmetic::Vector3D& xAxis,
                                                           const VornDicomArithmetic::Vector3D& yAxis,
                                                           const VornDicomArithmetic::Vector3D& zAxis);

private:
    void UpdateVoxelToPatientMatrix_i();
    void UpdateModelMatrix_i();

    double m_spacingX = 1.0;
    double m_spacingY = 1.0;
    double m_spacingZ = 1.0;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    std::int32_t m_slices = 0;
    std::string m_modality;
    std::shared_ptr<unsigned char[]> m_voxels;
    std::size_t m_voxelBytes = 0;
    VornDicomArithmetic::Vector3D m_origin;
    VornDicomArithmetic::Vector3D m_xAxis;
    VornDicomArithmetic::Vector3D m_yAxis;
    VornDicomArithmetic::Vector3D m_zAxis;
    VornDicomArithmetic::Matrix4x4 m_voxelToPatient;
    VornDicomArithmetic::Matrix4x4 m_modelMatrix;
};

} // namespace QevDatapackage
