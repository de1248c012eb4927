/*
 * Measures and relates planes and lines in space: distances, intersections, and the transform that
 * lays one plane over another. PlaneToPlaneTransform takes its edges from the corners and hands
 * them to RotationBetweenFrames, which builds the turn from two quaternions and changes its
 * arguments on the way. The thresholds in each function decide when edges or directions count as
 * degenerate, before a division could fail.
 */
#include "foundation/PlaneGeometry.h"

#include "foundation/Quaternion.h"

#include <cfloat>
#include <cmath>

namespace VornDicomArithmetic
{

namespace
{

bool AllComponentsBelow(const Vector3D& v, double threshold)
{
    return std::fabs(v.x) < threshold && std::fabs(v.y) < threshold && std::fabs(v.z) < threshold;
}

} // namespace

double DistanceToPlane(const Plane& plane, const Vector3D& point)
{
    const Vector3D n = (plane.point1 - plane.origin).CrossProduct(plane.point2 - plane.origin);
    if (AllComponentsBelow(n, 1e-7))
        return DBL_MIN;
    // The normal is not of unit length, so the division makes a distance: edges (2,0,0) and
    // (0,3,0) give n = (0,0,6), and a point 5 above gives 30 / 6 = 5.
    return std::fabs(n.DotProduct(point - plane.origin)) / n.Length();
}

Matrix4x4 RotationBetweenFrames(Vector3D& a1, Vector3D& b1, Vector3D& a2, Vector3D& b2)
{
    a1.Normalize();
    b1.Normalize();
    a2.Normalize();
    b2.Normalize();

    const Vector3D n1 = b1.CrossProduct(a1);
    const Vector3D n2 = b2.CrossProduct(a2);
    Vector3D axis1 = n1.CrossProduct(n2);
    // Antiparallel normals still turn by pi, about a line in the first plane.
    if (AllComponentsBelow(axis1, 1e-7))
        axis1 = b1;
    // Turns the first pair's plane into the second's; a1 must follow before the remaining angle to
    // a2 is measured.
    const Matrix4x4 r1 = Quaternion(n1.AngleTo(n2), axis1).ToMatrix();

    a1 = r1.TransformVector(a1);
    a1.Normalize();

    // Both vectors now lie in the second plane, so this axis runs along n2, which stands in when
    // they are parallel or opposite.
    Vector3D axis2 = a1.CrossProduct(a2);
    if (AllComponentsBelow(axis2, 1e-7))
        axis2 = n2;
    const Matrix4x4 r2 = Quaternion(a1.AngleTo(a2), axis2).ToMatrix();
    return r2 * r1;
}

Matrix4x4 PlaneToPlaneTransform(const Plane& from, const Plane& to)
{
    Vector3D cornersA[4];
    Vector3D cornersB[4];
    from.GetCorners(cornersA);
    to.GetCorners(cornersB);

    Vector3D uA = cornersA[1] - cornersA[0];
    Vector3D wA = cornersA[0] - cornersA[3];
    Vector3D uB = cornersB[1] - cornersB[0];
    Vector3D wB = cornersB[0] - cornersB[3];

    // A zero first edge has no size to compare; keep the size rather than divide by zero.
    const double lengthA = uA.Length();
    const double scale = lengthA < 1e-7 ? 1.0 : uB.Length() / lengthA;
    const Matrix4x4 rotation = RotationBetweenFrames(uA, wA, uB, wB);

    // Read from the right: centre to the origin, scale, rotate, then out to the new centre.
    return Matrix4x4::Translation(to.GetCenter()) * rotation * Matrix4x4::Scale(scale) *
           Matrix4x4::Translation(-from.GetCenter());
}

bool IntersectPlanes(const Vector3D& normal1, const Vector3D& point1, const Vector3D& normal2,
                     const Vector3D& point2, Vector3D& point, Vector3D& secondPoint)
{
    Vector3D u1 = normal1;
    if (!u1.Normalize())
        u1 = Vector3D(0.0, 1.0, 0.0);
    Vector3D u2 = normal2;
    if (!u2.Normalize())
        u2 = Vector3D(0.0, 1.0, 0.0);

    // The length is the sine of the angle between the planes; the negated test also refuses NaN.
    Vector3D d = u1.CrossProduct(u2);
    if (!(d.Length() > 0.001))
        return false;
    d.Normalize();

    const double b = u1.DotProduct(u2);
    const double c = u1.DotProduct(point1);
    const double dd = u2.DotProduct(u2);
    const double e = u2.DotProduct(point2);
    const double f = b * b - dd * u1.DotProduct(u1);

    // Solves u1 . p = c and u2 . p = e for p in the span of both normals. Planes x = 3 and y = 4
    // give b = 0, f = -1 and the point (3,4,0).
    point = u1 * ((b * e - dd * c) / f) + u2 * ((b * c - dd * e) / f);
    secondPoint = point + d * 100.0;
    return true;
}

bool IntersectLines(const Vector3D& p0, const Vector3D& p1, const Vector3D& q0In, const Vector3D& q1In,
                    Vector3D& point)
{
    const Vector3D d = p1 - p0;
    const Vector3D q0 = q0In - p0;
    const Vector3D q1 = q1In - p0;

    double t = 0.0;
    const double detXY = d.x * (q0.y - q1.y) + d.y * (q1.x - q0.x);
    const double detXZ = d.x * (q0.z - q1.z) + d.z * (q1.x - q0.x);
    const double detYZ = d.y * (q0.z - q1.z) + d.z * (q1.y - q0.y);
    // With P from (0,0,0) to (4,0,0) and Q from (1,-1,0) to (1,1,0), detXY = -8 and t = -2 / -8 =
    // 0.25, the point (1,0,0).
    if (std::fabs(detXY) > 0.1)
        t = (q1.x * q0.y - q0.x * q1.y) / detXY;
    else if (std::fabs(detXZ) > 0.1)
        t = (q1.x * q0.z - q0.x * q1.z) / detXZ;
    else if (std::fabs(detYZ) > 0.1)
        t = (q1.y * q0.z - q0.y * q1.z) / detYZ;
    else
        return false;

    point = p0 + d * t;
    return true;
}

} // namespace VornDicomArithmetic
