/*
 * Works out the corners, unit normal and centre of a parallelogram from its three stored points,
 * keeping no other state.
 */
#include "foundation/Plane.h"

namespace VornDicomArithmetic
{

void Plane::GetCorners(Vector3D (&corners)[4]) const
{
    corners[0] = origin;
    corners[1] = point1;
    corners[2] = point1 + point2 - origin;
    corners[3] = point2;
}

Vector3D Plane::GetNormal() const
{
    Vector3D normal = (point1 - origin).CrossProduct(point2 - origin);
    normal.Normalize();
    return normal;
}

Vector3D Plane::GetCenter() const
{
    // Half of both edges from the origin, where the diagonals cross.
    return origin + ((point1 - origin) + (point2 - origin)) * 0.5;
}

} // namespace VornDicomArithmetic
