/*
 * Draws two crossing lines on an MPR cell, one for each of the other two planes, and turns drags
 * on them into changes of the shared MPRModel. Draw projects the model's cross point into the view
 * and stores the centre, the two angles and six points per line. HitTest, GetCursorId and
 * DragHandle work from these stored values, so they describe the last successful Draw. A drag does
 * not touch the stored lines: it changes the model and calls Notify, and the next Draw derives the
 * lines again.
 */
#include "graphics/CrossHairGraphic.h"

#include <QRect>

#include <cmath>
#include <vector>

#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "cells/PlaneType.h"
#include "foundation/Angle.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Quaternion.h"
#include "graphics/GeometryUtility.h"
#include "graphics/GraphicCursorId.h"

using VornDicomArithmetic::kDegreesToRadians;
using VornDicomArithmetic::kPi;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Quaternion;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
// Marker ticks: the long one along the marker direction, two short ones 30 degrees either side.
constexpr double kTickAngle = 30.0 * kDegreesToRadians;
// The long tick is the shorter client side divided by this: 850 by 1000 pixels give 50, and the
// two short ticks are a third of that.
constexpr double kMarkerDivisor = 17.0;
// Below this a direction component is taken as zero: the line never reaches that pair of borders.
constexpr double kAxisEpsilon = 1e-12;

// With y pointing down, a positive angle turns clockwise on screen: (1, 0) turned by 90 degrees
// becomes (0, 1), which points down.
Vector2D Rotate(const Vector2D& v, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

// The border point, the gap's end and their middle along `angle` from the centre.
void ComputeHalfLine(const Vector2D& centre, double angle, double left, double top, double right, double bottom,
                     Vector2D& border, Vector2D& middle, Vector2D& inner)
{
    // A unit vector, so the distances below are in pixels.
    const Vector2D d(std::cos(angle), std::sin(angle));
    // The nearer of the two borders the ray heads for; a component of (almost) zero never meets its
    // pair of borders (dividing by it would give infinity, or NaN for a centre on that border).
    double t = -1.0;
    if (std::fabs(d.x) > kAxisEpsilon)
        t = std::fabs(((d.x > 0.0 ? right : left) - centre.x) / d.x);
    if (std::fabs(d.y) > kAxisEpsilon)
    {
        const double ty = std::fabs(((d.y > 0.0 ? bottom : top) - centre.y) / d.y);
        // A negative t means that no left or right border was found. From (400, 300) in an 800 by
        // 600 view at 45 degrees, x gives 565.7 and y gives 424.3; the smaller one wins and the
        // border point is (700, 600).
        t = t < 0.0 ? ty : std::fmin(t, ty);
    }
    // Written as a negated comparison so that NaN is caught too; the border point then falls on
    // the centre.
    if (!(t >= 0.0) || !std::isfinite(t))
        t = 0.0;
    border = centre + d * t;
    inner = centre + d * CrossHairGraphic::kCentreRadius;
    middle = (border + inner) * 0.5;
}

void AddMarker(std::vector<DrawSegment>& segments, const Vector2D& at, const Vector2D& direction, double size)
{
    Vector2D n = direction;
    // A direction of practically zero length is left as it is, since normalising it would divide
    // by zero.
    if (n.Length() > 2.220446049250313e-16)
        n.Normalize();
    for (const Vector2D& tip :
         {at + n * size, at + Rotate(n, -kTickAngle) * (size / 3.0), at + Rotate(n, kTickAngle) * (size / 3.0)})
        segments.push_back({at.x, at.y, tip.x, tip.y});
}

void AddLine(std::vector<DrawSegment>& segments, const CrossHairGraphic::LinePoints& p, double angle, double size)
{
    // Points run along the line: 0 is the back border, 1 the back middle, 2 and 3 the ends of the
    // gap, 4 the front middle and 5 the front border. Nothing is drawn from 2 to 3, which leaves
    // the centre open.
    segments.push_back({p[0].x, p[0].y, p[2].x, p[2].y});
    segments.push_back({p[5].x, p[5].y, p[3].x, p[3].y});
    // Perpendicular to the line: at angle 0 this is (0, -1), so the markers of a horizontal line
    // point up.
    const Vector2D marker(std::sin(angle), -std::cos(angle));
    AddMarker(segments, p[1], marker, size);
    AddMarker(segments, p[4], marker, size);
}
} // namespace

CrossHairGraphic::CrossHairGraphic()
{
    m_firstLinePoints.fill(Vector2D(0.0, 1.0));
    m_secondLinePoints.fill(Vector2D(0.0, 1.0));
}

CrossHairGraphic::~CrossHairGraphic() = default;

std::string CrossHairGraphic::GetClassName() const
{
    return {};
}

// Draw and RotatePlanes both depend on this order: the first line must stand for the same plane in
// both, or a drag would turn the wrong one. A type other than coronal or sagittal is handled as
// axial.
void CrossHairGraphic::GetLinePlanes(int planeType, int& firstPlane, int& secondPlane)
{
    switch (planeType)
    {
    case PlaneCoronal:
        firstPlane = PlaneAxial;
        secondPlane = PlaneSagittal;
        break;
    case PlaneSagittal:
        firstPlane = PlaneAxial;
        secondPlane = PlaneCoronal;
        break;
    default:
        firstPlane = PlaneCoronal;
        secondPlane = PlaneSagittal;
        break;
    }
}

// Chosen by plane, not by first or second line, so a plane keeps its colour in every view.
ColorRef CrossHairGraphic::GetPlaneColor(int planeType)
{
    switch (planeType)
    {
    case PlaneAxial:
        return MakeColorRef(255, 255, 0);
    case PlaneCoronal:
        return MakeColorRef(255, 0, 128);
    default:
        return MakeColorRef(0, 162, 162);
    }
}

CrossHairGraphic::LinePoints CrossHairGraphic::ComputeLinePoints(const Vector2D& centre, double angle, double left,
                                                                 double top, double right, double bottom)
{
    LinePoints points;
    // The back half is the same ray turned by half a circle. Its points are filled from the border
    // inwards and those of the front half in reverse, which gives one continuous order from 0 to
    // 5.
    ComputeHalfLine(centre, angle + kPi, left, top, right, bottom, points[0], points[1], points[2]);
    ComputeHalfLine(centre, angle, left, top, right, bottom, points[5], points[4], points[3]);
    return points;
}

// The locked pointer keeps the model alive while the caller works. On false one of the two outputs
// may still be set, so callers must not use them.
bool CrossHairGraphic::GetContext(std::shared_ptr<MPRCell>& cell, std::shared_ptr<MPRModel>& model) const
{
    cell = std::dynamic_pointer_cast<MPRCell>(GetCell());
    model = m_mprModel.lock();
    return cell && model;
}

bool CrossHairGraphic::Draw(QPainter& painter, const QRect& clientRect)
{
    // Cleared first, so that each early return leaves the graphic marked as not drawn.
    m_drawn = false;
    std::shared_ptr<MPRCell> cell;
    std::shared_ptr<MPRModel> model;
    if (!GetOwner() || !m_visible || !GetContext(cell, model))
        return false;
    int firstPlane = 0, secondPlane = 0;
    GetLinePlanes(cell->GetPlaneType(), firstPlane, secondPlane);
    const std::shared_ptr<MPRModel::MPRStatus> first = model->GetPlaneStatus(firstPlane);
    const std::shared_ptr<MPRModel::MPRStatus> second = model->GetPlaneStatus(secondPlane);
    const Vector3D crossPoint = model->GetCrossPoint();
    const Vector2D centre = cell->WorldToView(crossPoint);
    // Checked before any geometry is stored: on failure the centre, angles and points of the last
    // good drawing remain.
    if (!first || !second || !IsFinite(centre))
        return false;
    m_centre = centre;
    m_drawn = true;
    GetCrossLineAngles(*cell, crossPoint, first->secondDirection, first->firstDirection, second->secondDirection,
                       second->firstDirection, m_firstAngle, m_secondAngle);

    const double left = clientRect.left(), top = clientRect.top();
    // Built from the width and height because QRect::right() and bottom() lie one pixel further
    // in.
    const double right = left + clientRect.width(), bottom = top + clientRect.height();
    m_firstLinePoints = ComputeLinePoints(m_centre, m_firstAngle, left, top, right, bottom);
    m_secondLinePoints = ComputeLinePoints(m_centre, m_secondAngle, left, top, right, bottom);
    const double markerSize = std::fmin(bottom - top, right - left) / kMarkerDivisor;

    std::vector<DrawSegment> firstSegments, secondSegments;
    AddLine(firstSegments, m_firstLinePoints, m_firstAngle, markerSize);
    AddLine(secondSegments, m_secondLinePoints, m_secondAngle, markerSize);
    DrawSegments(painter, firstSegments, GetPlaneColor(firstPlane), 1.0);
    DrawSegments(painter, secondSegments, GetPlaneColor(secondPlane), 1.0);
    return true;
}

bool CrossHairGraphic::HitTest(const int& x, const int& y, int& handle)
{
    if (!m_visible)
        return false;
    // A miss on a visible cross hair reports -1, while an invisible one leaves the caller's value
    // untouched.
    handle = -1;
    const Vector2D p(x, y);
    // Tested first because the inner ends of the lines lie on this circle, where a piece could be
    // near as well.
    if ((p - m_centre).Length() < kCentreRadius)
    {
        handle = HandleCentre;
        return true;
    }
    const LinePoints& a = m_firstLinePoints;
    const LinePoints& b = m_secondLinePoints;
    struct Piece
    {
        const Vector2D& from;
        const Vector2D& to;
        int handle;
    };
    // The order settles overlaps. Around a middle point both the outer and the inner piece are
    // near; the outer ones come first, so rotating wins over shifting there. The entries refer to
    // the member points and live just for this call.
    const Piece pieces[] = {{a[0], a[1], HandleFirstOuterBack},  {a[5], a[4], HandleFirstOuterFront},
                            {b[0], b[1], HandleSecondOuterBack}, {b[5], b[4], HandleSecondOuterFront},
                            {a[1], a[2], HandleFirstInnerBack},  {a[4], a[3], HandleFirstInnerFront},
                            {b[1], b[2], HandleSecondInnerBack}, {b[4], b[3], HandleSecondInnerFront}};
    for (const Piece& piece : pieces)
    {
        if (IsNearSegment(piece.from, piece.to, p))
        {
            handle = piece.handle;
            return true;
        }
    }
    return false;
}

int CrossHairGraphic::GetCursorId(const int& handle) const
{
    switch (handle)
    {
    case HandleCentre:
        return CursorMove;
    case HandleFirstInnerBack:
    case HandleFirstInnerFront:
        // Both halves lie on one straight line, so the back half's direction serves for either
        // handle.
        return GetResizeCursorId(m_firstLinePoints[0], m_firstLinePoints[2], true);
    case HandleSecondInnerBack:
    case HandleSecondInnerFront:
        return GetResizeCursorId(m_secondLinePoints[0], m_secondLinePoints[2], true);
    case HandleFirstOuterBack:
    case HandleFirstOuterFront:
    case HandleSecondOuterBack:
    case HandleSecondOuterFront:
        return CursorRotate;
    default:
        return CursorArrow;
    }
}

bool CrossHairGraphic::DragHandle(const int& handle, const int&, const int&, const int& currentX, const int& currentY)
{
    const Vector2D p(currentX, currentY);
    // The screen angle from the centre to the mouse, not a step from the previous position, so
    // rounding errors do not add up during a drag.
    const double towards = std::atan2(p.y - m_centre.y, p.x - m_centre.x);
    Vector2D moved;
    switch (handle)
    {
    case HandleCentre:
        MoveCrossPoint(p);
        return true;
    case HandleFirstOuterBack:
        // The mouse holds the back end, which is half a circle away from the line's own angle.
        // With the mouse straight left of the centre, towards is pi and the line gets 2 pi, which
        // is horizontal again. The other line's angle is passed on to keep it in place.
        RotatePlanes(towards + kPi, m_secondAngle);
        return true;
    case HandleFirstOuterFront:
        RotatePlanes(towards, m_secondAngle);
        return true;
    case HandleSecondOuterBack:
        RotatePlanes(m_firstAngle, towards + kPi);
        return true;
    case HandleSecondOuterFront:
        RotatePlanes(m_firstAngle, towards);
        return true;
    case HandleFirstInnerBack:
    case HandleFirstInnerFront:
        // An inner drag moves the line parallel to itself, so the cross point slides along the
        // other line. The handle counts as processed even when no usable point comes out.
        if (ShiftedCrossPoint(m_firstAngle, m_secondAngle, p, moved))
            MoveCrossPoint(moved);
        return true;
    case HandleSecondInnerBack:
    case HandleSecondInnerFront:
        if (ShiftedCrossPoint(m_secondAngle, m_firstAngle, p, moved))
            MoveCrossPoint(moved);
        return true;
    default:
        return false;
    }
}

bool CrossHairGraphic::ShiftedCrossPoint(double draggedAngle, double otherAngle, const Vector2D& point,
                                         Vector2D& crossPoint) const
{
    // centre + s * other = point + u * dragged. Lines of (almost) the same direction never meet
    // at a usable point: the cross point stays rather than going to infinity or NaN.
    const Vector2D dragged(std::cos(draggedAngle), std::sin(draggedAngle));
    const Vector2D other(std::cos(otherAngle), std::sin(otherAngle));
    // For unit vectors this is the sine of the angle between the lines, so it nears zero as they
    // become parallel. The negated test below also rejects NaN.
    const double denominator = other.x * dragged.y - other.y * dragged.x;
    if (!(std::fabs(denominator) > 1e-9))
        return false;
    const Vector2D w = point - m_centre;
    // With centre (100, 100), the dragged line at 0 and the other at 90 degrees, the denominator
    // is -1. A mouse at (150, 130) gives w = (50, 30) and s = 30, so the cross point becomes (100,
    // 130): the sideways part of the drag has no effect.
    const double s = (w.x * dragged.y - w.y * dragged.x) / denominator;
    crossPoint = m_centre + other * s;
    return IsFinite(crossPoint);
}

void CrossHairGraphic::MoveCrossPoint(const Vector2D& point)
{
    std::shared_ptr<MPRCell> cell;
    std::shared_ptr<MPRModel> model;
    if (!GetContext(cell, model))
        return;
    const Vector3D world = cell->ViewToWorld(point);
    if (!IsFinite(world))
        return;
    const Vector3D old = model->GetCrossPoint();
    // A move below 1e-7 on all three axes is dropped, so listeners are not notified for nothing.
    if (std::fabs(world.x - old.x) < 1e-7 && std::fabs(world.y - old.y) < 1e-7 && std::fabs(world.z - old.z) < 1e-7)
        return;
    // Stored before Notify, so that listeners read the new point.
    model->SetCrossPoint(world);
    model->Notify(ChangeCrossPoint);
}

void CrossHairGraphic::RotatePlanes(double firstAngle, double secondAngle)
{
    std::shared_ptr<MPRCell> cell;
    std::shared_ptr<MPRModel> model;
    if (!GetContext(cell, model) || !std::isfinite(firstAngle) || !std::isfinite(secondAngle))
        return;
    int firstPlane = 0, secondPlane = 0;
    GetLinePlanes(cell->GetPlaneType(), firstPlane, secondPlane);
    const std::shared_ptr<MPRModel::MPRStatus> a = model->GetPlaneStatus(firstPlane);
    const std::shared_ptr<MPRModel::MPRStatus> b = model->GetPlaneStatus(secondPlane);
    if (!a || !b)
        return;
    // The lines' screen angles now (one that cannot be computed borrows the other's).
    double g = 0.0, h = 0.0;
    // Taken from the model instead of the stored angles, because several drags can arrive between
    // two drawings. With stale angles, a turn already made would be applied again.
    GetCrossLineAngles(*cell, model->GetCrossPoint(), a->secondDirection, a->firstDirection, b->secondDirection,
                       b->firstDirection, g, h);
    // Turning about the viewing axis (into the view) turns the screen angle by the same amount.
    const Vector3D axis = cell->GetPlaneNormal();
    // Just the difference is applied: a line at 30 degrees dragged to 50 turns its plane by 20,
    // and an unchanged line leaves its plane practically where it was.
    const Matrix4x4 r1 = Quaternion(firstAngle - g, axis).ToMatrix();
    const Matrix4x4 r2 = Quaternion(secondAngle - h, axis).ToMatrix();
    // Both directions of a plane get the same rotation, which keeps the angle between them.
    a->firstDirection = r1.TransformVector(a->firstDirection);
    a->secondDirection = r1.TransformVector(a->secondDirection);
    b->firstDirection = r2.TransformVector(b->firstDirection);
    b->secondDirection = r2.TransformVector(b->secondDirection);
    // Sent once, after both planes are updated, so that no listener sees just one of them turned.
    model->Notify(ChangeOrientation);
}
