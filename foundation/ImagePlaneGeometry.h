#pragma once

#include "foundation/Matrix4x4.h"
#include "foundation/Vector3D.h"

namespace VornDicomArithmetic
{

/// What the reference-line geometry needs of one 2D image; the data layer fills it from its image
/// record, so this layer does not depend on DICOM.
struct ImagePlaneGeometry
{
    bool hasOrientation = false;
    Vector3D rowDirection{1.0, 0.0, 0.0};
    Vector3D columnDirection{0.0, 1.0, 0.0};
    Vector3D position{0.0, 0.0, 0.0};
    /// Pixel (column, row, 0) to patient millimetres.
    Matrix4x4 pixelToPatient;
    int rows = 0;
    int columns = 0;
};

/// The two points where the line P0 P1 crosses the border of the image's pixel rectangle
/// (pixel centres (0, 0) to (columns - 1, rows - 1)). False when it crosses fewer than two edges.
bool ClipLineToImage(const ImagePlaneGeometry& image, const Vector3D& p0, const Vector3D& p1,
                     Vector3D& first, Vector3D& second);

/// The reference line of image A on image B: where A's plane cuts B, as two points on B's border.
/// False without orientations, for planes less than 0.349 rad apart, or when the line misses B.
bool CalculateImageIntersection(const ImagePlaneGeometry& a, const ImagePlaneGeometry& b, Vector3D& first,
                                Vector3D& second);

} // namespace VornDicomArithmetic
