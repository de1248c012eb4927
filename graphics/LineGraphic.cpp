/*
 * Keeps a line as two image points and measures its length in patient space. Mouse positions pass
 * through ScreenToImage into m_imagePoints, while drawing, hit-testing, cursors and label
 * placement read m_screenPoints. A new line is made by AddPoint, then MovePoint, then
 * ReleasePoint. Each of these, like an accepted DragHandle, ends in Measure, so the result follows
 * the points.
 */
#include "graphics/LineGraphic.h"

#include "cells/Cell.h"
#include "graphics/GeometryUtility.h"
#include "graphics/GraphicCursorId.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

LineGraphic::LineGraphic() = default;

LineGraphic::~LineGraphic() = default;

bool LineGraphic::DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                             const int& currentY)
{
    if (handle < 0)
        return false;
    // Both positions are converted before subtracting, so the step is in image coordinates, as the
    // stored points are.
    const Vector3D a = ScreenToImage(Vector2D(previousX, previousY));
    const Vector3D b = ScreenToImage(Vector2D(currentX, currentY));
    const Vector3D d = b - a;
    // Also refuses a step that is not a number.
    if (!(d.Length() >= 1e-7))
        return false;
    if (handle == 0)
    {
        for (Vector3D& p : m_imagePoints)
            p = p + d;
    }
    else if (handle <= static_cast<int>(m_imagePoints.size()) && handle <= 2)
    {
        // The end takes the mouse position itself, not the step, so any gap between mouse and end
        // at the press vanishes with the first move. Handles count from 1, hence the index handle
        // - 1.
        m_imagePoints[static_cast<std::size_t>(handle - 1)] = b;
    }
    Measure();
    return true;
}

int LineGraphic::GetCursorId(const int& handle) const
{
    if (handle < 0 || handle > static_cast<int>(m_screenPoints.size()))
        return CursorArrow;
    if (handle == 0)
        return CursorMove;
    if (m_screenPoints.size() < 2)
        return CursorArrow;
    // The fixed end is passed first and the dragged end second, here and for handle 2 below.
    if (handle == 1)
        return GetResizeCursorId(m_screenPoints[1], m_screenPoints[0], false);
    return GetResizeCursorId(m_screenPoints[0], m_screenPoints[1], false);
}

bool LineGraphic::IsOnShape(const int& x, const int& y) const
{
    if (m_screenPoints.size() < 2)
        return false;
    return IsNearSegment(m_screenPoints[0], m_screenPoints[1], Vector2D(x, y));
}

bool LineGraphic::DrawShape(QPainter& painter, const QRect&)
{
    if (m_screenPoints.size() < 2)
        return false;
    DrawLine(painter, m_screenPoints[0], m_screenPoints[1], GetColor(), GetLineWidth());
    return true;
}

std::string LineGraphic::GetClassName() const
{
    return "LineGraphic";
}

void LineGraphic::AddPoint(const Vector2D& point)
{
    const Vector3D q = ScreenToImage(point);
    // The point is stored twice because MovePoint works only on exactly two points; until the
    // first move the line has length zero.
    m_imagePoints.push_back(q);
    m_imagePoints.push_back(q);
    Measure();
}

void LineGraphic::MovePoint(const Vector2D& point)
{
    if (m_imagePoints.size() == 2)
        m_imagePoints[1] = ScreenToImage(point);
    Measure();
}

void LineGraphic::ReleasePoint(const Vector2D& point)
{
    // The release counts as a last move, so the line ends where the button was let go.
    MovePoint(point);
    Measure();
}

void LineGraphic::FinishPoints(const Vector2D&)
{
}

std::vector<Vector2D> LineGraphic::GetAnchorPoints() const
{
    if (m_screenPoints.size() != 2)
        return {};
    return {m_screenPoints[0], (m_screenPoints[0] + m_screenPoints[1]) * 0.5, m_screenPoints[1]};
}

bool LineGraphic::GetLabelBounds(Vector2D& minimum, Vector2D& maximum) const
{
    if (m_screenPoints.size() < 2)
        return false;
    // On equal x the start is taken. For screen points (10, 5) and (40, 9) the bounds run from
    // (40, 9) to (48, 9), so they have no height.
    const Vector2D& end = m_screenPoints[1].x > m_screenPoints[0].x ? m_screenPoints[1] : m_screenPoints[0];
    minimum = end;
    maximum = Vector2D(end.x + 8.0, end.y);
    return true;
}

bool LineGraphic::Measure()
{
    // Old results go first, so that a measurement that fails below leaves none instead of an
    // outdated length.
    m_results.clear();
    const std::shared_ptr<Cell> cell = GetCell();
    if (!cell)
        return false;
    std::vector<Vector3D> patient;
    // True here means that there was a cell to measure on, not that a length was stored.
    if (m_imagePoints.size() < 2 || !cell->MeasurementToPatient(m_imagePoints, patient))
        return true;
    ROIResult result;
    result.type = ResultLength;
    result.valid = true;
    // The distance is taken between patient positions, so different row and column spacing is
    // accounted for. Points (0, 0, 0) and (3, 4, 0) give 5 mm.
    result.values[0] = (patient[1] - patient[0]).Length();
    StoreResult(*cell, result);
    return true;
}
