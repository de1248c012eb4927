/*
 * Builds a free-hand outline from pointer events and measures the area inside. AddPoint starts a
 * press, MovePoint lays vertices or drags the last one along, ReleasePoint ends the press and
 * FinishPoints closes the outline. Vertices are kept in image space, whereas distances are judged
 * in screen pixels. Each change ends in Measure, which refills m_results.
 */
#include "graphics/PolygonGraphic.h"

#include <cmath>

#include "graphics/GeometryUtility.h"
#include "graphics/GraphicCursorId.h"
#include "graphics/RegionMeasure.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
// Tolerance in screen pixels; a vertex mapped to image space and back rarely returns exactly the
// same numbers.
constexpr double kSamePoint = 1e-7;
} // namespace

PolygonGraphic::PolygonGraphic() = default;

PolygonGraphic::~PolygonGraphic() = default;

int PolygonGraphic::GetCursorId(const int&) const
{
    return CursorArrow;
}

// Tests neighbouring pairs only. Once finished, the list ends with a copy of the first vertex, so
// the closing side is covered without wrapping round.
bool PolygonGraphic::IsOnShape(const int& x, const int& y) const
{
    const Vector2D p(x, y);
    for (std::size_t k = 1; k < m_screenPoints.size(); ++k)
        if (IsNearSegment(m_screenPoints[k - 1], m_screenPoints[k], p))
            return true;
    return false;
}

bool PolygonGraphic::DrawShape(QPainter& painter, const QRect&)
{
    if (m_screenPoints.size() < 2)
        return false;
    DrawPolyline(painter, m_screenPoints, m_finished, GetColor(), GetLineWidth());
    return true;
}

std::vector<Vector2D> PolygonGraphic::GetHandlePoints() const
{
    return {};
}

std::string PolygonGraphic::GetClassName() const
{
    return "PolygonGraphic";
}

void PolygonGraphic::AddPoint(const Vector2D& point)
{
    m_lastPressPoint = point;
    m_imagePoints.push_back(ScreenToImage(point));
    m_pressing = true;
    // The tool ends at its last allowed press, before the release would measure.
    Measure();
}

// While pressing, a vertex is laid only beyond kStrokeStep: from (100, 100) a move to (102, 100)
// lays none, one to (104, 100) does. Without a button, the last vertex is compared with the last
// press point to tell whether a rubber band already exists.
void PolygonGraphic::MovePoint(const Vector2D& point)
{
    if (m_imagePoints.empty())
        return;
    const Vector3D vertex = ScreenToImage(point);
    const Vector2D last = ImageToScreen(m_imagePoints.back());
    if (m_pressing)
    {
        if ((point - last).Length() > kStrokeStep)
            m_imagePoints.push_back(vertex);
    }
    else if (std::fabs(last.x - m_lastPressPoint.x) >= kSamePoint ||
             std::fabs(last.y - m_lastPressPoint.y) >= kSamePoint)
    {
        // The last vertex is already the rubber band.
        m_imagePoints.back() = vertex;
    }
    else
    {
        // The first move after a click starts the rubber band.
        m_imagePoints.push_back(vertex);
    }
    Measure();
}

void PolygonGraphic::ReleasePoint(const Vector2D& point)
{
    if (m_imagePoints.empty())
        return;
    // Moves the last vertex instead of adding one, so a plain click leaves a single vertex.
    m_imagePoints.back() = ScreenToImage(point);
    m_pressing = false;
    Measure();
}

void PolygonGraphic::FinishPoints(const Vector2D&)
{
    if (m_imagePoints.size() < 2)
        return;
    m_imagePoints.push_back(m_imagePoints.front());
    // The result is that of the closed outline, as a copy loaded from it measures it.
    Measure();
}

bool PolygonGraphic::Measure()
{
    if (m_imagePoints.size() < 2)
    {
        // Drops old numbers, so an outline too short to measure shows none.
        m_results.clear();
        return false;
    }
    return MeasureOutline(*this, m_imagePoints, m_results);
}
