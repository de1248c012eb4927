/*
 * Takes measurement points from image coordinates to pixels, takes pixels on to patient space, and
 * rounds real positions to whole pixel indices.
 */
#include "graphics/ImagePixelMapping.h"

#include <cmath>
#include <limits>

#include "dicomdata/records/QevDicomImage.h"
#include "foundation/Matrix3x3.h"
#include "foundation/Matrix4x4.h"

using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

bool ImagePointsToPixels(const QevDatapackage::QevDicomImage& image, const std::vector<Vector3D>& imagePoints,
                         std::vector<Vector2D>& pixels)
{
    const Matrix3x3 pixelToScene = image.GetPixelToSceneMatrix();
    if (!pixelToScene.IsInvertible())
        return false;
    // Inverted once for all points. `pixels` is cleared only after the check above, so a failure
    // leaves the caller's old contents in place.
    const Matrix3x3 sceneToPixel = pixelToScene.Inverse();
    pixels.clear();
    pixels.reserve(imagePoints.size());
    for (const Vector3D& p : imagePoints)
        pixels.push_back(sceneToPixel.TransformPoint(Vector2D(p.x, p.y)));
    return true;
}

Vector3D PixelToPatient(const QevDatapackage::QevDicomImage& image, const Vector2D& pixel)
{
    return image.GetPixelToPatientMatrix().TransformPoint(Vector3D(pixel.x, pixel.y, 0.0));
}

bool RoundToImagePixel(const Vector2D& position, int columns, int rows, int& column, int& row)
{
    // The bounds apply to the rounded values: with 512 columns, -0.4 gives 0 and 511.4 gives 511,
    // both accepted, while -0.5 gives -1 and 511.5 gives 512, both refused.
    return RoundToPixel(position.x, column) && RoundToPixel(position.y, row) && column >= 0 && column < columns &&
           row >= 0 && row < rows;
}

bool RoundToPixel(double value, int& out)
{
    const double rounded = std::round(value);
    // The range test must come before the cast, because converting a double that int cannot hold
    // is undefined. It is written as a negated condition so that NaN, which fails both
    // comparisons, is refused too.
    if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max()))
        return false;
    out = static_cast<int>(rounded);
    return true;
}
