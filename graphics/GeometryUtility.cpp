/*
 * Answers geometric questions for graphics: whether a pointer is near a line or ellipse, which
 * cursor suits a handle, which patient letters fit a direction and how cross lines run on screen.
 * The functions keep no state between calls and build on each other: IsNearEllipse falls back to
 * IsNearSegment for a flat ellipse, and GetFourPointCursorId turns two opposite points into a
 * direction for GetResizeCursorId.
 */
#include "graphics/GeometryUtility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "cells/MPRCell.h"
#include "foundation/Angle.h"
#include "foundation/Matrix3x3.h"
#include "foundation/PlaneGeometry.h"
#include "graphics/GraphicCursorId.h"

using VornDicomArithmetic::kRadiansToDegrees;
using VornDicomArithmetic::kTwoPi;
using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
constexpr double kNearDistance = 8.0;
} // namespace

bool IsNearSegment(const Vector2D& a, const Vector2D& b, const Vector2D& p)
{
    Vector2D foot;
    // An almost vertical line is handled apart because the slope below divides by a.x - b.x.
    if (std::fabs(a.x - b.x) < 0.001)
        foot = Vector2D(a.x, p.y);
    else if (std::fabs(a.y - b.y) < 0.001)
        foot = Vector2D(p.x, a.y);
    else
    {
        // The line is y = k * x + c and the foot is where the perpendicular from p meets it. For a
        // = (0,0), b = (10,10), p = (0,10), k is 1, c is 0 and the foot is (5,5), about 7.07 from
        // p, so p is near.
        const double k = (a.y - b.y) / (a.x - b.x);
        const double c = a.y - a.x * k;
        foot.x = (k * p.y + p.x - c * k) / (k * k + 1.0);
        foot.y = c + k * foot.x;
    }
    if ((foot - p).Length() > kNearDistance)
        return false;
    // The vectors from the foot to the two ends point opposite ways only between them. A foot
    // exactly on an end gives 0 and is no hit.
    return (foot - a).DotProduct(foot - b) < 0.0;
}

bool IsNearEllipse(const Vector2D& a, const Vector2D& b, const Vector2D& c, const Vector2D& d, const Vector2D& p)
{
    const double semiA = (b - a).Length() / 2.0;
    const double semiB = (d - c).Length() / 2.0;
    if (semiA < 1e-7 && semiB < 1e-7)
        return false;
    if (semiA < 1e-7)
        return IsNearSegment(c, d, p);
    if (semiB < 1e-7)
        return IsNearSegment(a, b, p);

    const Vector2D m = (a + b) * 0.5;
    // The negative angle turns the first axis onto the x direction, so the plain ellipse equation
    // applies below.
    const double angle = -std::atan2(b.y - a.y, b.x - a.x);
    const double cs = std::cos(angle), sn = std::sin(angle);
    // Read from right to left: move m to the origin, rotate, move back.
    const Matrix3x3 toAxes = Matrix3x3::FromRows(1, 0, m.x, 0, 1, m.y, 0, 0, 1) *
                             Matrix3x3::FromRows(cs, -sn, 0, sn, cs, 0, 0, 0, 1) *
                             Matrix3x3::FromRows(1, 0, -m.x, 0, 1, -m.y, 0, 0, 1);
    const Vector2D r = toAxes.TransformPoint(p);
    const double dx = r.x - m.x;
    const double dy = r.y - m.y;
    // The inner ellipse of the ring test would have a negative half axis here, so the equation
    // value is used, which is 1 on the outline. With both half axes 5, hits lie between about 4.47
    // and 5.48 from the centre.
    if (semiA < kNearDistance || semiB < kNearDistance)
    {
        const double s = dx * dx / (semiA * semiA) + dy * dy / (semiB * semiB);
        return s > 0.8 && s < 1.2;
    }
    // A hit lies between an ellipse shrunk by the distance and one grown by it. Half axes 50 and
    // 30 give 42 by 22 and 58 by 38.
    const double innerA = semiA - kNearDistance, innerB = semiB - kNearDistance;
    const double outerA = semiA + kNearDistance, outerB = semiB + kNearDistance;
    const bool outsideInner = dx * dx / (innerA * innerA) + dy * dy / (innerB * innerB) > 1.0;
    const bool insideOuter = dx * dx / (outerA * outerA) + dy * dy / (outerB * outerB) < 1.0;
    return outsideInner && insideOuter;
}

int GetResizeCursorId(const Vector2D& from, const Vector2D& to, bool swap)
{
    const Vector2D d = to - from;
    const double alpha = std::atan2(d.y, d.x) * kRadiansToDegrees;
    // Exactly 110 degrees matches none of the ranges below and keeps this value.
    int id = CursorSizeNorthSouth;
    // With y downwards, 45 degrees points to the lower right. Opposite directions share a cursor,
    // so -135 lands in the same branch.
    if ((alpha >= 20.0 && alpha <= 70.0) || (alpha >= -160.0 && alpha <= -110.0))
        id = CursorSizeNorthWestSouthEast;
    else if ((alpha > 110.0 && alpha <= 160.0) || (alpha >= -70.0 && alpha <= -20.0))
        id = CursorSizeNorthEastSouthWest;
    else if (std::fabs(alpha) < 20.0 || std::fabs(alpha) > 160.0)
        id = CursorSizeWestEast;
    else if (std::fabs(alpha) > 70.0 && std::fabs(alpha) < 110.0)
        id = CursorSizeNorthSouth;
    if (!swap)
        return id;
    switch (id)
    {
    case CursorSizeNorthWestSouthEast:
        return CursorSizeNorthEastSouthWest;
    case CursorSizeNorthEastSouthWest:
        return CursorSizeNorthWestSouthEast;
    case CursorSizeWestEast:
        return CursorSizeNorthSouth;
    default:
        return CursorSizeWestEast;
    }
}

int GetFourPointCursorId(const std::vector<Vector2D>& points, int handle)
{
    if (handle < 0 || handle > static_cast<int>(points.size()))
        return CursorArrow;
    // The body is answered before the count check, so it gets the move cursor even with fewer than
    // four points.
    if (handle == 0)
        return CursorMove;
    if (points.size() < 4)
        return CursorArrow;
    // Handle 1 runs from point 2 to point 0, and handle 4 from point 1 to point 3.
    return GetResizeCursorId(points[static_cast<std::size_t>((handle + 1) % 4)],
                             points[static_cast<std::size_t>(handle - 1)], false);
}

void GetOrientationLabels(const Vector3D& direction, std::string& mainLabel, std::string& secondLabel)
{
    Vector3D v = direction;
    v.Normalize();
    static const std::array<std::pair<char, Vector3D>, 6> kAxes = {{{'A', Vector3D(0, -1, 0)},
                                                                    {'P', Vector3D(0, 1, 0)},
                                                                    {'L', Vector3D(1, 0, 0)},
                                                                    {'R', Vector3D(-1, 0, 0)},
                                                                    {'H', Vector3D(0, 0, 1)},
                                                                    {'F', Vector3D(0, 0, -1)}}};
    std::vector<std::pair<double, char>> retained;
    for (const auto& axis : kAxes)
    {
        const double product = v.DotProduct(axis.second);
        // Perpendicular and opposing axes drop out. Two opposite axes cannot both be positive, so
        // at most three letters remain.
        if (product > 0.001)
            retained.emplace_back(product, axis.first);
    }
    // Equal products keep the table order. The direction (0.6,-0.8,0) gives A 0.8 and L 0.6, so
    // the main label is "A" and the second "L".
    std::stable_sort(retained.begin(), retained.end(),
                     [](const auto& l, const auto& r) { return l.first > r.first; });
    mainLabel.clear();
    secondLabel.clear();
    if (retained.empty())
        return;
    mainLabel.assign(1, retained.front().second);
    for (std::size_t k = 1; k < retained.size(); ++k)
        secondLabel.push_back(retained[k].second);
}

void GetCrossLineAngles(const MPRCell& cell, const Vector3D& crossPoint, const Vector3D& e1, const Vector3D& f1,
                        const Vector3D& e2, const Vector3D& f2, double& angle1, double& angle2)
{
    const Vector3D n0 = cell.GetPlaneNormal();
    const auto screenAngle = [&](const Vector3D& normal) {
        Vector3D a, b;
        // Both planes pass through crossPoint, so their line does too; a and b are two points on
        // it.
        if (!VornDicomArithmetic::IntersectPlanes(n0, crossPoint, normal, crossPoint, a, b))
            return kNoCrossLineAngle;
        const Vector2D d = cell.WorldToView(b) - cell.WorldToView(a);
        double angle = std::atan2(d.y, d.x);
        if (angle < 0.0)
            angle += kTwoPi;
        // A tiny negative angle plus a full turn can round to exactly the full turn, which has to
        // become 0 to stay in range.
        return angle == kTwoPi ? 0.0 : angle;
    };
    angle1 = screenAngle(e1.CrossProduct(f1));
    angle2 = screenAngle(e2.CrossProduct(f2));
    // Real angles stay below 6.29, so the tolerance cannot mistake one for the sentinel. If both
    // are missing, the copies leave both at the sentinel.
    if (std::fabs(angle1 - kNoCrossLineAngle) < 0.01)
        angle1 = angle2;
    if (std::fabs(angle2 - kNoCrossLineAngle) < 0.01)
        angle2 = angle1;
}
