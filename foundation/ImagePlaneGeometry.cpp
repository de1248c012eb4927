#include "foundation/ImagePlaneGeometry.h"

#include "foundation/PlaneGeometry.h"

#include <cmath>

namespace VornDicomArithmetic
{

namespace
{

// Tolerance on the edge parameter, so that a line through a corner still counts.
constexpr double kEdgeTolerance = 1e-6;
// Two crossings closer than this (mm) are one crossing at a corner.
constexpr double kSamePoint = 1e-6;

bool CrossesEdge(const Vector3D& p0, const Vector3D& p1, const Vector3D& start, const Vector3D& end,
                 Vector3D& point)
{
    if (!IntersectLines(p0, p1, start, end, point))
        return false;
    // The crossing of the infinite edge line only counts when it lies on the edge itself;
    // otherwise an oblique line would be clipped to points outside the image.
    const Vector3D edge = end - start;
    const double squared = edge.DotProduct(edge);
    if (squared < 1e-14)
        return false;
    const double s = (point - start).DotProduct(edge) / squared;
    return s >= -kEdgeTolerance && s <= 1.0 + kEdgeTolerance;
}

} // namespace

bool ClipLineToImage(const ImagePlaneGeometry& image, const Vector3D& p0, const Vector3D& p1,
                     Vector3D& first, Vector3D& second)
{
    const double lastColumn = image.columns - 1.0;
    const double lastRow = image.rows - 1.0;
    const Vector3D c0 = image.pixelToPatient.TransformPoint({0.0, 0.0, 0.0});
    const Vector3D c1 = image.pixelToPatient.TransformPoint({lastColumn, 0.0, 0.0});
    const Vector3D c2 = image.pixelToPatient.TransformPoint({lastColumn, lastRow, 0.0});
    const Vector3D c3 = image.pixelToPatient.TransformPoint({0.0, lastRow, 0.0});

    const Vector3D edges[4][2] = {{c0, c1}, {c0, c3}, {c3, c2}, {c2, c1}};
    int found = 0;
    for (const auto& edge : edges)
    {
        Vector3D point;
        if (!CrossesEdge(p0, p1, edge[0], edge[1], point))
            continue;
        if (found == 0)
        {
            first = point;
            found = 1;
        }
        else if ((point - first).Length() > kSamePoint)
        {
            second = point;
            return true;
        }
    }
    return false;
}

bool CalculateImageIntersection(const ImagePlaneGeometry& a, const ImagePlaneGeometry& b, Vector3D& first,
                                Vector3D& second)
{
    // B's orientation matters as much as A's: without it its plane is made up.
    if (!a.hasOrientation || !b.hasOrientation)
        return false;
    const Vector3D normalA = a.rowDirection.CrossProduct(a.columnDirection);
    const Vector3D normalB = b.rowDirection.CrossProduct(b.columnDirection);
    if (normalA.AngleTo(normalB) < 0.349)
        return false;

    Vector3D point;
    Vector3D secondPoint;
    if (!IntersectPlanes(normalA, a.position, normalB, b.position, point, secondPoint))
        return false;
    return ClipLineToImage(b, point, secondPoint, first, second);
}

} // namespace VornDicomArithmetic
