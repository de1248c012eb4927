/*
 * Keeps one image point and reads the pixel or voxel under it. Pointer events reach AddPoint or
 * DragHandle, which convert the position to image space, store it and call Measure. Measure fills
 * m_results, keyed by the image or volume, through MeasureImage for a 2D image or MeasureVolume
 * for each volume. Drawing, hit testing and the label bounds work from the screen point instead.
 */
#include "graphics/PixelLensGraphic.h"

#include <cstdint>

#include "cells/Cell.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "graphics/ImagePixelMapping.h"
#include "graphics/RegionStatistics.h"
#include "scene/Render2DImage.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
// Image-space steps below this do not move a dropped lens.
constexpr double kSmallestStep = 1e-5;

// The valid flag keeps its default of false, so the label shows that a reading was tried but has
// no value.
ROIResult NotValidPixelResult()
{
    ROIResult result;
    result.type = ResultPixel;
    return result;
}

// The order is fixed by ResultPixel: patient x, y, z in values 0 to 2 and the pixel value in 3.
// The last two values stay 0.
ROIResult PixelResult(const Vector3D& patient, double value)
{
    ROIResult result;
    result.type = ResultPixel;
    result.valid = true;
    result.values[0] = patient.x;
    result.values[1] = patient.y;
    result.values[2] = patient.z;
    result.values[3] = value;
    return result;
}
} // namespace

PixelLensGraphic::PixelLensGraphic() = default;

PixelLensGraphic::~PixelLensGraphic() = default;

bool PixelLensGraphic::DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                                  const int& currentY)
{
    // There is no upper limit on the handle, since each one moves the same single point.
    if (handle < 0 || m_imagePoints.empty())
        return false;
    const Vector3D current = ScreenToImage(Vector2D(currentX, currentY));
    // Written as a negated comparison so that a step whose length is not a number is refused too.
    if (!((current - ScreenToImage(Vector2D(previousX, previousY))).Length() >= kSmallestStep))
        return false;
    // Only the image point changes here; AddPoint sets the screen point as well.
    m_imagePoints.front() = current;
    return Measure();
}

bool PixelLensGraphic::IsOnShape(const int& x, const int& y) const
{
    if (m_screenPoints.empty())
        return false;
    return (m_screenPoints.front() - Vector2D(x, y)).Length() < m_tolerance;
}

bool PixelLensGraphic::DrawHandles(QPainter&, const QRect&)
{
    return false;
}

bool PixelLensGraphic::DrawShape(QPainter& painter, const QRect&)
{
    if (m_screenPoints.empty())
        return false;
    const double x = m_screenPoints.front().x;
    const double y = m_screenPoints.front().y;
    // Four separate arms leave the pixel under the point visible. For a point at x 100 the left
    // arm runs from 91 to 98 and the right one from 102 to 109.
    DrawSegments(painter,
                 {{x - kReach, y, x - kGap, y},
                  {x + kGap, y, x + kReach, y},
                  {x, y - kReach, x, y - kGap},
                  {x, y + kGap, x, y + kReach}},
                 GetColor(), GetLineWidth());
    return true;
}

std::string PixelLensGraphic::GetClassName() const
{
    return "PixelLensGraphic";
}

void PixelLensGraphic::AddPoint(const Vector2D& point)
{
    const Vector3D p = ScreenToImage(point);
    // The first press creates the point and later calls overwrite it, so the list never grows
    // beyond one entry through this method.
    if (m_imagePoints.empty())
    {
        m_imagePoints.push_back(p);
        m_screenPoints.assign(1, point);
    }
    else
    {
        m_imagePoints.front() = p;
        m_screenPoints.assign(1, point);
    }
    Measure();
}

void PixelLensGraphic::MovePoint(const Vector2D& point)
{
    AddPoint(point);
}

void PixelLensGraphic::ReleasePoint(const Vector2D& point)
{
    AddPoint(point);
}

// Nothing is left to close or measure: each AddPoint has already measured the point.
void PixelLensGraphic::FinishPoints(const Vector2D&)
{
}

bool PixelLensGraphic::GetLabelBounds(Vector2D& minimum, Vector2D& maximum) const
{
    if (m_screenPoints.empty())
        return false;
    const Vector2D& p = m_screenPoints.front();
    minimum = Vector2D(p.x - kReach, p.y - kReach);
    maximum = Vector2D(p.x + kReach, p.y + kReach);
    return true;
}

// Old results go first, so a lens that can no longer be measured does not keep showing the former
// value. The 2D image takes precedence; volumes are read only when the cell has no measured image.
bool PixelLensGraphic::Measure()
{
    m_results.clear();
    const std::shared_ptr<Cell> cell = GetCell();
    if (!cell || !cell->HasValidImage() || m_imagePoints.empty())
        return false;
    if (const Cell::ImagePtr image = cell->GetMeasuredImage())
        return MeasureImage(image);
    for (const Cell::VolumePtr& volume : cell->GetVolumes())
        MeasureVolume(volume);
    return true;
}

void PixelLensGraphic::MeasureVolume(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume)
{
    // The point is in the main volume's model space, which every volume's model matrix maps into.
    const VornDicomArithmetic::Matrix4x4& model = volume->GetModelMatrix();
    const StoredPixelType type = StoredPixelTypeOf(*volume);
    int column = 0, row = 0, slice = 0;
    // A model matrix without an inverse gives a placeholder voxel, which is not used because the
    // test below fails on the same condition.
    const Vector3D voxel = model.IsInvertible() ? model.Inverse().TransformPoint(m_imagePoints.front()) : Vector3D();
    // Column, row and slice count only when all three checks pass, as the chain stops at the first
    // failure.
    const bool inside = model.IsInvertible() && VornDicomScene::PixelShownAt(voxel.x, volume->GetColumns(), column) &&
                        VornDicomScene::PixelShownAt(voxel.y, volume->GetRows(), row) &&
                        VornDicomScene::PixelShownAt(voxel.z, volume->GetSlices(), slice);
    if (!inside || type == StoredPixelType::Unsupported)
    {
        m_results[volume] = NotValidPixelResult();
        return;
    }
    // The position comes from the unrounded voxel coordinates, while the value below comes from
    // the whole voxel they fall on.
    const Vector3D patient = volume->GetVoxelToPatientMatrix().TransformPoint(voxel);
    const std::uint64_t columns = static_cast<std::uint64_t>(volume->GetColumns());
    // Voxels lie column by column, then row by row, then slice by slice: with 512 columns and 512
    // rows, column 10, row 2, slice 3 is 10 + 1024 + 786432 = 787466. The factors are widened
    // before multiplying because a large volume can exceed the range of int.
    const std::uint64_t index = static_cast<std::uint64_t>(column) +
                                static_cast<std::uint64_t>(row) * columns +
                                static_cast<std::uint64_t>(slice) * columns * static_cast<std::uint64_t>(volume->GetRows());
    const double stored = ReadStoredValue(volume->GetPixelData(), type, index);
    // Rescaling turns the stored number into the shown one: slope 1, intercept -1024 and stored
    // 1064 give 40.
    m_results[volume] = PixelResult(patient, volume->GetRescaleIntercept() + volume->GetRescaleSlope() * stored);
}

// Separates two kinds of failure. An image that cannot be probed at all gets no entry in
// m_results, while a point off the image or an unsupported depth gets an entry that is not valid.
// The return value is true in either case.
bool PixelLensGraphic::MeasureImage(const std::shared_ptr<QevDatapackage::QevDicomImage>& image)
{
    if (!image->IsGeometryValid() || image->GetSamplesPerPixel() != 1)
        return true;
    std::vector<Vector2D> pixels;
    if (!ImagePointsToPixels(*image, {m_imagePoints.front()}, pixels))
        return true;
    const Vector2D position = pixels.front();
    int column = 0, row = 0;
    const StoredPixelType type = StoredPixelTypeOf(*image);
    // A depth the lens cannot read would show the intercept as if it were the pixel's value.
    if (!VornDicomScene::PixelShownAt(position.x, image->GetColumns(), column) ||
        !VornDicomScene::PixelShownAt(position.y, image->GetRows(), row) || type == StoredPixelType::Unsupported)
    {
        m_results[image] = NotValidPixelResult();
        return true;
    }
    const Vector3D patient = PixelToPatient(*image, position);
    // Row by row: row 2, column 10 in an image of 512 columns is index 1034.
    const std::uint64_t index = static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(image->GetColumns()) +
                                static_cast<std::uint64_t>(column);
    const double stored = ReadStoredValue(image->GetPixelData(), type, index);
    m_results[image] = PixelResult(patient, image->GetRescaleIntercept() + image->GetRescaleSlope() * stored);
    return true;
}
