#include "foundation/ImagePlaneGeometry.h"

#include "foundation/Angle.h"
#include "foundation/testsupport/GeometryExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VornDicomArithmetic;
using GeometryExpect::Near;

namespace
{

// Image geometry as the data layer builds it: patient = position + column * spacing * row direction
// + row * spacing * column direction.
ImagePlaneGeometry MakeImage(const Vector3D& position, const Vector3D& rowDirection,
                             const Vector3D& columnDirection, int columns, int rows, double spacing = 1.0)
{
    ImagePlaneGeometry image;
    image.hasOrientation = true;
    image.position = position;
    image.rowDirection = rowDirection;
    image.columnDirection = columnDirection;
    image.columns = columns;
    image.rows = rows;
    const Vector3D n = rowDirection.CrossProduct(columnDirection);
    const Vector3D r = rowDirection * spacing;
    const Vector3D c = columnDirection * spacing;
    image.pixelToPatient = Matrix4x4::FromRows(r.x, c.x, n.x, position.x,
                                               r.y, c.y, n.y, position.y,
                                               r.z, c.z, n.z, position.z,
                                               0, 0, 0, 1);
    return image;
}

// 101 x 101 pixels of 1 mm in z = 0: corners (0, 0), (100, 0), (100, 100), (0, 100).
const ImagePlaneGeometry kAxial = MakeImage({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 101, 101);

// A vertical plane x + y = k.
ImagePlaneGeometry Diagonal(double k)
{
    const double h = std::sqrt(0.5);
    return MakeImage({k / 2, k / 2, 0}, {h, -h, 0}, {0, 0, -1}, 64, 64);
}

TEST(ImagePlaneGeometryTest, AxialAgainstSagittal)
{
    // Sagittal at x = 100, 256 columns along y from -50, 128 rows down from z = 60.
    const ImagePlaneGeometry sagittal = MakeImage({100, -50, 60}, {0, 1, 0}, {0, 0, -1}, 256, 128);
    Vector3D first, second;
    ASSERT_TRUE(CalculateImageIntersection(kAxial, sagittal, first, second));
    // Left edge (x = 100, y = -50) at z = 0, then right edge (y = -50 + 255).
    EXPECT_TRUE(Near(first, {100, -50, 0}));
    EXPECT_TRUE(Near(second, {100, 205, 0}));
}

TEST(ImagePlaneGeometryTest, ObliqueLineIsClippedToTheImage)
{
    // x + y = 150 crosses the bottom edge (y = 100) at x = 50 and the right edge (x = 100) at y = 50.
    // The top and left edge lines are met outside the image, at (150, 0) and (0, 150).
    Vector3D first, second;
    ASSERT_TRUE(CalculateImageIntersection(Diagonal(150), kAxial, first, second));
    EXPECT_TRUE(Near(first, {50, 100, 0}));
    EXPECT_TRUE(Near(second, {100, 50, 0}));
}

TEST(ImagePlaneGeometryTest, LineThroughACornerIsNotCountedTwice)
{
    // x - y = 0 runs from corner (0, 0) to corner (100, 100); the first corner lies on two edges.
    const double h = std::sqrt(0.5);
    const ImagePlaneGeometry diagonal = MakeImage({0, 0, 0}, {h, h, 0}, {0, 0, 1}, 64, 64);
    Vector3D first, second;
    ASSERT_TRUE(CalculateImageIntersection(diagonal, kAxial, first, second));
    EXPECT_TRUE(Near(first, {0, 0, 0}, 1e-9));
    EXPECT_TRUE(Near(second, {100, 100, 0}, 1e-9));
}

TEST(ImagePlaneGeometryTest, LineMissingTheImageGivesFalse)
{
    Vector3D first, second;
    EXPECT_FALSE(CalculateImageIntersection(Diagonal(300), kAxial, first, second));
}

TEST(ImagePlaneGeometryTest, NearlyParallelOrUnorientedPlanesGiveFalse)
{
    const double a = 10.0 * kPi / 180.0;
    const ImagePlaneGeometry tilted =
        MakeImage({0, 0, 10}, {1, 0, 0}, {0, std::cos(a), std::sin(a)}, 101, 101);
    Vector3D first, second;
    EXPECT_FALSE(CalculateImageIntersection(tilted, kAxial, first, second));

    ImagePlaneGeometry unoriented = MakeImage({100, -50, 60}, {0, 1, 0}, {0, 0, -1}, 256, 128);
    unoriented.hasOrientation = false;
    EXPECT_FALSE(CalculateImageIntersection(unoriented, kAxial, first, second));
    EXPECT_FALSE(CalculateImageIntersection(kAxial, unoriented, first, second));
}

TEST(ImagePlaneGeometryTest, ClipLineToImageWithSpacing)
{
    // 0.5 mm pixels: corners (0, 0) to (50, 50); the line y = 10 crosses x = 0 and x = 50.
    const ImagePlaneGeometry image = MakeImage({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 101, 101, 0.5);
    Vector3D first, second;
    ASSERT_TRUE(ClipLineToImage(image, {-20, 10, 0}, {80, 10, 0}, first, second));
    EXPECT_TRUE(Near(first, {0, 10, 0}));
    EXPECT_TRUE(Near(second, {50, 10, 0}));
}

TEST(ImagePlaneGeometryTest, DegenerateImageGivesFalse)
{
    const ImagePlaneGeometry oneRow = MakeImage({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 100, 1);
    Vector3D first, second;
    EXPECT_FALSE(ClipLineToImage(oneRow, {50, -20, 0}, {50, 80, 0}, first, second));
    const ImagePlaneGeometry empty = MakeImage({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0);
    EXPECT_FALSE(ClipLineToImage(empty, {50, -20, 0}, {50, 80, 0}, first, second));
}

} // namespace
