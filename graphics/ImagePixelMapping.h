#pragma once

#include <vector>

#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"

namespace QevDatapackage
{
class QevDicomImage;
}

// From a 2D measurement's image points (2-D scene coordinates of its image) to the image's pixels
// and to patient space.

/// Pixel positions (column, row; pixel centres on whole numbers, not rounded) of image points,
/// through the inverse of the image's pixel-to-scene matrix; false when that cannot be inverted.
bool ImagePointsToPixels(const QevDatapackage::QevDicomImage& image,
                         const std::vector<VornDicomArithmetic::Vector3D>& imagePoints,
                         std::vector<VornDicomArithmetic::Vector2D>& pixels);

/// Patient position in mm of a pixel position of the image (in its plane).
VornDicomArithmetic::Vector3D PixelToPatient(const QevDatapackage::QevDicomImage& image,
                                             const VornDicomArithmetic::Vector2D& pixel);

/// The pixel (column, row) a position rounds to, halves away from zero; false when that lies
/// outside columns x rows (outputs then unspecified).
bool RoundToImagePixel(const VornDicomArithmetic::Vector2D& position, int columns, int rows, int& column, int& row);

/// A real number rounded half away from zero; false (out untouched) for values no int holds and NaN.
bool RoundToPixel(double value, int& out);
