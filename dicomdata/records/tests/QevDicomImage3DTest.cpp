#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomSeries.h"

#include "foundation/testsupport/GeometryExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using GeometryExpect::ExpectNear;
using QevDatapackage::QevDicomImage3D;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector3D;

namespace
{

// A few products and sums of the inputs: equal but for rounding.
constexpr double kExact = 1e-12;

std::shared_ptr<QevDicomImage3D> MakeVolume(int columns, int rows, int slices, double sx, double sy, double sz,
                                            const Vector3D& x, const Vector3D& y, const Vector3D& z,
                                            const Vector3D& origin = Vector3D(0.0, 0.0, 0.0))
{
    auto volume = std::make_shared<QevDicomImage3D>();
    volume->SetDimensions(columns, rows, slices);
    volume->SetSpacing(sx, sy, sz);
    volume->SetGeometry(origin, x, y, z);
    volume->UpdateMatrices();
    return volume;
}

} // namespace

// 512 x 512 at 0.5 mm, 100 slices at 2 mm, slices toward the head: the longest side (256 mm) spans 1,
// model x follows the columns (patient left), y the slices (head), z the rows reversed (front).
TEST(QevDicomImage3D, AxialStackModelMatrixCentresScalesAndTurnsToPatientAxes)
{
    auto volume = MakeVolume(512, 512, 100, 0.5, 0.5, 2.0, Vector3D(1, 0, 0), Vector3D(0, 1, 0), Vector3D(0, 0, 1));
    const Matrix4x4& model = volume->GetModelMatrix();
    // Outer edges of the voxel grid (half a voxel beyond the corner centres).
    ExpectNear(model.TransformPoint(Vector3D(-0.5, -0.5, -0.5)), Vector3D(-0.5, -200.0 / 256.0 / 2.0, 0.5), kExact);
    ExpectNear(model.TransformPoint(Vector3D(511.5, 511.5, 99.5)), Vector3D(0.5, 200.0 / 256.0 / 2.0, -0.5), kExact);
    // One voxel step along each index: 0.5/256 along x, 2/256 along y, -0.5/256 along z.
    ExpectNear(model.TransformVector(Vector3D(1, 0, 0)), Vector3D(0.5 / 256.0, 0, 0), kExact);
    ExpectNear(model.TransformVector(Vector3D(0, 0, 1)), Vector3D(0, 2.0 / 256.0, 0), kExact);
    ExpectNear(model.TransformVector(Vector3D(0, 1, 0)), Vector3D(0, 0, -0.5 / 256.0), kExact);
}

// Turned by 45 degrees in the axial plane, anterior and left both pick the x axis: no axis turn.
TEST(QevDicomImage3D, AmbiguousAxesKeepTheCentredScaledMatrix)
{
    const double a = std::sqrt(0.5);
    auto volume = MakeVolume(10, 20, 5, 1.0, 1.0, 2.0, Vector3D(a, a, 0), Vector3D(a, -a, 0), Vector3D(0, 0, 1));
    const Matrix4x4& model = volume->GetModelMatrix();
    // S x T with e = 20: voxel (0, 0, 0) -> (-4.5 / 20, -9.5 / 20, -2 * 2 / 20).
    ExpectNear(model.TransformPoint(Vector3D(0, 0, 0)), Vector3D(-4.5 / 20.0, -9.5 / 20.0, -4.0 / 20.0), kExact);
    ExpectNear(model.TransformVector(Vector3D(0, 0, 1)), Vector3D(0, 0, 0.1), kExact);
}

TEST(QevDicomImage3D, VoxelToPatientMapsIndicesThroughSpacingAxesAndOrigin)
{
    // A coronal stack: columns along patient x, rows toward the feet, slices toward the back.
    auto volume = MakeVolume(8, 6, 4, 0.7, 0.9, 3.0, Vector3D(1, 0, 0), Vector3D(0, 0, -1), Vector3D(0, 1, 0),
                             Vector3D(-10, 20, 30));
    const Matrix4x4& m = volume->GetVoxelToPatientMatrix();
    ExpectNear(m.TransformPoint(Vector3D(0, 0, 0)), Vector3D(-10, 20, 30), kExact);
    ExpectNear(m.TransformPoint(Vector3D(7, 5, 3)), Vector3D(-10 + 7 * 0.7, 20 + 3 * 3.0, 30 - 5 * 0.9), kExact);
    // Coronal: model y (head) is the rows reversed, model z (front) the slices reversed.
    const Matrix4x4& model = volume->GetModelMatrix();
    const Vector3D rowStep = model.TransformVector(Vector3D(0, 1, 0));
    const Vector3D sliceStep = model.TransformVector(Vector3D(0, 0, 1));
    EXPECT_LT(rowStep.y, 0.0);
    EXPECT_LT(sliceStep.z, 0.0);
    EXPECT_NEAR(rowStep.x, 0.0, 1e-15);
    EXPECT_NEAR(sliceStep.y, 0.0, 1e-15);
}

struct NearestAxisCase
{
    const char* name;
    Vector3D direction;
    Vector3D expected;
};

class NearestAxis : public ::testing::TestWithParam<NearestAxisCase>
{
};

TEST_P(NearestAxis, PicksTheLargestDotProductWithItsSign)
{
    const double a = std::sqrt(0.5);
    // x axis (1, 0, 0), y axis (0, a, a), z axis (0, -a, a).
    const Vector3D result = QevDicomImage3D::NearestVolumeAxis(GetParam().direction, Vector3D(1, 0, 0),
                                                               Vector3D(0, a, a), Vector3D(0, -a, a));
    ExpectNear(result, GetParam().expected, kExact);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NearestAxis,
    ::testing::Values(NearestAxisCase{"AlongX", Vector3D(-1, 0, 0), Vector3D(-1, 0, 0)},
                      NearestAxisCase{"XWinsTies", Vector3D(1, 0.5, 0.5), Vector3D(1, 0, 0)},
                      NearestAxisCase{"YStrictlyLargest", Vector3D(0, 1, 0.5), Vector3D(0, 1, 0)},
                      NearestAxisCase{"ZStrictlyLargestNegative", Vector3D(0, 1, -0.9), Vector3D(0, 0, -1)},
                      // Head (0, 0, 1) is equally near the y and z axes and farther from x.
                      NearestAxisCase{"YZTieGivesPlusY", Vector3D(0, 0, 1), Vector3D(0, 1, 0)},
                      NearestAxisCase{"YZTieNegativeStillPlusY", Vector3D(0, 0, -1), Vector3D(0, 1, 0)},
                      NearestAxisCase{"ZeroDotIsNegative", Vector3D(0, 0, 0), Vector3D(-1, 0, 0)}),
    [](const ::testing::TestParamInfo<NearestAxisCase>& info) { return std::string(info.param.name); });

TEST(QevDicomImage3D, VoxelBufferAndValueRangeFollowThePixelFormat)
{
    auto volume = std::make_shared<QevDicomImage3D>();
    volume->SetDimensions(3, 2, 2);
    volume->SetPixelFormat(1, 16, 1);
    auto* voxels = reinterpret_cast<std::int16_t*>(volume->AllocateVoxelBuffer());
    ASSERT_NE(voxels, nullptr);
    EXPECT_EQ(volume->GetVoxelBufferSize(), 3u * 2u * 2u * 2u);
    EXPECT_EQ(volume->GetElementCount(), 12u);
    for (int i = 0; i < 12; ++i)
        voxels[i] = static_cast<std::int16_t>(i * 100 - 700);
    EXPECT_TRUE(volume->ComputeMinMax());
    EXPECT_EQ(volume->GetMinValue(), -700.0);
    EXPECT_EQ(volume->GetMaxValue(), 400.0);

    // Three samples: the range is not computed; 32 bits: no voxel type, no buffer.
    volume->SetPixelFormat(3, 8, 0);
    volume->SetValueRange(65535.0, -65535.0);
    EXPECT_FALSE(volume->ComputeMinMax());
    EXPECT_EQ(volume->GetMinValue(), 65535.0);
    volume->SetPixelFormat(1, 32, 0);
    EXPECT_EQ(volume->AllocateVoxelBuffer(), nullptr);
    EXPECT_EQ(volume->GetPixelData(), nullptr);
}

TEST(QevDicomImage3D, WithoutSeriesNothingIsInvertedAndModalityIsEmpty)
{
    auto volume = std::make_shared<QevDicomImage3D>();
    volume->SetVolumeModality("PT");
    {
        auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
        volume->SetSeries(series);
        EXPECT_FALSE(volume->IsInverted()); // a series without images
    }
    EXPECT_EQ(volume->GetSeries(), nullptr);
    EXPECT_FALSE(volume->IsInverted());
    EXPECT_EQ(volume->GetModality(), "");
    EXPECT_EQ(volume->GetVolumeModality(), "PT");
}

// A fused window places the volume with its own model matrix; the shared volume keeps its own.
TEST(QevDicomImage3D, CloneWithModelMatrixSharesVoxelsButNotPlacement)
{
    auto volume = MakeVolume(4, 4, 4, 1, 1, 1, Vector3D(1, 0, 0), Vector3D(0, 1, 0), Vector3D(0, 0, 1));
    volume->SetPixelFormat(1, 8, 0);
    ASSERT_NE(volume->AllocateVoxelBuffer(), nullptr);
    const Matrix4x4 original = volume->GetModelMatrix();
    const Matrix4x4 other = Matrix4x4::Translation(Vector3D(1, 2, 3));

    auto clone = volume->CloneWithModelMatrix(other);
    EXPECT_EQ(clone->GetPixelData(), volume->GetPixelData());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(clone->GetModelMatrix().m[i], other.m[i]);
        EXPECT_EQ(volume->GetModelMatrix().m[i], original.m[i]);
        EXPECT_EQ(clone->GetVoxelToPatientMatrix().m[i], volume->GetVoxelToPatientMatrix().m[i]);
    }
    EXPECT_NE(clone->GetIdentifier(), volume->GetIdentifier());
}
