/*
 * Shapes a rectangle from two opposite corners and measures the area inside. AddPoint puts all
 * corners at the press, MovePoint spreads them along the screen axes, and DragHandle later
 * reshapes or shifts the result in image space. The two edge vectors link these steps: MovePoint
 * and LoadGeometry set them, and a corner drag needs their directions to keep the sides' angle.
 */
#include "graphics/RectangleGraphic.h"

#include "graphics/GeometryUtility.h"
#include "graphics/RegionMeasure.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
// Image-space steps below this move nothing.
constexpr double kSmallestStep = 1e-5;
} // namespace

RectangleGraphic::RectangleGraphic() = default;

RectangleGraphic::~RectangleGraphic() = default;

bool RectangleGraphic::DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                                  const int& currentY)
{
    // Handle 0 moves the whole rectangle; 1 to 4 stand for corners 0 to 3.
    if (handle < 0 || handle > 4 || m_imagePoints.size() < 4)
        return false;
    const Vector3D current = ScreenToImage(Vector2D(currentX, currentY));
    const Vector3D step = current - ScreenToImage(Vector2D(previousX, previousY));
    // The negated form also refuses a step that is not a number.
    if (!(step.Length() >= kSmallestStep))
        return false;
    if (handle == 0)
    {
        // The same step for each corner keeps the sides' directions, so the edge vectors need no
        // update.
        for (Vector3D& p : m_imagePoints)
            p = p + step;
        Measure();
        return true;
    }
    const std::size_t i = static_cast<std::size_t>(handle - 1);
    // The opposite corner stays put: handle 3 drags corner 2 and holds corner 0.
    const std::size_t o = (i + 2) % 4;
    m_imagePoints[i] = current;
    const Vector3D& fixed = m_imagePoints[o];
    const Vector3D diagonal = current - fixed;
    // Corner o's side towards corner o + 1 runs along the first edge when o is 0 or 2.
    Vector3D u = (o % 2 == 0) ? m_firstEdge : m_secondEdge;
    Vector3D w = (o % 2 == 0) ? m_secondEdge : m_firstEdge;
    // Unit length is needed for the projections below. These are copies, so the stored edges are
    // untouched.
    u.Normalize();
    w.Normalize();
    // Each neighbour is the diagonal projected on one side's direction. With the fixed corner 0 at
    // (0, 0), corner 2 dragged to (30, 20) and sides along x and y, corner 1 becomes (30, 0) and
    // corner 3 (0, 20).
    m_imagePoints[(o + 1) % 4] = fixed + u * diagonal.DotProduct(u);
    m_imagePoints[(o + 3) % 4] = fixed + w * diagonal.DotProduct(w);
    Measure();
    return true;
}

int RectangleGraphic::GetCursorId(const int& handle) const
{
    return GetFourPointCursorId(m_screenPoints, handle);
}

bool RectangleGraphic::IsOnShape(const int& x, const int& y) const
{
    if (m_screenPoints.size() < 4)
        return false;
    const Vector2D p(x, y);
    for (std::size_t k = 0; k < 4; ++k)
        if (IsNearSegment(m_screenPoints[k], m_screenPoints[(k + 1) % 4], p))
            return true;
    return false;
}

bool RectangleGraphic::DrawShape(QPainter& painter, const QRect&)
{
    if (m_screenPoints.size() < 4)
        return false;
    DrawRectangle(painter, m_screenPoints[0], m_screenPoints[1], m_screenPoints[2], m_screenPoints[3], GetColor(),
                  GetLineWidth());
    return true;
}

bool RectangleGraphic::LoadGeometry(const tinyxml2::XMLElement* element)
{
    if (!DynamicGraphicBase::LoadGeometry(element) || m_imagePoints.size() < 4)
        return false;
    // A loaded rectangle never went through MovePoint, so without these two lines a corner drag
    // would have no side directions to project on.
    m_firstEdge = m_imagePoints[1] - m_imagePoints[0];
    m_secondEdge = m_imagePoints[3] - m_imagePoints[0];
    return true;
}

std::string RectangleGraphic::GetClassName() const
{
    return "RectangleGraphic";
}

void RectangleGraphic::AddPoint(const Vector2D& point)
{
    m_imagePoints.assign(4, ScreenToImage(point));
    m_screenPoints.assign(4, point);
    Measure();
}

void RectangleGraphic::MovePoint(const Vector2D& point)
{
    if (m_imagePoints.size() != 4)
        return;
    // Corner 0 goes back to screen space because the sides must follow the screen axes, also on a
    // rotated view. Start (10, 10) and pointer (50, 30) give corner 1 at (50, 10) and corner 3 at
    // (10, 30).
    const Vector2D start = ImageToScreen(m_imagePoints[0]);
    m_imagePoints[1] = ScreenToImage(Vector2D(point.x, start.y));
    m_imagePoints[2] = ScreenToImage(point);
    m_imagePoints[3] = ScreenToImage(Vector2D(start.x, point.y));
    m_firstEdge = m_imagePoints[1] - m_imagePoints[0];
    m_secondEdge = m_imagePoints[3] - m_imagePoints[0];
    Measure();
}

void RectangleGraphic::ReleasePoint(const Vector2D& point)
{
    MovePoint(point);
}

void RectangleGraphic::FinishPoints(const Vector2D&)
{
}

bool RectangleGraphic::Measure()
{
    if (m_imagePoints.size() < 4)
    {
        m_results.clear();
        return false;
    }
    // Loading accepts more than four points, but only the first four form the rectangle.
    return MeasureOutline(*this, {m_imagePoints.begin(), m_imagePoints.begin() + 4}, m_results);
}
