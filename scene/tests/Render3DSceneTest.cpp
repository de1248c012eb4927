#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/testsupport/ImageRecipe.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "foundation/DefaultPalettes.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Quaternion.h"
#include "foundation/testsupport/GeometryExpect.h"
#include "scene/Render2DScene.h"
#include "scene/RenderMPRScene.h"
#include "scene/RenderVRScene.h"
#include "scene/VolumeMaxima.h"
#include "scene/tests/SceneTestSupport.h"

using GeometryExpect::ExpectNear;
using KastorinTest::ImageRecipe;
using QevDatapackage::QevDicomImage3D;
using SceneTest::MakeVolume;
using VornDicomArithmetic::Camera;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Plane;
using VornDicomArithmetic::Vector3D;
using namespace VornDicomScene;

namespace
{

// The scenes with their frame drawn on the calling thread, as the render thread would.
template <typename Scene>
class Open : public Scene
{
public:
    Open()
    {
        Scene::Initialize();
    }
    bool Draw()
    {
        VornDicomCommon::Lock lock(Scene::GetSceneMutex());
        return Scene::Render_i();
    }
    const unsigned char* At(int x, int y) const
    {
        return Scene::m_backBuffer.GetData() + (static_cast<std::size_t>(y) * Scene::m_width + x) * 4;
    }
    const VolumeMaxima* Maxima(const std::shared_ptr<QevDicomImage3D>& volume, const RenderVolumeParam& param)
    {
        return Scene::MaximaOf(volume, param);
    }
    std::vector<unsigned char> Frame() const
    {
        return std::vector<unsigned char>(Scene::m_backBuffer.GetData(),
                                          Scene::m_backBuffer.GetData() + Scene::m_backBuffer.GetByteCount());
    }
};

using MPR = Open<RenderMPRScene>;
using VR = Open<RenderVRScene>;

std::shared_ptr<QevDicomImage3D> Constant(int value, int size = 8)
{
    return SceneTest::ConstantVolume(value, size);
}

// Model space of an axial volume: x the columns, y the slices (head), z against the rows (front).
const Vector3D kAlongColumns(1, 0, 0), kAlongRowsDown(0, 0, -1), kAlongSlices(0, 1, 0);

TEST(Render3DScene, EntitiesOfMainAndFusionVolumes)
{
    MPR scene;
    auto a = Constant(1), b = Constant(2), c = Constant(3);
    double width = -1, center = -2;
    EXPECT_FALSE(scene.SetFusionVolume(b, 0.5));
    EXPECT_TRUE(scene.GetFusionVolumes().empty());
    EXPECT_FALSE(scene.GetWindow(width, center));
    EXPECT_FALSE(scene.SetWindow(100, 50));
    EXPECT_FALSE(scene.SetColorTable(nullptr));

    scene.SetVolume(a, 1.0);
    EXPECT_EQ(scene.GetVolume(), a);
    ASSERT_TRUE(scene.SetFusionVolume(b, 0.5));
    EXPECT_EQ(scene.GetFusionVolumes(), std::vector<Render3DScene::VolumePtr>{b});
    EXPECT_EQ(scene.GetBlendRatio(b), 0.5);
    ASSERT_TRUE(scene.SetFusionVolume(nullptr, 1.0)); // removes the fusion volume
    EXPECT_TRUE(scene.GetFusionVolumes().empty());
    ASSERT_NE(scene.FindEntity(a), nullptr);

    ASSERT_TRUE(scene.SetFusionVolume(b, 0.5));
    scene.SetVolume(c, 1.0); // a new main volume drops the fusion volume
    EXPECT_EQ(scene.GetVolume(), c);
    EXPECT_TRUE(scene.GetFusionVolumes().empty());
    EXPECT_EQ(scene.FindEntity(b), nullptr);

    // A volume that is not in the scene.
    EXPECT_EQ(scene.GetBlendRatio(b), 1.0);
    EXPECT_FALSE(scene.GetVolumeWindow(b, width, center));
    EXPECT_EQ(width, -1);
    EXPECT_EQ(center, -2);
    EXPECT_FALSE(scene.SetBlendRatio(b, 0.3));
    EXPECT_FALSE(scene.SetVolumeWindow(b, 1, 2));
    EXPECT_FALSE(scene.SetVolumeColorTable(b, nullptr));
    EXPECT_EQ(scene.GetVolumeColorTable(b), nullptr);
    EXPECT_FALSE(scene.SetVolumeMatrix(b, Matrix4x4()));

    // The entity defaults, then the scene-base operations on the main volume.
    ASSERT_TRUE(scene.GetWindow(width, center));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(center, 30);
    ASSERT_TRUE(scene.SetVolumeWindow(c, 80, 40));
    ASSERT_TRUE(scene.GetWindow(width, center));
    EXPECT_EQ(width, 80);
    ASSERT_TRUE(scene.SetWindow(100, 50));
    ASSERT_TRUE(scene.GetVolumeWindow(c, width, center));
    EXPECT_EQ(center, 50);
    std::vector<unsigned char> table(768, 9);
    ASSERT_TRUE(scene.SetColorTable(table.data()));
    table[0] = 1; // the scene keeps a copy
    ASSERT_NE(scene.GetVolumeColorTable(c), nullptr);
    EXPECT_EQ(scene.GetColorTable()[0], 9);
    ASSERT_TRUE(scene.SetColorTable(nullptr));
    EXPECT_EQ(scene.GetColorTable(), nullptr);
    Matrix4x4 shift = Matrix4x4::Translation(Vector3D(1, 2, 3));
    ASSERT_TRUE(scene.SetVolumeMatrix(c, shift));
    EXPECT_EQ(scene.FindEntity(c)->registrationMatrix[13], 2);

    // A released volume leaves its entity in place, unseen.
    c.reset();
    EXPECT_EQ(scene.GetVolume(), nullptr);
    EXPECT_TRUE(scene.GetWindow(width, center));
    scene.Reset();
    EXPECT_FALSE(scene.GetWindow(width, center));
}

// Stored values with slope 2 and intercept -1024 under a window in rescaled units: each pixel is
// the DICOM window of the rescaled value the view mapping points at; pixels beyond the volume
// show the window's colour of the smallest stored value.
TEST(RenderMPRScene, DrawsTheRescaledWindowAndTheMinimumAsBackground)
{
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 8;
    recipe.slope = 2.0;
    recipe.intercept = -1024.0;
    auto volume = MakeVolume(recipe, 8, 1.0, [](int x, int y, int z) { return 400 + 10 * x + 20 * y + 30 * z; });
    ASSERT_NE(volume, nullptr);
    MPR scene;
    scene.Resize(12, 10);
    scene.SetVolume(volume, 1.0);
    scene.SetPlaneOrientation(kAlongColumns, kAlongRowsDown, true); // an axial slice
    ASSERT_TRUE(scene.SetVolumeWindow(volume, 2000, 0));
    ASSERT_TRUE(scene.Draw());
    const Matrix4x4 toVoxels = volume->GetModelMatrix().Inverse();
    int inside = 0, outside = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
        {
            const Vector3D p = toVoxels.TransformPoint(scene.ViewToWorld(x, y));
            const bool in = p.x > -0.5 + 1e-9 && p.x < 7.5 - 1e-9 && p.y > -0.5 + 1e-9 && p.y < 7.5 - 1e-9;
            // The linear data interpolate to the linear function itself.
            const double stored = in ? std::floor(400 + 10 * p.x + 20 * p.y + 30 * p.z + 0.5) : 400.0;
            const int expected =
                static_cast<int>(std::floor(SceneTest::DicomWindow(2 * stored - 1024, 2000, 0) + 0.5));
            ASSERT_NEAR(scene.At(x, y)[0], expected, in ? 1 : 0) << x << "," << y;
            (in ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 40);
    EXPECT_GT(outside, 10);
    EXPECT_EQ(scene.At(0, 0)[0], 99); // window of -224: (-224 + 999.5) / 1999 * 255
}

TEST(RenderMPRScene, ViewMappingCentresTheSquareOfThePlane)
{
    MPR scene;
    scene.Resize(400, 300);
    scene.SetVolume(Constant(5), 1.0);
    // Any pan, zoom and turn: the mapping works on the displayed plane.
    const Matrix4x4 move = Matrix4x4::Translation(Vector3D(0.1, -0.2, 0.05)) *
                           VornDicomArithmetic::Quaternion(0.4, Vector3D(1, 2, 3)).ToMatrix() * Matrix4x4::Scale(1.7);
    ASSERT_TRUE(scene.SetPlaneTransform(move));
    Vector3D c[4];
    scene.GetPlane(c);
    const Vector3D centre = scene.GetPlaneCenter();
    // Pixel centres on whole view coordinates: the plane's corners on the edges of the pixels
    // 50 to 349 across and 0 to 299 down, its centre between the two middle pixels.
    ExpectNear(scene.ViewToWorld(49.5, -0.5), c[0]);
    ExpectNear(scene.ViewToWorld(349.5, 299.5), c[2]);
    ExpectNear(scene.ViewToWorld(199.5, 149.5), centre);
    ExpectNear(scene.ViewToWorld(50, 0), c[0] + (c[1] - c[0]) * (0.5 / 300) + (c[3] - c[0]) * (0.5 / 300));
    double view[2];
    EXPECT_EQ(scene.WorldToView(view, centre), view);
    EXPECT_NEAR(view[0], 199.5, 1e-9);
    EXPECT_NEAR(view[1], 149.5, 1e-9);
    scene.WorldToView(view, c[0] + scene.GetPlaneNormal() * 3.0); // off the plane: its foot
    EXPECT_NEAR(view[0], 49.5, 1e-9);
    EXPECT_NEAR(view[1], -0.5, 1e-9);
    scene.WorldToView(view, scene.ViewToWorld(17.25, 260.5));
    EXPECT_NEAR(view[0], 17.25, 1e-9);
    EXPECT_NEAR(view[1], 260.5, 1e-9);

    // The camera shows the same plane: it looks along the normal at the centre, with the
    // second edge pointing down the view.
    Camera camera = scene.GetCamera();
    ExpectNear(camera.GetFocalPoint(), centre);
    ExpectNear(camera.GetDirectionOfProjection(), scene.GetPlaneNormal());
    EXPECT_NEAR(camera.GetParallelScale(), (c[0] - c[3]).Length(), 1e-12);
    Vector3D up = c[0] - c[3];
    up.Normalize();
    ExpectNear(camera.GetViewUp(), up);
}

// Voxels of one value per column and row (below 251, each an 8-bit palette index under the window
// 256 / 128), varying from slice to slice.
int Patterned(int x, int y, int z)
{
    return (x * 37 + y * 59 + z * 23) % 251;
}

// The picture's bytes of view pixel (x, y).
template <typename Scene>
int GreyAt(const Scene& scene, int x, int y)
{
    return scene.At(x, y)[0];
}

// An axial slice at the scale of the 2D view of its image draws the 2D picture pixel for pixel,
// beyond the image too: both sample at the view pixels' centres. One view pixel per voxel shows
// the voxels themselves, not the means of neighbours half a voxel off. The values are multiples
// of 576, so that every sample at these scales (1/3, 1/4, 1/2, 1 and 7/3 voxels a pixel) is a
// whole number: one exactly halfway between two greys would go either way with the last bit of
// its position, which the two scenes work out along different paths.
TEST(RenderMPRScene, AxialSliceEqualsTheTwoDPictureOfItsImage)
{
    ImageRecipe recipe;
    recipe.columns = 7;
    recipe.rows = 5;
    const auto value = [](int x, int y, int z) { return 576 * (Patterned(x, y, z) % 100); };
    const auto volume = MakeVolume(recipe, 5, 1.0, value);
    ASSERT_NE(volume, nullptr);
    const auto series = volume->GetSeries();
    ASSERT_NE(series, nullptr);
    for (int size : {7, 14, 21, 28, 3})
    {
        // The smallest value, 0, is black: so is the background in both.
        MPR slice;
        slice.Resize(size, size);
        slice.SetVolume(volume, 1.0);
        slice.SetPlaneOrientation(kAlongColumns, kAlongRowsDown, true); // through the middle slice
        ASSERT_TRUE(slice.SetVolumeWindow(volume, 60000, 30000));
        ASSERT_TRUE(slice.Draw());
        Open<Render2DScene> flat;
        flat.Resize(size, size);
        flat.SetSeries(series);
        flat.SetImageIndex(2);
        flat.SetWindow(60000, 30000);
        ASSERT_TRUE(flat.Draw());
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(0, std::memcmp(slice.At(x, y), flat.At(x, y), 4)) << "view " << size << ": " << x << "," << y;
        if (size != 7)
            continue;
        // One pixel per voxel, the 5 rows in view rows 1 to 5: the voxel itself, and a pixel
        // picked at the edges or the centre is the voxel drawn there.
        const Matrix4x4 toVoxels = volume->GetModelMatrix().Inverse();
        for (int y = 1; y <= 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(GreyAt(slice, x, y),
                          static_cast<int>(std::floor(SceneTest::DicomWindow(value(x, y - 1, 2), 60000, 30000) + 0.5)));
        for (const auto& pixel : {std::make_pair(0, 1), std::make_pair(6, 1), std::make_pair(0, 5),
                                  std::make_pair(6, 5), std::make_pair(3, 3)})
        {
            const Vector3D world = slice.ViewToWorld(pixel.first, pixel.second);
            ExpectNear(toVoxels.TransformPoint(world), Vector3D(pixel.first, pixel.second - 1, 2));
            double view[2];
            slice.WorldToView(view, world);
            EXPECT_NEAR(view[0], pixel.first, 1e-9);
            EXPECT_NEAR(view[1], pixel.second, 1e-9);
        }
    }
}

TEST(RenderMPRScene, TransformsRefusedKeptAndReset)
{
    MPR scene;
    scene.Resize(64, 64);
    scene.SetVolume(Constant(5), 1.0);
    const Plane base = scene.GetBasePlane();
    const Matrix4x4 move = Matrix4x4::Translation(Vector3D(0.1, 0, 0));
    ASSERT_TRUE(scene.SetPlaneTransform(move));
    Matrix4x4 zero;
    for (double& e : zero.m)
        e = 0.0;
    EXPECT_FALSE(scene.SetPlaneTransform(zero));
    EXPECT_EQ(scene.GetPlaneTransform()[12], 0.1);

    // SetPlane shows exactly the plane given.
    const Plane wanted(Vector3D(0, 0, 0.2), Vector3D(0.3, 0, 0.2), Vector3D(0, -0.3, 0.2));
    ASSERT_TRUE(scene.SetPlane(wanted));
    Vector3D c[4];
    scene.GetPlane(c);
    ExpectNear(c[0], wanted.origin);
    ExpectNear(c[1], wanted.point1);
    ExpectNear(c[3], wanted.point2);

    // Fit window slides the plane within itself until the origin shows in the middle.
    scene.SetZoomFactor(2.5);
    scene.FitWindow();
    EXPECT_EQ(scene.GetZoomFactor(), 1.0);
    double view[2];
    scene.WorldToView(view, Vector3D(0, 0, 0));
    EXPECT_NEAR(view[0], 31.5, 1e-9);
    EXPECT_NEAR(view[1], 31.5, 1e-9);
    EXPECT_NEAR(scene.GetPlaneNormal().z, -1, 1e-12); // orientation kept

    scene.Reset();
    EXPECT_EQ(scene.GetPlaneTransform()[12], 0.0);
    EXPECT_EQ(scene.GetBasePlane().origin.x, base.origin.x);
    EXPECT_EQ(scene.GetBasePlane().point1.y, base.point1.y);
    int width = -1, height = -1;
    scene.GetSize(width, height);
    EXPECT_EQ(width, 0);
    // A scene without size still answers a usable camera.
    const Camera camera = scene.GetCamera();
    EXPECT_TRUE(std::isfinite(camera.GetParallelScale()));
    EXPECT_TRUE(std::isfinite(camera.GetAspectRatio()));
}

// Main volume 100 at ratio 1.0 and fusion volume 200: at 0.5 both are blended, at 1.0 only the
// fusion volume shows, at 0 only the main one.
TEST(RenderMPRScene, OpaqueLayerHidesTheLayersBeforeIt)
{
    auto main = Constant(100), fusion = Constant(200);
    struct Case
    {
        double ratio;
        int expected;
    };
    for (const Case& c : {Case{0.5, 150}, Case{1.0, 200}, Case{0.0, 100}})
    {
        MPR scene;
        scene.Resize(16, 16);
        scene.SetVolume(main, 1.0);
        ASSERT_TRUE(scene.SetFusionVolume(fusion, c.ratio));
        scene.SetVolumeWindow(main, 256, 128); // stored value = palette index
        scene.SetVolumeWindow(fusion, 256, 128);
        ASSERT_TRUE(scene.Draw());
        EXPECT_EQ(scene.At(8, 8)[1], c.expected) << "ratio " << c.ratio;
    }

    // The projection draws the main volume alone: the walk stops at the opaque main volume.
    VR vr;
    vr.Resize(16, 16);
    vr.SetVolume(main, 1.0);
    ASSERT_TRUE(vr.SetFusionVolume(fusion, 0.5));
    vr.SetVolumeWindow(main, 256, 128);
    vr.SetVolumeWindow(fusion, 256, 128);
    ASSERT_TRUE(vr.Draw());
    EXPECT_EQ(vr.At(8, 8)[1], 100);

    // A frame without a live volume draws nothing and still succeeds; a projection fails.
    MPR empty;
    empty.Resize(16, 16);
    empty.SetVolume(Constant(7), 1.0); // released at once
    EXPECT_TRUE(empty.Draw());
    EXPECT_EQ(empty.At(8, 8)[3], 0);
    VR gone;
    gone.Resize(16, 16);
    {
        auto volume = Constant(7);
        gone.SetVolume(volume, 1.0);
    }
    EXPECT_FALSE(gone.Draw());
}

TEST(FitVolumePlane, DefaultPlaneWithoutVolumeOrViewAndSideByOrientation)
{
    ImageRecipe recipe;
    recipe.columns = 20;
    recipe.rows = 10;
    auto volume = MakeVolume(recipe, 5, 2.0, [](int, int, int) { return 0; });
    ASSERT_NE(volume, nullptr);
    for (const Plane& p : {FitVolumePlane(nullptr, kAlongColumns, kAlongRowsDown, 100, 100, true),
                           FitVolumePlane(volume, kAlongColumns, kAlongRowsDown, 0, 0, true)})
    {
        ExpectNear(p.origin, Vector3D(-0.5, -0.5, 0));
        ExpectNear(p.point1, Vector3D(0.5, -0.5, 0));
        ExpectNear(p.point2, Vector3D(-0.5, 0.5, 0));
    }
    // Model space: the columns span 1, the rows 0.5, the slices 0.5.
    const Plane axial = FitVolumePlane(volume, kAlongColumns, kAlongRowsDown, 200, 100, true);
    EXPECT_NEAR((axial.point1 - axial.origin).Length(), 0.5, 1e-12); // 1 across 200 pixels
    const Plane sagittal = FitVolumePlane(volume, kAlongRowsDown, kAlongSlices, 200, 100, true);
    EXPECT_NEAR((sagittal.point1 - sagittal.origin).Length(), 0.5, 1e-12); // 0.5 down 100 pixels
    ExpectNear(axial.GetCenter(), volume->GetModelMatrix().TransformPoint(Vector3D(9.5, 4.5, 2)));
    // Clear: the largest extent whatever the turn.
    for (const Vector3D& first : {kAlongColumns, kAlongRowsDown, Vector3D(1, 1, 0)})
    {
        const Plane p = FitVolumePlane(volume, first, first.CrossProduct(kAlongSlices), 200, 100, false);
        EXPECT_NEAR((p.point1 - p.origin).Length(), 1.0, 1e-12);
    }
}

// The phantom CT series of the test data: 512 x 512 x 28 voxels of 0.451 x 0.451 x 5 mm.
class RealCt : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto volumes = SceneTest::LoadTestVolumes("ct-series");
        ASSERT_EQ(volumes.size(), 1u);
        s_volume = volumes.front();
    }
    static void TearDownTestSuite() { s_volume.reset(); }
    static std::shared_ptr<QevDicomImage3D> s_volume;
};

std::shared_ptr<QevDicomImage3D> RealCt::s_volume;

TEST_F(RealCt, FitsAxialAndCoronalPlanesToTheVolume)
{
    const double across = 512 * 0.451171875, length = 28 * 5.0; // millimetres
    const Vector3D centre = s_volume->GetModelMatrix().TransformPoint(Vector3D(255.5, 255.5, 13.5));
    // Axial in a square view: the 231 mm square is the longest side, 1 in the model.
    const Plane axial = FitVolumePlane(s_volume, kAlongColumns, kAlongRowsDown, 300, 300, true);
    EXPECT_NEAR((axial.point1 - axial.origin).Length(), 1.0, 1e-9);
    ExpectNear(axial.GetCenter(), centre);
    Vector3D normal = axial.GetNormal();
    EXPECT_NEAR(std::fabs(normal.y), 1.0, 1e-12);
    // Coronal in a 400 x 300 view: 231 mm across 400 pixels decides (140 mm down need less).
    const Plane coronal = FitVolumePlane(s_volume, kAlongColumns, Vector3D(0, -1, 0), 400, 300, true);
    EXPECT_NEAR((coronal.point1 - coronal.origin).Length(), 0.75, 1e-9);
    EXPECT_GT(0.75 * 300 / 300, length / across); // the slices fit down the view

    // Paging along the slices: from the first to the last slice centre, 5 mm a step.
    Vector3D lower, upper;
    double step = 0;
    ASSERT_TRUE(ComputeSliceRange(s_volume, nullptr, centre, kAlongSlices, lower, upper, step));
    const Vector3D first = s_volume->GetModelMatrix().TransformPoint(Vector3D(0, 0, 0));
    const Vector3D last = s_volume->GetModelMatrix().TransformPoint(Vector3D(0, 0, 27));
    ExpectNear(lower, Vector3D(centre.x, std::min(first.y, last.y), centre.z));
    ExpectNear(upper, Vector3D(centre.x, std::max(first.y, last.y), centre.z));
    EXPECT_NEAR(step, 5.0 / across, 1e-12);
    // Across the rows: one row, 0.451 mm.
    ASSERT_TRUE(ComputeSliceRange(s_volume, nullptr, centre, Vector3D(0, 0, 1), lower, upper, step));
    EXPECT_NEAR(step, 1.0 / 512, 1e-12);
    EXPECT_NEAR(upper.z - lower.z, 511.0 / 512, 1e-9);
    EXPECT_FALSE(ComputeSliceRange(nullptr, s_volume, centre, kAlongSlices, lower, upper, step));
}

// The PET of the same study over its CT, placed in the CT's model space through the shared frame
// of reference: the PET shows where the CT has the body.
TEST(RealPetCt, FusedPetLiesOnTheBodyOfItsCt)
{
    const auto cts = SceneTest::LoadTestVolumes("pet-ct/ibsi_sts_002/CT");
    const auto pets = SceneTest::LoadTestVolumes("pet-ct/ibsi_sts_002/PET");
    ASSERT_EQ(cts.size(), 1u);
    ASSERT_EQ(pets.size(), 1u);
    const auto ct = cts.front();
    const auto pet = KastorinTest::RegisterVolume(pets.front(), ct);
    // A PET series shows inverted by default; the uptake counts below want it bright.
    VornDicomCommon::InitDefaultPalettes();

    auto render = [&](double petRatio, bool withCt)
    {
        MPR scene;
        scene.Resize(160, 160);
        scene.SetVolume(ct, 1.0);
        scene.SetPlaneOrientation(kAlongColumns, kAlongRowsDown, true); // axial through the middle
        scene.SetVolumeWindow(ct, 400, 40);
        if (!withCt)
            scene.SetBlendRatio(ct, 0.0);
        scene.SetFusionVolume(pet, petRatio);
        scene.SetVolumeColorTable(pet, VornDicomCommon::GetDefaultGreyPalette());
        // A window over the lower 60 % of the PET's activity range (about 0 to 2 g/ml).
        const double low = pet->GetMinValue() * pet->GetRescaleSlope() + pet->GetRescaleIntercept();
        const double range = (pet->GetMaxValue() - pet->GetMinValue()) * pet->GetRescaleSlope();
        scene.SetVolumeWindow(pet, range * 0.6, low + range * 0.3);
        EXPECT_TRUE(scene.Draw());
        return scene.Frame();
    };
    const std::vector<unsigned char> ctOnly = render(0.0, true), petOnly = render(1.0, false),
                                     fused = render(0.5, true);
    // Within the CT's box: the PET is bright on the body and dark in the air around it.
    MPR geometry;
    geometry.Resize(160, 160);
    geometry.SetVolume(ct, 1.0);
    geometry.SetPlaneOrientation(kAlongColumns, kAlongRowsDown, true);
    const Matrix4x4 toCt = ct->GetModelMatrix().Inverse();
    int body = 0, air = 0, uptakeOnBody = 0;
    double petOnBody = 0, petInAir = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
        {
            const std::size_t i = (static_cast<std::size_t>(y) * 160 + x) * 4;
            ASSERT_EQ(fused[i], static_cast<int>(0.5 * ctOnly[i] + 0.5 * petOnly[i]));
            const Vector3D v = toCt.TransformPoint(geometry.ViewToWorld(x, y));
            if (!(v.x > 2 && v.x < ct->GetColumns() - 3 && v.y > 2 && v.y < ct->GetRows() - 3))
                continue;
            const bool isBody = ctOnly[i] > 30; // above about -300 HU
            const bool isUptake = petOnly[i] > 60;
            (isBody ? body : air) += 1;
            uptakeOnBody += isBody && isUptake;
            (isBody ? petOnBody : petInAir) += petOnly[i];
        }
    EXPECT_GT(body, 8000);
    EXPECT_GT(air, 4000);
    EXPECT_GT(uptakeOnBody, body * 8 / 10);
    // The PET's voxels are 5.5 mm: a blurred rim crosses the skin, the air beyond stays dark.
    EXPECT_GT(petOnBody / body, 4 * petInAir / air);
}

// The volume-rendering scene: a cube of 64 voxels, 1 in the model.
class VRSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        volume = Constant(500, 64);
        scene.SetVolume(volume, 1.0);
    }

    // A camera looking at the cube's centre whose view is `scale` model units high.
    Camera CameraOfScale(double scale, int width, int height)
    {
        Camera camera = MakeVolumeCamera(volume, Vector3D(1, 0, 0), Vector3D(0, -1, 0), width, height, true);
        camera.SetParallelScale(scale);
        return camera;
    }

    std::shared_ptr<QevDicomImage3D> volume;
    VR scene;
};

TEST_F(VRSceneTest, LevelOfDetailFollowsTheVolumesSpanOnScreen)
{
    struct Case
    {
        int width, height;
        double span; // view pixels over the cube's 64 voxels
        int level;
    };
    for (const Case& c : {Case{600, 600, 500, 3}, Case{600, 600, 900, 4}, Case{600, 600, 250, 2},
                          Case{299, 1000, 2000, 2}, Case{640, 640, 320, 3}, Case{1000, 1000, 1600, 4},
                          Case{640, 640, 300, 2}, Case{640, 640, 800, 4}}) // the two limits exactly
    {
        scene.Resize(c.width, c.height);
        const Camera camera = CameraOfScale(std::min(c.width, c.height) / c.span, c.width, c.height);
        scene.SetCamera(&camera);
        EXPECT_EQ(scene.ComputeLevelOfDetail(), c.level) << c.width << " x " << c.height << " span " << c.span;
    }
    VR empty;
    empty.Resize(600, 600);
    EXPECT_EQ(empty.ComputeLevelOfDetail(), 2);
}

// Frames timed by a clock the test moves: more than 100 ms raises the level by one, exactly 100
// does not; never so far that the reduced image falls below 64 pixels.
TEST_F(VRSceneTest, SlowInteractiveFramesCoarsenTheLevelOfDetail)
{
    auto now = std::chrono::steady_clock::time_point();
    int frameMs = 0;
    bool start = true;
    scene.SetClock(
        [&]
        {
            if (!start)
                now += std::chrono::milliseconds(frameMs);
            start = !start;
            return now;
        });
    scene.Resize(300, 300);
    scene.SetInteractive(true);
    scene.SetLevelOfDetail(3);
    struct Step
    {
        int ms, level;
    };
    for (const Step& s : {Step{100, 3}, Step{101, 4}, Step{250, 4}}) // 300 / 5 = 60 < 64: capped at 4
    {
        frameMs = s.ms;
        ASSERT_TRUE(scene.Draw());
        EXPECT_EQ(scene.GetLevelOfDetail(), s.level) << s.ms << " ms";
    }
    scene.SetInteractive(false);
    frameMs = 500;
    ASSERT_TRUE(scene.Draw()); // full resolution, never coarsened
    EXPECT_EQ(scene.GetLevelOfDetail(), 4);
}

// The scene of a window that closes: a frame asked after the stop is neither drawn nor published,
// and nobody hears of it; the frame shown before stays.
TEST(VRSceneStop, AStoppedSceneDrawsPublishesAndTellsNothing)
{
    const auto scene = std::make_shared<VR>();
    scene->SetVolume(Constant(500, 64), 1.0);
    scene->Resize(80, 60);
    const auto frames = std::make_shared<SceneTest::FrameCounter>();
    scene->Attach(frames);
    ASSERT_TRUE(scene->Render(true));
    ASSERT_EQ(frames->frames, 1);
    std::vector<unsigned char> shown(80 * 60 * 4);
    ASSERT_TRUE(scene->GetFrameBuffer(80, 60, shown.data()));

    scene->RequestStop();
    EXPECT_TRUE(scene->IsStopRequested());
    EXPECT_FALSE(scene->Draw());
    ASSERT_TRUE(scene->Render(true));
    EXPECT_EQ(frames->frames, 1);
    std::vector<unsigned char> after(shown.size());
    ASSERT_TRUE(scene->GetFrameBuffer(80, 60, after.data()));
    EXPECT_EQ(after, shown);
    scene->DetachAll();
}

// The part of a kernel record that maxima describe.
RenderVolumeParam ParamOf(const QevDicomImage3D& volume)
{
    RenderVolumeParam param;
    volume.GetDimensions(param.dims[0], param.dims[1], param.dims[2]);
    param.voxels = volume.GetPixelData();
    param.format =
        PixelFormat::FromDicom(volume.GetBitsAllocated(), volume.GetPixelRepresentation(), volume.GetSamplesPerPixel());
    return param;
}

// Maxima made with the volume (on the thread that built it) are the ones every scene draws with,
// while their maker keeps them; a preparation that stopped leaves nothing to find.
TEST(SharedMaxima, MadeWithTheVolumeAreTheScenesWhileTheirMakerKeepsThem)
{
    const auto volume = Constant(500, 32);
    std::shared_ptr<const VolumeMaxima> made = VolumeMaxima::Prepare(volume);
    ASSERT_TRUE(made);
    EXPECT_EQ(VolumeMaxima::Shared(volume, ParamOf(*volume)), made);
    {
        VR scene;
        scene.SetVolume(volume, 1.0);
        EXPECT_EQ(scene.Maxima(volume, ParamOf(*volume)), made.get());
    }

    const auto other = Constant(500, 32);
    VornDicomCommon::StopRequest stop;
    stop.Request();
    EXPECT_EQ(VolumeMaxima::Prepare(other, &stop), nullptr);
    EXPECT_EQ(VolumeMaxima::Shared(other, ParamOf(*other)), nullptr);
    made.reset();
    EXPECT_EQ(VolumeMaxima::Shared(volume, ParamOf(*volume)), nullptr);
}

// A volume of 40 slices of 4 x 4 whose maxima take a few hundred bytes.
std::shared_ptr<QevDicomImage3D> FortySlicesOfFour()
{
    return MakeVolume(ImageRecipe(), 40, 1.0, [](int x, int y, int z) { return (x * 7 + y * 3 + z) % 50; });
}

// The maxima count beside their volume while they live; maxima that do not fit are not built, the
// scene says so in one line and draws every sample instead, the same picture.
TEST(SharedMaxima, ThatDoNotFitBesideTheVolumeAreNotBuiltAndTheProjectionTakesEverySample)
{
    using QevDatapackage::PixelBudget;
    const auto volume = FortySlicesOfFour();
    ASSERT_NE(volume, nullptr);
    const std::uint64_t bytes = VolumeMaxima::BytesFor(4, 4, 40);
    EXPECT_EQ(bytes, (4u * 40u + 3u) * 4u); // a segment per row, three bricks
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    const auto draw = [&volume](VR& scene) {
        scene.Resize(40, 30);
        scene.SetVolume(volume, 1.0);
        EXPECT_TRUE(scene.Draw());
        return scene.Frame();
    };

    std::vector<unsigned char> without;
    {
        KastorinTest::LogCapture log;
        const KastorinTest::ProcessMemoryForTest small(2 * (before + bytes - 1));
        std::string why;
        EXPECT_EQ(VolumeMaxima::Prepare(volume, nullptr, &why), nullptr);
        EXPECT_EQ(why, "The projection's maxima of " + std::to_string(bytes) +
                           " bytes cannot be held: the images and "
                           "volumes open hold " +
                           std::to_string(before) + " of the " + std::to_string(before + bytes - 1) +
                           " bytes they may take");
        EXPECT_EQ(budget.HeldBytes(), before);
        VR scene;
        without = draw(scene);
        EXPECT_TRUE(scene.Draw());
        EXPECT_EQ(log.Matching("Render3DScene: " + why + "; the projection takes every sample").size(), 1u)
            << ::testing::PrintToString(log.Messages());
    }
    const KastorinTest::ProcessMemoryForTest enough(2 * (before + bytes));
    const std::shared_ptr<const VolumeMaxima> made = VolumeMaxima::Prepare(volume);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(budget.HeldBytes(), before + bytes);
    VR scene;
    EXPECT_EQ(draw(scene), without);
}

// Maxima refused for want of room are not asked for again at every frame (one line says so), but
// once memory has been given back the scene builds them for the volume it shows.
TEST(SharedMaxima, RefusedForWantOfRoomAreBuiltOnceRoomIsGivenBack)
{
    using QevDatapackage::PixelBudget;
    const auto volume = FortySlicesOfFour();
    ASSERT_NE(volume, nullptr);
    const std::uint64_t bytes = VolumeMaxima::BytesFor(4, 4, 40);
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    const KastorinTest::ProcessMemoryForTest small(2 * (before + bytes - 1));
    KastorinTest::LogCapture log;
    VR scene;
    scene.Resize(40, 30);
    scene.SetVolume(volume, 1.0);
    ASSERT_TRUE(scene.Draw());
    ASSERT_TRUE(scene.Draw());
    EXPECT_EQ(scene.Maxima(volume, ParamOf(*volume)), nullptr);
    EXPECT_EQ(log.Matching("the projection takes every sample").size(), 1u) << ::testing::PrintToString(log.Messages());

    const KastorinTest::ProcessMemoryForTest enough(2 * (before + bytes));
    ASSERT_TRUE(scene.Draw());
    const VolumeMaxima* maxima = scene.Maxima(volume, ParamOf(*volume));
    ASSERT_NE(maxima, nullptr);
    EXPECT_TRUE(maxima->Describes(ParamOf(*volume)));
    EXPECT_EQ(budget.HeldBytes(), before + bytes);
    EXPECT_EQ(log.Matching("the projection takes every sample").size(), 1u);
}

TEST_F(VRSceneTest, UnprojectAndWorldToViewInvertEachOther)
{
    scene.Resize(300, 200);
    const Camera camera = scene.GetCamera();
    Camera copy = camera;
    const Matrix4x4 toWorld = copy.GetViewProjectionMatrix().Inverse();
    // Pixel centres on whole view coordinates: the view's corners on the outer edges of its
    // corner pixels.
    ExpectNear(scene.Unproject(Vector3D(-0.5, -0.5, -1)), toWorld.TransformPoint(Vector3D(-1, 1, -1)));
    ExpectNear(scene.Unproject(Vector3D(299.5, 199.5, -1)), toWorld.TransformPoint(Vector3D(1, -1, -1)));
    ExpectNear(scene.Unproject(Vector3D(299, 0, 1)), toWorld.TransformPoint(Vector3D(1 - 1.0 / 300, 1 - 1.0 / 200, 1)));
    double view[2];
    scene.WorldToView(view, scene.ViewToWorld(123.5, 77.25));
    EXPECT_NEAR(view[0], 123.5, 1e-9);
    EXPECT_NEAR(view[1], 77.25, 1e-9);
    // A view one pixel wide unprojects to its centre rather than dividing by zero.
    scene.Resize(1, 1);
    const Vector3D p = scene.Unproject(Vector3D(0, 0, 0));
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

// A projection along the slices at one view pixel per voxel is the maximum of each voxel column
// over the slices, exactly; a pixel picked at the view's corners or centre is the voxel column
// drawn there (its ray through the pixel's centre), and maps back onto itself.
TEST(RenderVRScene, ProjectionAtOnePixelPerVoxelIsTheMaximumOverTheSlices)
{
    ImageRecipe recipe;
    recipe.columns = 9;
    recipe.rows = 7;
    const auto volume = MakeVolume(recipe, 6, 1.0, Patterned);
    ASSERT_NE(volume, nullptr);
    VR scene;
    scene.Resize(9, 7);
    scene.SetVolume(volume, 1.0);
    ASSERT_TRUE(scene.SetVolumeWindow(volume, 256, 128)); // stored value = grey
    const Matrix4x4& model = volume->GetModelMatrix();
    auto axis = [&](const Vector3D& voxels) {
        Vector3D v = model.TransformVector(voxels);
        v.Normalize();
        return v;
    };
    const Vector3D columns = axis(Vector3D(1, 0, 0)), rows = axis(Vector3D(0, 1, 0)), slices = axis(Vector3D(0, 0, 1));
    const double voxel = model.TransformVector(Vector3D(0, 1, 0)).Length();
    // From before the first slice, rows down the view; then the view's right runs along the columns.
    Camera camera = scene.GetCamera();
    const Vector3D centre = model.TransformPoint(Vector3D(4, 3, 2.5));
    camera.SetFocalPoint(centre);
    camera.SetPosition(centre - slices);
    camera.SetViewUp(-rows);
    camera.SetParallelScale(7 * voxel);
    ASSERT_GT(camera.GetDirectionOfProjection().CrossProduct(-rows).DotProduct(columns), 0.999);
    scene.SetCamera(&camera);
    ASSERT_TRUE(scene.Draw());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
        {
            int top = 0;
            for (int z = 0; z < 6; ++z)
                top = std::max(top, Patterned(x, y, z));
            ASSERT_EQ(GreyAt(scene, x, y), top) << x << "," << y;
        }
    const Matrix4x4 toVoxels = model.Inverse();
    for (const auto& pixel :
         {std::make_pair(0, 0), std::make_pair(8, 0), std::make_pair(0, 6), std::make_pair(8, 6), std::make_pair(4, 3)})
    {
        const Vector3D voxelPoint = toVoxels.TransformPoint(scene.ViewToWorld(pixel.first, pixel.second));
        EXPECT_NEAR(voxelPoint.x, pixel.first, 1e-9);
        EXPECT_NEAR(voxelPoint.y, pixel.second, 1e-9);
        double view[2];
        scene.WorldToView(view, scene.ViewToWorld(pixel.first, pixel.second));
        EXPECT_NEAR(view[0], pixel.first, 1e-9);
        EXPECT_NEAR(view[1], pixel.second, 1e-9);
    }
}

TEST_F(VRSceneTest, HomeCameraResizeFitAndReset)
{
    // A fresh scene has no camera: a default one.
    VR fresh;
    ExpectNear(fresh.GetCamera().GetPosition(), Vector3D(0, 0, 0));
    ExpectNear(fresh.GetCamera().GetFocalPoint(), Vector3D(0, 0, -1));
    EXPECT_FALSE(fresh.Draw());

    scene.Resize(200, 100);
    const Camera home = scene.GetCamera();
    const Vector3D centre = volume->GetModelMatrix().TransformPoint(Vector3D(31.5, 31.5, 31.5));
    ExpectNear(home.GetFocalPoint(), centre);
    ExpectNear(home.GetPosition(), centre + Vector3D(0, 0, 1));
    ExpectNear(home.GetViewUp(), Vector3D(0, 1, 0));
    EXPECT_NEAR(home.GetParallelScale(), 1.0, 1e-12); // the cube's height fits the view's
    EXPECT_NEAR(home.GetNearClip(), -2.0, 1e-12);
    EXPECT_NEAR(home.GetFarClip(), 6.0, 1e-12);

    Camera moved = home;
    moved.PanHorizontal(0.2);
    moved.RotateAboutAxis(0.3, Vector3D(0, 1, 0));
    ASSERT_TRUE(moved.Zoom(2.0));
    scene.SetCamera(&moved);
    scene.SetZoomFactor(2.0);
    scene.Resize(300, 300); // the viewpoint survives a resize
    Camera resized = scene.GetCamera();
    ExpectNear(resized.GetPosition(), moved.GetPosition());
    ExpectNear(resized.GetFocalPoint(), moved.GetFocalPoint());
    ExpectNear(resized.GetViewUp(), moved.GetViewUp());
    EXPECT_EQ(resized.GetAspectRatio(), 1.0);
    EXPECT_NEAR(resized.GetParallelScale(), 0.5, 1e-12); // the square view's home scale 1, zoomed twice

    scene.FitWindow(); // back onto the home focal point, zoom undone
    const Camera fitted = scene.GetCamera();
    ExpectNear(fitted.GetFocalPoint(), centre);
    EXPECT_NEAR(fitted.GetParallelScale(), 1.0, 1e-12);
    EXPECT_EQ(scene.GetZoomFactor(), 1.0);
    scene.ResetView();
    ExpectNear(scene.GetCamera().GetPosition(), centre + Vector3D(0, 0, 1));
    scene.SetCamera(nullptr);
    ExpectNear(scene.GetCamera().GetPosition(), centre + Vector3D(0, 0, 1));
}

} // namespace
