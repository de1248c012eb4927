/*
 * Builds, drags, hit-tests, draws and measures an ellipse held as four axis ends, kept twice: in
 * client pixels (m_screenPoints) and in image space (m_imagePoints). AddPoint fills both lists and
 * has to come before MovePoint, which does nothing unless each holds four points. Single points
 * change through SetPoint, which keeps the two lists in step, while a whole-body drag shifts the
 * image points alone. Moves and drags end in Measure, which rebuilds m_results from the image
 * points.
 */
#include "graphics/EllipseGraphic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "dicomdata/records/QevDicomImage.h"
#include "graphics/GeometryUtility.h"
#include "graphics/ImagePixelMapping.h"
#include "graphics/RegionMeasure.h"
#include "graphics/RegionStatistics.h"
#include "graphics/ScanEllipse.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
// Below this (client pixels) an axis has no direction to build the other one across.
constexpr double kShortestAxis = 1e-5;

// The unit normal of d, turned a quarter clockwise on screen.
Vector2D NormalOf(const Vector2D& d)
{
    Vector2D n(-d.y, d.x);
    const double length = n.Length();
    // A vector of almost no length skips the division and comes back unscaled, so callers check
    // the length first.
    if (length > std::numeric_limits<double>::epsilon())
        n = n * (1.0 / length);
    return n;
}

// The corners of the rectangle whose sides touch the ellipse with axes p0-p2 and p1-p3.
std::array<Vector2D, 4> BoxCorners(const std::vector<Vector2D>& p)
{
    // The ends run round the outline, so each corner is the centre plus two neighbouring half
    // axes. With ends (0,5), (5,2), (10,5), (5,8) the centre is (5,5) and the corners are (0,2),
    // (10,2), (10,8), (0,8).
    const Vector2D c = (p[0] + p[2]) * 0.5;
    std::array<Vector2D, 4> corners;
    for (std::size_t j = 0; j < 4; ++j)
        corners[j] = c + (p[j] - c) + (p[(j + 1) % 4] - c);
    return corners;
}
} // namespace

EllipseGraphic::EllipseGraphic() = default;

EllipseGraphic::~EllipseGraphic() = default;

void EllipseGraphic::SetPoint(std::size_t index, const Vector2D& screenPoint)
{
    // There is no bounds check: both lists must already hold this index.
    m_screenPoints[index] = screenPoint;
    m_imagePoints[index] = ScreenToImage(screenPoint);
}

bool EllipseGraphic::DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                                const int& currentY)
{
    if (handle < 0 || handle > 4 || m_imagePoints.size() < 4)
        return false;
    const Vector2D current(currentX, currentY);
    if (handle == 0)
    {
        // The step is the difference of two mapped points, so it is in image space and moves all
        // four ends alike, keeping lengths and angle.
        const Vector3D step = ScreenToImage(current) - ScreenToImage(Vector2D(previousX, previousY));
        for (Vector3D& p : m_imagePoints)
            p = p + step;
        Measure();
        return true;
    }
    // Only the end handles read the screen points, so a body drag gets by without them.
    if (m_screenPoints.size() < 4)
        return false;
    // Handle 3, for example, gives i = 2, the fixed end o = 0 and the other axis's ends a = 1 and
    // b = 3.
    const std::size_t i = static_cast<std::size_t>(handle - 1);
    const std::size_t o = (i + 2) % 4;
    const std::size_t a = (o + 1) % 4;
    const std::size_t b = (o + 3) % 4;
    const Vector2D oldA = m_screenPoints[a];
    const Vector2D oldB = m_screenPoints[b];
    SetPoint(i, current);
    const Vector2D d = current - m_screenPoints[o];
    if (d.Length() >= kShortestAxis)
    {
        // The other axis is rebuilt across the new middle with its old length. With the fixed end
        // at (0,0), the pointer at (20,0) and an old length of 8, m is (10,0), half is (0,4), and
        // the ends become (10,4) and (10,-4).
        const Vector2D m = (current + m_screenPoints[o]) * 0.5;
        const Vector2D half = NormalOf(d) * ((oldA - oldB).Length() / 2.0);
        SetPoint(a, m + half);
        SetPoint(b, m - half);
    }
    else
    {
        // Dragged onto the opposite end: the other axis stays as it was, centred on the pointer.
        const Vector2D half = (oldA - oldB) * 0.5;
        SetPoint(a, current + half);
        SetPoint(b, current - half);
    }
    Measure();
    return true;
}

int EllipseGraphic::GetCursorId(const int& handle) const
{
    return GetFourPointCursorId(m_screenPoints, handle);
}

bool EllipseGraphic::IsOnShape(const int& x, const int& y) const
{
    if (m_screenPoints.size() < 4)
        return false;
    const std::vector<Vector2D>& s = m_screenPoints;
    // The ends are reordered into axis pairs, 0 with 2 and 1 with 3. Only the outline hits, not
    // the interior of a large ellipse.
    return IsNearEllipse(s[0], s[2], s[1], s[3], Vector2D(x, y));
}

bool EllipseGraphic::DrawShape(QPainter& painter, const QRect&)
{
    if (m_imagePoints.size() < 4 || m_screenPoints.size() < 4)
        return false;
    DrawRotatedEllipse(painter, m_screenPoints[0], m_screenPoints[2], m_screenPoints[1], GetColor(), GetLineWidth());
    return true;
}

std::string EllipseGraphic::GetClassName() const
{
    return "EllipseGraphic";
}

void EllipseGraphic::AddPoint(const Vector2D& point)
{
    // All four entries are created here, since MovePoint and SetPoint only overwrite existing
    // ones.
    m_imagePoints.assign(4, ScreenToImage(point));
    m_screenPoints.assign(4, point);
}

void EllipseGraphic::MovePoint(const Vector2D& point)
{
    if (m_screenPoints.size() != 4 || m_imagePoints.size() != 4)
        return;
    SetPoint(2, point);
    const Vector2D d = point - m_screenPoints[0];
    const double length = d.Length();
    if (length >= kShortestAxis)
    {
        // A press at (0,0) and a pointer at (100,0) give m = (50,0) and half = (0,30.9), so the
        // second axis is 61.8 long.
        const Vector2D m = (m_screenPoints[0] + point) * 0.5;
        const Vector2D half = NormalOf(d) * (0.5 * kAxisRatio * length);
        SetPoint(3, m + half);
        SetPoint(1, m - half);
    }
    else
    {
        // With no usable direction the second axis collapses onto the pointer as well, instead of
        // keeping ends from an earlier move.
        SetPoint(3, point);
        SetPoint(1, point);
    }
    Measure();
}

void EllipseGraphic::ReleasePoint(const Vector2D& point)
{
    MovePoint(point);
}

void EllipseGraphic::FinishPoints(const Vector2D&)
{
}

bool EllipseGraphic::GetLabelBounds(Vector2D& minimum, Vector2D& maximum) const
{
    if (m_screenPoints.size() < 4)
        return false;
    // The bounds enclose the tilted box's corners, so for a slanted ellipse they are wider than
    // the outline itself.
    const std::array<Vector2D, 4> corners = BoxCorners(m_screenPoints);
    minimum = maximum = corners[0];
    for (const Vector2D& k : corners)
    {
        minimum = Vector2D(std::min(minimum.x, k.x), std::min(minimum.y, k.y));
        maximum = Vector2D(std::max(maximum.x, k.x), std::max(maximum.y, k.y));
    }
    return true;
}

bool EllipseGraphic::Measure()
{
    // Old results go first, so each early return leaves either an empty map or a single not-valid
    // entry.
    m_results.clear();
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = RegionImageOf(*this);
    if (!image || m_imagePoints.size() < 4)
        return false;
    std::vector<Vector2D> q;
    // Without usable geometry there is nothing to measure, which counts as success with no result
    // stored.
    if (!image->IsGeometryValid() || !ImagePointsToPixels(*image, m_imagePoints, q))
        return true;
    const int columns = image->GetColumns();
    const int rows = image->GetRows();
    int column = 0, row = 0;
    for (std::size_t j = 0; j < 4; ++j)
    {
        // The rounded column and row are not used further; the call serves as the test that this
        // end lies in the image.
        if (!RoundToImagePixel(q[j], columns, rows, column, row))
        {
            m_results[image] = NotValidAreaResult();
            return false;
        }
    }

    PixelEllipse ellipse;
    const Vector2D mean = (q[0] + q[1] + q[2] + q[3]) * 0.25;
    // The centre snaps to a whole pixel, while the half axes and the angle keep their fractions.
    ellipse.centreColumn = std::round(mean.x);
    ellipse.centreRow = std::round(mean.y);
    ellipse.semiAxisA = (q[2] - q[0]).Length() / 2.0;
    ellipse.semiAxisB = (q[3] - q[1]).Length() / 2.0;
    ellipse.angle = std::atan2(q[2].y - q[0].y, q[2].x - q[0].x);
    const std::array<Vector2D, 4> corners = BoxCorners(q);
    // Only the row span is needed here. It comes from the box corners, which can lie outside the
    // image even when all four axis ends are inside.
    double top = corners[0].y, bottom = corners[0].y;
    for (const Vector2D& k : corners)
    {
        top = std::min(top, k.y);
        bottom = std::max(bottom, k.y);
    }
    // The axis ends lie in the image, so the box rows stay within a few image heights.
    if (!RoundToPixel(top, ellipse.firstRow) || !RoundToPixel(bottom - top + 1.0, ellipse.rowCount))
    {
        m_results[image] = NotValidAreaResult();
        return false;
    }

    RegionStatistics statistics(*image);
    ScanEllipse(statistics, ellipse);
    m_results[image] = AreaResultOf(statistics, *image);
    return true;
}
