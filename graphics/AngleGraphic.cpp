/*
 * Implements an angle tool placed by three clicks. Clicks, moves and handle drags are converted
 * from screen to image coordinates and written to m_imagePoints, after which Measure recomputes
 * the result in patient space. Drawing, hit testing, cursors and the label work from
 * m_screenPoints instead. m_clicks decides which points a click or move may set, so a move has no
 * effect before the first click.
 */
#include "graphics/AngleGraphic.h"

#include <algorithm>
#include <cmath>

#include "cells/Cell.h"
#include "foundation/Angle.h"
#include "graphics/GeometryUtility.h"
#include "graphics/GraphicCursorId.h"

using VornDicomArithmetic::kRadiansToDegrees;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
// Below this product of the arm lengths (mm2) an arm has no direction: the angle is undefined.
constexpr double kShortestArms = 1e-7;

// Direction of v in degrees, in (0, 360].
double DirectionOf(const Vector2D& v)
{
    // atan2 answers from -180 to 180. An arm along +x gives 0 and becomes 360; one along -y gives
    // -90 and becomes 270.
    const double degrees = std::atan2(v.y, v.x) * kRadiansToDegrees;
    return degrees > 0.0 ? degrees : degrees + 360.0;
}
} // namespace

AngleGraphic::Arc AngleGraphic::ArcOf(const Vector2D& vertex, const Vector2D& end1, const Vector2D& end2)
{
    const Vector2D a1 = end1 - vertex;
    const Vector2D a2 = end2 - vertex;
    Arc arc;
    arc.radius = std::min(a1.Length(), a2.Length()) / 3.0;
    const double alpha = DirectionOf(a1);
    const double beta = DirectionOf(a2);
    arc.start = alpha;
    arc.sweep = beta - alpha;
    // Beyond 180 the smaller angle lies on the other side of the 0/360 seam, so the arc starts at
    // the other arm: 10 and 350 give a sweep of 20 from 350.
    if (arc.sweep > 180.0)
    {
        arc.sweep = 360.0 - arc.sweep;
        arc.start = beta;
    }
    else if (arc.sweep < 0.0)
    {
        // Here the second arm has the smaller direction. 100 and 40 give 60 starting at 40; 350
        // and 10 give 340, hence 20 across the seam, and the start stays at 350.
        arc.sweep = alpha - beta;
        if (arc.sweep > 180.0)
            arc.sweep = 360.0 - arc.sweep;
        else
            arc.start = beta;
    }
    return arc;
}

AngleGraphic::AngleGraphic() = default;

AngleGraphic::~AngleGraphic() = default;

bool AngleGraphic::DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                              const int& currentY)
{
    if (handle < 0)
        return false;
    // Adding the mouse step, not the mouse position, keeps a point from jumping to the cursor when
    // it was grabbed slightly off centre.
    const Vector3D step = ScreenToImage(Vector2D(currentX, currentY)) - ScreenToImage(Vector2D(previousX, previousY));
    if (handle == 0)
    {
        for (Vector3D& p : m_imagePoints)
            p = p + step;
    }
    else if (handle <= 3 && handle <= static_cast<int>(m_imagePoints.size()))
    {
        Vector3D& p = m_imagePoints[static_cast<std::size_t>(handle - 1)];
        p = p + step;
    }
    Measure();
    return true;
}

int AngleGraphic::GetCursorId(const int& handle) const
{
    if (handle < 0 || handle > static_cast<int>(m_screenPoints.size()))
        return CursorArrow;
    if (handle == 0)
        return CursorMove;
    if (m_screenPoints.size() < 3)
        return CursorArrow;
    const std::vector<Vector2D>& s = m_screenPoints;
    switch (handle)
    {
    // The vertex has two neighbours, so the midpoint of the arm ends stands in for the single
    // opposite point that the other handles have.
    case 1:
        return GetResizeCursorId((s[1] + s[2]) * 0.5, s[0], false);
    case 2:
        return GetResizeCursorId(s[0], s[1], false);
    default:
        return GetResizeCursorId(s[0], s[2], false);
    }
}

bool AngleGraphic::IsOnShape(const int& x, const int& y) const
{
    if (m_screenPoints.size() != 3)
        return false;
    const Vector2D p(x, y);
    return IsNearSegment(m_screenPoints[0], m_screenPoints[1], p) ||
           IsNearSegment(m_screenPoints[0], m_screenPoints[2], p);
}

bool AngleGraphic::DrawShape(QPainter& painter, const QRect&)
{
    if (m_screenPoints.size() < 3)
        return false;
    const std::vector<Vector2D>& s = m_screenPoints;
    const Arc arc = ArcOf(s[0], s[1], s[2]);
    DrawAngleArms(painter, s[0], s[1], s[2], arc.radius, arc.start, arc.sweep, GetColor(), GetLineWidth());
    return true;
}

std::string AngleGraphic::GetClassName() const
{
    return "AngleGraphic";
}

void AngleGraphic::AddPoint(const Vector2D& point)
{
    const Vector3D q = ScreenToImage(point);
    switch (m_clicks)
    {
    case 0:
        // Nothing to measure until the first arm leaves the vertex.
        m_imagePoints.assign(3, q);
        ++m_clicks;
        return;
    case 1:
        // Both ends move together while the first arm is placed, so the angle remains 0 until the
        // second end leaves the first.
        m_imagePoints[1] = m_imagePoints[2] = q;
        break;
    case 2:
        m_imagePoints[2] = q;
        break;
    default:
        return;
    }
    ++m_clicks;
    // The last click ends the tool before its release arrives: the angle must be that of the
    // clicked point, not of the last mouse move.
    Measure();
}

void AngleGraphic::MovePoint(const Vector2D& point)
{
    if (m_imagePoints.size() != 3 || m_clicks <= 0)
        return;
    const Vector3D q = ScreenToImage(point);
    if (m_clicks == 1)
        m_imagePoints[1] = m_imagePoints[2] = q;
    else if (m_clicks == 2)
        m_imagePoints[2] = q;
    Measure();
}

void AngleGraphic::ReleasePoint(const Vector2D& point)
{
    // A release counts as one more move, so after a first click that is dragged, the arm ends land
    // where the button came up.
    MovePoint(point);
}

void AngleGraphic::FinishPoints(const Vector2D&)
{
}

bool AngleGraphic::GetLabelBounds(Vector2D& minimum, Vector2D& maximum) const
{
    if (m_screenPoints.size() < 3)
        return false;
    // On equal x the earlier point wins. Points (10, 5), (40, 20) and (25, 60) give bounds from
    // (40, 20) to (48, 20), which have no height.
    Vector2D right = m_screenPoints[0];
    for (const Vector2D& p : m_screenPoints)
        if (p.x > right.x)
            right = p;
    minimum = right;
    maximum = Vector2D(right.x + 8.0, right.y);
    return true;
}

bool AngleGraphic::Measure()
{
    // Cleared first, so that no early return leaves the angle of an earlier position behind.
    m_results.clear();
    const std::shared_ptr<Cell> cell = GetCell();
    if (!cell)
        return false;
    std::vector<Vector3D> patient;
    // Angles are not preserved when pixels are not square: with pixels 1 mm wide and 2 mm high,
    // image arms (1, 0) and (1, 1) become (1, 0) and (1, 2), which is 63.4 degrees and not 45.
    if (m_imagePoints.size() < 3 || !cell->MeasurementToPatient(m_imagePoints, patient))
        return true;
    const Vector3D vertex = patient[0];
    const Vector3D arm1 = patient[1] - vertex;
    const Vector3D arm2 = patient[2] - vertex;
    ROIResult result;
    result.type = ResultAngle;
    // An arm without length has no direction; an angle of 90 degrees would be made up.
    if (arm1.Length() * arm2.Length() >= kShortestArms)
    {
        result.valid = true;
        result.values[0] = arm2.AngleTo(arm1) * kRadiansToDegrees;
    }
    StoreResult(*cell, result);
    return true;
}
