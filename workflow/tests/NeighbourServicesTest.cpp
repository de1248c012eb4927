#include "dicomdata/records/QevDicomImage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/ImagePlaneGeometry.h"
#include "workflow/testsupport/TestWindows.h"

using VornDicomArithmetic::Vector3D;

// The reference line of an axial image on a coronal one, through the image records' plane geometry.
TEST(NeighbourServices, ImagesGiveTheReferenceLineGeometryTheirPlanes)
{
    KastorinTest::ImageRecipe axial = KastorinTest::RampImage();
    KastorinTest::ImageRecipe coronal = KastorinTest::RampImage();
    coronal.columnDirection = Vector3D(0, 0, -1);
    coronal.position = Vector3D(0, 2, 2); // row r lies at z = 2 - r, so z = 0 is row 2
    const auto a = KastorinTest::MakeImage(axial);
    const auto b = KastorinTest::MakeImage(coronal);
    ASSERT_TRUE(a && b);

    const VornDicomArithmetic::ImagePlaneGeometry planeB = b->GetPlaneGeometry();
    EXPECT_TRUE(planeB.hasOrientation);
    EXPECT_EQ(planeB.rows, 4);
    EXPECT_EQ(planeB.columns, 4);
    EXPECT_EQ(planeB.columnDirection.z, -1);
    EXPECT_EQ(planeB.position.y, 2);
    const Vector3D corner = planeB.pixelToPatient.TransformPoint(Vector3D(3, 3, 0));
    EXPECT_DOUBLE_EQ(corner.x, 3);
    EXPECT_DOUBLE_EQ(corner.z, -1);

    Vector3D p, q;
    ASSERT_TRUE(VornDicomArithmetic::CalculateImageIntersection(a->GetPlaneGeometry(), planeB, p, q));
    // The line y = 2, z = 0 from B's left edge to its right edge.
    EXPECT_NEAR(std::fabs(p.x - q.x), 3, 1e-9);
    EXPECT_NEAR(std::fmin(p.x, q.x), 0, 1e-9);
    for (const Vector3D& point : {p, q})
    {
        EXPECT_NEAR(point.y, 2, 1e-9);
        EXPECT_NEAR(point.z, 0, 1e-9);
    }

    // An image without orientation has no plane to cut with.
    KastorinTest::ImageRecipe flat = KastorinTest::RampImage();
    flat.rowDirection.reset();
    const auto c = KastorinTest::MakeImage(flat);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->GetPlaneGeometry().hasOrientation);
    EXPECT_FALSE(VornDicomArithmetic::CalculateImageIntersection(c->GetPlaneGeometry(), planeB, p, q));
}
