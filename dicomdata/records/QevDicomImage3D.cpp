/*
 * Holds one volume as a shared voxel buffer plus two matrices that place voxel indices in patient
 * space and in a centred scene space. A builder sets the pixel format and dimensions before
 * allocating, because the buffer size is worked out from those fields. Spacing and geometry come
 * before UpdateMatrices, because the setters store values and recompute nothing. Clones share the
 * voxels and carry a model matrix of their own.
 */
#include "dicomdata/records/QevDicomImage3D.h"

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QevDatapackage
{

using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector3D;

QevDicomImage3D::QevDicomImage3D() = default;

QevDicomImage3D::~QevDicomImage3D() = default;

const unsigned char* QevDicomImage3D::GetPixelData() const
{
    return m_voxels.get();
}

// Returns true for an empty single-sample volume too, with the range left as it was. The voxels
// must be written before this is called, since the buffer starts uninitialised.
bool QevDicomImage3D::ComputeMinMax()
{
    if (m_samplesPerPixel != 1)
        return false;
    // Each factor is widened before multiplying: 2048 x 2048 x 600 is 2,516,582,400 elements, more
    // than a signed 32-bit integer holds.
    if (m_columns > 0 && m_rows > 0 && m_slices > 0)
        UpdateValueRange(static_cast<std::uint64_t>(m_columns) * static_cast<std::uint64_t>(m_rows) *
                         static_cast<std::uint64_t>(m_slices));
    return true;
}

bool QevDicomImage3D::IsInverted() const
{
    auto series = GetSeries();
    if (!series)
        return false;
    auto first = series->GetFirstImage();
    return first ? first->IsInverted() : false;
}

void QevDicomImage3D::GetDimensions(std::int32_t& columns, std::int32_t& rows, std::int32_t& slices) const
{
    columns = m_columns;
    rows = m_rows;
    slices = m_slices;
}

void QevDicomImage3D::GetSpacing(double& x, double& y, double& z) const
{
    x = m_spacingX;
    y = m_spacingY;
    z = m_spacingZ;
}

// Follows the same format rules as VoxelBufferBytes, and the two must change together or element
// counts stop matching the allocation. With one sample, 12 bits allocated gives 0, while several
// samples count as single bytes whatever the bits allocated.
std::size_t QevDicomImage3D::GetElementSize() const
{
    if (m_samplesPerPixel != 1)
        return 1;
    if ((m_pixelRepresentation != 0 && m_pixelRepresentation != 1))
        return 0;
    if (m_bitsAllocated == 8)
        return 1;
    if (m_bitsAllocated == 16)
        return 2;
    return 0;
}

// Derived from the allocated bytes, not from the dimensions, so it stays 0 until a buffer exists.
// For example, 52,428,800 bytes of 16-bit voxels give 26,214,400 elements. The zero test keeps an
// unsupported format from dividing by zero.
std::size_t QevDicomImage3D::GetElementCount() const
{
    const std::size_t size = GetElementSize();
    return size == 0 ? 0 : m_voxelBytes / size;
}

std::size_t QevDicomImage3D::GetVoxelBufferSize() const
{
    return m_voxelBytes;
}

// Fields are copied one by one, so a field added to the class has to be added here as well.
// Calling UpdateMatrices on the clone would overwrite the model matrix passed in.
std::shared_ptr<QevDicomImage3D> QevDicomImage3D::CloneWithModelMatrix(const Matrix4x4& model) const
{
    auto copy = std::make_shared<QevDicomImage3D>();
    copy->m_bodyPartExamined = m_bodyPartExamined;
    copy->m_samplesPerPixel = m_samplesPerPixel;
    copy->m_bitsAllocated = m_bitsAllocated;
    copy->m_pixelRepresentation = m_pixelRepresentation;
    copy->m_rescaleSlope = m_rescaleSlope;
    copy->m_rescaleIntercept = m_rescaleIntercept;
    copy->m_maxValue = m_maxValue;
    copy->m_minValue = m_minValue;
    copy->m_defaultWindowWidth = m_defaultWindowWidth;
    copy->m_defaultWindowCenter = m_defaultWindowCenter;
    copy->m_series = m_series;
    copy->m_spacingX = m_spacingX;
    copy->m_spacingY = m_spacingY;
    copy->m_spacingZ = m_spacingZ;
    copy->m_columns = m_columns;
    copy->m_rows = m_rows;
    copy->m_slices = m_slices;
    copy->m_modality = m_modality;
    // Copies the pointer, not the voxels: both records own the buffer, and it lives until the last
    // of them lets go.
    copy->m_voxels = m_voxels;
    copy->m_voxelBytes = m_voxelBytes;
    copy->m_origin = m_origin;
    copy->m_xAxis = m_xAxis;
    copy->m_yAxis = m_yAxis;
    copy->m_zAxis = m_zAxis;
    copy->m_voxelToPatient = m_voxelToPatient;
    copy->m_modelMatrix = model;
    return copy;
}

void QevDicomImage3D::SetPixelFormat(int samplesPerPixel, int bitsAllocated, int pixelRepresentation)
{
    m_samplesPerPixel = samplesPerPixel;
    m_bitsAllocated = bitsAllocated;
    m_pixelRepresentation = pixelRepresentation;
}

void QevDicomImage3D::SetRescale(double slope, double intercept)
{
    m_rescaleSlope = slope;
    m_rescaleIntercept = intercept;
}

void QevDicomImage3D::SetValueRange(double minValue, double maxValue)
{
    m_minValue = minValue;
    m_maxValue = maxValue;
}

void QevDicomImage3D::SetDefaultWindow(double width, double center)
{
    m_defaultWindowWidth = width;
    m_defaultWindowCenter = center;
}

void QevDicomImage3D::SetBodyPartExamined(const std::string& bodyPart)
{
    m_bodyPartExamined = bodyPart;
}

void QevDicomImage3D::SetVolumeModality(const std::string& modality)
{
    m_modality = modality;
}

void QevDicomImage3D::SetDimensions(std::int32_t columns, std::int32_t rows, std::int32_t slices)
{
    m_columns = columns;
    m_rows = rows;
    m_slices = slices;
}

void QevDicomImage3D::SetSpacing(double x, double y, double z)
{
    m_spacingX = x;
    m_spacingY = y;
    m_spacingZ = z;
}

// The axes are directions without spacing. UpdateVoxelToPatientMatrix_i multiplies them by the
// spacing, so axes that are not of unit length would stretch patient distances.
void QevDicomImage3D::SetGeometry(const Vector3D& origin, const Vector3D& xAxis, const Vector3D& yAxis,
                                  const Vector3D& zAxis)
{
    m_origin = origin;
    m_xAxis = xAxis;
    m_yAxis = yAxis;
    m_zAxis = zAxis;
}

void QevDicomImage3D::UpdateMatrices()
{
    UpdateModelMatrix_i();
    UpdateVoxelToPatientMatrix_i();
}

std::uint64_t QevDicomImage3D::VoxelBufferBytes(std::int32_t columns, std::int32_t rows, std::int32_t slices,
                                                int samplesPerPixel, int bitsAllocated, int pixelRepresentation)
{
    std::uint64_t elementSize = 0;
    if (samplesPerPixel != 1)
        elementSize = 1;
    else if (pixelRepresentation == 0 || pixelRepresentation == 1)
        elementSize = bitsAllocated == 8 ? 1 : (bitsAllocated == 16 ? 2 : 0);
    if (elementSize == 0 || columns <= 0 || rows <= 0 || slices <= 0 || samplesPerPixel <= 0)
        return 0;
    // Columns x rows stays below 2^62; each further factor is checked.
    const std::uint64_t most = std::numeric_limits<std::size_t>::max();
    std::uint64_t bytes = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    // Dividing the limit tests for overflow before it can happen, and the early return above rules
    // out a zero factor. For 512 x 512 x 100 with one 16-bit sample, 262,144 grows to 26,214,400
    // and then to 52,428,800 bytes.
    for (std::uint64_t factor :
         {static_cast<std::uint64_t>(slices), static_cast<std::uint64_t>(samplesPerPixel), elementSize})
    {
        if (bytes > most / factor)
            return 0;
        bytes *= factor;
    }
    return bytes;
}

std::uint64_t QevDicomImage3D::GetVoxelBufferBytesToAllocate() const
{
    return VoxelBufferBytes(m_columns, m_rows, m_slices, m_samplesPerPixel, m_bitsAllocated, m_pixelRepresentation);
}

unsigned char* QevDicomImage3D::AllocateVoxelBuffer(PixelBudget::Hold hold)
{
    // The old buffer is dropped and the size zeroed first, so a refused format or a failed
    // allocation leaves an empty volume, not a stale size. Clones made earlier keep the old
    // voxels.
    m_voxels.reset();
    m_voxelBytes = 0;
    const std::uint64_t bytes = GetVoxelBufferBytesToAllocate();
    if (bytes == 0)
        return nullptr;
    // Left uninitialised: the builder writes every element.
    m_voxels =
        Holding(std::shared_ptr<unsigned char[]>(new unsigned char[static_cast<std::size_t>(bytes)]), std::move(hold));
    m_voxelBytes = static_cast<std::size_t>(bytes);
    return m_voxels.get();
}

// Compares the direction's components along the three axes by magnitude and keeps the sign of the
// largest. A tie that includes x goes to x, and a tie between y and z alone falls through to the
// last return, +y.
Vector3D QevDicomImage3D::NearestVolumeAxis(const Vector3D& direction, const Vector3D& xAxis, const Vector3D& yAxis,
                                            const Vector3D& zAxis)
{
    const double a = direction.DotProduct(xAxis);
    const double b = direction.DotProduct(yAxis);
    const double c = direction.DotProduct(zAxis);
    auto sign = [](double v) { return v > 0.0 ? 1.0 : -1.0; };
    const double fa = std::fabs(a);
    const double fb = std::fabs(b);
    const double fc = std::fabs(c);
    if (fa >= fb && fa >= fc)
        return Vector3D(sign(a), 0.0, 0.0);
    if (fb > fa && fb > fc)
        return Vector3D(0.0, sign(b), 0.0);
    if (fc > fa && fc > fb)
        return Vector3D(0.0, 0.0, sign(c));
    return Vector3D(0.0, 1.0, 0.0);
}

// The matrix columns are the axes scaled to millimetres, then the origin. With axes along patient
// x, y and z, spacing (0.5, 0.5, 3) and origin (-128, -128, -50), voxel (10, 20, 4) lands at
// (-123, -118, -38).
void QevDicomImage3D::UpdateVoxelToPatientMatrix_i()
{
    const Vector3D x = m_xAxis * m_spacingX;
    const Vector3D y = m_yAxis * m_spacingY;
    const Vector3D z = m_zAxis * m_spacingZ;
    m_voxelToPatient = Matrix4x4::FromRows(x.x, y.x, z.x, m_origin.x,
                                           x.y, y.y, z.y, m_origin.y,
                                           x.z, y.z, z.z, m_origin.z,
                                           0.0, 0.0, 0.0, 1.0);
}

void QevDicomImage3D::UpdateModelMatrix_i()
{
    // Moves the middle of the index range to 0: with 512 columns the shift is -255.5, so columns 0
    // and 511 land at -255.5 and 255.5.
    const Matrix4x4 translate = Matrix4x4::Translation(
        Vector3D((1.0 - m_columns) / 2.0, (1.0 - m_rows) / 2.0, (1.0 - m_slices) / 2.0));
    const double extent = std::max({m_columns * m_spacingX, m_rows * m_spacingY, m_slices * m_spacingZ});
    Matrix4x4 scale;
    // An empty or flat volume keeps unit scale rather than dividing by zero.
    if (std::isfinite(extent) && extent > 1e-15)
    {
        // One divisor for all three axes keeps the physical proportions. With 512 columns and rows
        // at 0.5 mm and 100 slices at 3 mm, the extent is 300, so slices span 1 and columns 256 /
        // 300, about 0.853.
        scale[0] = m_spacingX / extent;
        scale[5] = m_spacingY / extent;
        scale[10] = m_spacingZ / extent;
    }
    m_modelMatrix = scale * translate;

    // Patient x grows to the left, y to the back and z to the head, hence the negative y for the
    // front.
    const Vector3D head = NearestVolumeAxis(Vector3D(0.0, 0.0, 1.0), m_xAxis, m_yAxis, m_zAxis);
    const Vector3D anterior = NearestVolumeAxis(Vector3D(0.0, -1.0, 0.0), m_xAxis, m_yAxis, m_zAxis);
    const Vector3D left = NearestVolumeAxis(Vector3D(1.0, 0.0, 0.0), m_xAxis, m_yAxis, m_zAxis);
    const Matrix4x4 axes = Matrix4x4::FromRows(head.x, left.x, anterior.x, 0.0,
                                               head.y, left.y, anterior.y, 0.0,
                                               head.z, left.z, anterior.z, 0.0,
                                               0.0, 0.0, 0.0, 1.0);
    const double determinant = axes.Determinant();
    // The determinant is 0 when two patient directions choose the same volume axis, which a
    // strongly tilted volume can cause. The model then stays centred and scaled but keeps the
    // voxel axis order.
    if (std::fabs(determinant) > 1e-15)
    {
        Matrix4x4 inverse = axes.Adjugate();
        for (double& element : inverse.m)
            element *= 1.0 / determinant;
        const Matrix4x4 swapXY = Matrix4x4::FromRows(0.0, 1.0, 0.0, 0.0,
                                                     1.0, 0.0, 0.0, 0.0,
                                                     0.0, 0.0, 1.0, 0.0,
                                                     0.0, 0.0, 0.0, 1.0);
        // Applied right to left: centre and scale, then the inverse sends head, left and front to
        // x, y and z, then the swap puts left on x and head on y. For a plain axial volume,
        // increasing rows run to the back and so towards negative model z.
        m_modelMatrix = swapXY * inverse * m_modelMatrix;
    }
}

} // namespace QevDatapackage
