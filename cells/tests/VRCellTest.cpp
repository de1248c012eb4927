/*
 * Tests the VR cell as a camera control: pan, zoom and rotation take view pixels or factors, and
 * their results are checked on the scene's camera and by carrying points between view and world.
 * Most tests start from a cell that already has a volume and a size; cells built by hand show what
 * happens when one of these is lacking. The other tests cover the patient orientation of the view,
 * the flags handed to the scene, and the title and text layout by modality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "cells/CommandIds.h"
#include "cells/VRCell.h"
#include "cells/tests/CellTestSupport.h"
#include "cells/testsupport/TestCells.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "foundation/Camera.h"
#include "foundation/testsupport/GeometryExpect.h"
#include "platform/ResourceUtility.h"
#include "scene/RenderVRScene.h"

using GeometryExpect::ExpectNear;
using KastorinTest::ImageRecipe;
using KastorinTest::MakeTHDCell;
using VornDicomArithmetic::Camera;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Works on its own copy, because Normalize changes the vector in place.
Vector3D Unit(Vector3D v)
{
    v.Normalize();
    return v;
}

// A 12 x 8 x 5 axial volume of 1 x 1 x 3 mm voxels.
KastorinTest::VolumePtr MakeVolume(const std::string& modality = "CT")
{
    // Three different extents, and slices further apart than pixels, keep a swapped axis from
    // passing unnoticed.
    ImageRecipe recipe;
    recipe.columns = 12;
    recipe.rows = 8;
    recipe.modality = modality;
    return KastorinTest::MakeVolume(recipe, 5, 3.0, [](int x, int y, int z) { return x + y + z; });
}

// The 3D window's VR cell and its usual size here.
constexpr int kIndex = 9, kWidth = 160, kHeight = 120;

// Where the volume's centre voxel shows.
Vector2D CentreOnScreen(const VRCell& cell, const QevDatapackage::QevDicomImage3D& volume)
{
    // Half of each extent is rounded with halves going up: trunc(6.5) = 6, trunc(4.5) = 4 and
    // trunc(3.0) = 3, so the centre voxel is (6, 4, 3). RotateInPlane must turn about this same
    // point, or the centre would wander in its test.
    const Vector3D voxel(std::trunc(volume.GetColumns() * 0.5 + 0.5), std::trunc(volume.GetRows() * 0.5 + 0.5),
                         std::trunc(volume.GetSlices() * 0.5 + 0.5));
    return cell.WorldToView(volume.GetModelMatrix().TransformPoint(voxel));
}

} // namespace

TEST(VRCell, PanThereAndBackRestoresTheCamera)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<VRCell>(kIndex, volume, kWidth, kHeight);
    const Camera start = cell->GetVRScene()->GetCamera();
    const Vector3D shown = cell->ViewToWorld(Vector2D(20, 30));

    // The world point under (20, 30) must follow the mouse to (20 + 13, 30 - 7) = (33, 23). The
    // focal point is checked as well, to prove that the camera itself moved and not just an offset
    // in the view.
    cell->Pan(13, -7);
    ExpectNear(cell->WorldToView(shown), Vector2D(33, 23));
    EXPECT_GT((cell->GetVRScene()->GetCamera().GetFocalPoint() - start.GetFocalPoint()).Length(), 1e-3);

    cell->Pan(-13, 7);
    const Camera back = cell->GetVRScene()->GetCamera();
    ExpectNear(back.GetPosition(), start.GetPosition());
    ExpectNear(back.GetFocalPoint(), start.GetFocalPoint());
    ExpectNear(back.GetViewUp(), start.GetViewUp());
}

TEST(VRCell, ZoomNarrowsTheCameraAndFitWindowUndoesIt)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<VRCell>(kIndex, volume, kWidth, kHeight);
    const double scale = cell->GetVRScene()->GetCamera().GetParallelScale();
    // Panning first puts FitWindow to work on a camera that is both moved and zoomed. The pan must
    // leave the parallel scale alone.
    cell->Pan(10, 10);
    cell->Zoom(2.0);
    EXPECT_NEAR(cell->GetVRScene()->GetCamera().GetParallelScale(), scale / 2.0, 1e-12);
    EXPECT_DOUBLE_EQ(cell->GetScene()->GetZoomFactor(), 2.0);
    // The scale is divided by the factor, so zero and values close to it are ignored and the zoom
    // stays at 2.0.
    cell->Zoom(0.0);
    cell->Zoom(1e-8);
    EXPECT_DOUBLE_EQ(cell->GetScene()->GetZoomFactor(), 2.0);

    cell->FitWindow();
    EXPECT_NEAR(cell->GetVRScene()->GetCamera().GetParallelScale(), scale, 1e-12);
    EXPECT_DOUBLE_EQ(cell->GetScene()->GetZoomFactor(), 1.0);
}

TEST(VRCell, TrackballOrbitsTheFocalPointAndADragFromOutsideDoesNothing)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<VRCell>(kIndex, volume, kWidth, kHeight);
    const Camera start = cell->GetVRScene()->GetCamera();

    // The drag starts one pixel left of the view and is ignored, although it ends inside.
    cell->Rotate(Vector2D(-1, 60), Vector2D(40, 60));
    const Camera same = cell->GetVRScene()->GetCamera();
    ExpectNear(same.GetPosition(), start.GetPosition());
    ExpectNear(same.GetViewUp(), start.GetViewUp());

    // From the centre of the 160 x 120 view 20 pixels to the right. An orbit keeps the focal point
    // and the distance to it; the lower bound of 0.05 on the angle shows that the direction really
    // changed.
    cell->Rotate(Vector2D(80, 60), Vector2D(100, 60));
    const Camera turned = cell->GetVRScene()->GetCamera();
    ExpectNear(turned.GetFocalPoint(), start.GetFocalPoint());
    EXPECT_NEAR((turned.GetPosition() - turned.GetFocalPoint()).Length(),
                (start.GetPosition() - start.GetFocalPoint()).Length(), 1e-9);
    EXPECT_GT(turned.GetDirectionOfProjection().AngleTo(start.GetDirectionOfProjection()), 0.05);
}

TEST(VRCell, RotationInThePlaneTurnsWithTheMouseAboutTheVolumesCentre)
{
    const auto volume = MakeVolume();
    // Square, so that a view pixel spans as much of the world across as down.
    const auto cell = MakeTHDCell<VRCell>(kIndex, volume, 120, 120);
    // Off the view's centre, so that the turn must be about the volume's centre, not the view's.
    cell->Pan(25, -15);
    const Vector2D centre = CentreOnScreen(*cell, *volume);
    const Vector3D direction = cell->GetVRScene()->GetCamera().GetDirectionOfProjection();
    // View y grows downward, so the drag from right to above is a quarter turn anticlockwise at a
    // radius of 30 pixels.
    const Vector2D right = centre + Vector2D(30, 0);
    const Vector2D above = centre + Vector2D(0, -30);
    // Taken before the turn, since this world point must afterwards lie under the end of the drag.
    const Vector3D underRight = cell->ViewToWorld(right);

    cell->RotateInPlane(right, above);
    ExpectNear(CentreOnScreen(*cell, *volume), centre);
    ExpectNear(cell->WorldToView(underRight), above);
    ExpectNear(cell->GetVRScene()->GetCamera().GetDirectionOfProjection(), direction, 1e-9);

    // And back the other way.
    cell->RotateInPlane(above, right);
    ExpectNear(cell->WorldToView(underRight), right);

    // Without a volume there is no centre to turn about. The drag is a quarter turn about (5, 5),
    // the middle of the 10 x 10 view, so falling back to the view's centre would change the
    // view-up vector and fail.
    auto empty = std::make_shared<VRCell>();
    empty->GetScene()->Resize(10, 10);
    const Camera before = empty->GetVRScene()->GetCamera();
    empty->RotateInPlane(Vector2D(8, 5), Vector2D(5, 2));
    ExpectNear(empty->GetVRScene()->GetCamera().GetViewUp(), before.GetViewUp());
}

TEST(VRCell, ViewOrientationFromTheCameraInPatientSpace)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<VRCell>(kIndex, volume, kWidth, kHeight);
    Vector3D up, left;
    ASSERT_TRUE(cell->GetViewOrientation(up, left));
    // Seen from the front: the head at the top, the patient's right on the left.
    ExpectNear(Unit(up), Vector3D(0, 0, 1));
    // Patient x grows toward the patient's left, so -x is the patient's right.
    ExpectNear(Unit(left), Vector3D(-1, 0, 0));

    // The cell reports no pixel spacing even with a volume and a size.
    double x = 0.0, y = 0.0;
    EXPECT_FALSE(cell->GetPixelSpacing(x, y));
    EXPECT_FALSE(std::make_shared<VRCell>()->GetViewOrientation(up, left));
    // Before the first resize the camera is not fitted to the volume.
    auto unsized = std::make_shared<VRCell>();
    unsized->SetVolume(volume);
    EXPECT_FALSE(unsized->GetViewOrientation(up, left));
}

TEST(VRCell, ResetOrientationHandsTheFlagsToTheScene)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<VRCell>(kIndex, volume, kWidth, kHeight);
    // Both flags are first set to the opposite of what is expected, so the test passes only if
    // ResetOrientation changes them.
    cell->GetVRScene()->SetKeepView(true);
    cell->GetVRScene()->SetOrientationFlag(false);
    cell->ResetOrientation();
    EXPECT_FALSE(cell->GetVRScene()->GetKeepView());
    EXPECT_TRUE(cell->GetVRScene()->GetOrientationFlag());
}

TEST(VRCell, TitleAndLayoutFollowTheModality)
{
    struct Case
    {
        const char* modality;
        // 0 marks a modality without a layout of its own; SetVolume must then still hand the
        // overlay one layout, an empty one.
        int layout;
    };
    for (const Case& c : {Case{"CT", IDR_IMAGE_TEXT_VR_CT}, Case{"MR", IDR_IMAGE_TEXT_VR_MR},
                          Case{"PT", IDR_IMAGE_TEXT_VR_PT}, Case{"NM", 0}})
    {
        const auto volume = MakeVolume(c.modality);
        auto cell = std::make_shared<VRCell>();
        auto text = std::make_shared<CellTest::FakeImageTextOverlay>();
        cell->AddOverlay(text);
        cell->LoadImageTextLayout();
        EXPECT_TRUE(text->layouts.empty()) << "without a volume the layout stays";
        cell->SetVolume(volume);
        ASSERT_EQ(text->layouts.size(), 1u);
        EXPECT_EQ(text->layouts.back(), c.layout ? ResourceUtility::LoadXML(c.layout) : std::string()) << c.modality;

        std::string title, prefix, suffix, format;
        ASSERT_TRUE(cell->GetTagText(0x0008, 0x0008, title, prefix, suffix, format));
        EXPECT_EQ(title, "MIP");
        // The fusion volume changes the title but not the layout, which, unlike in the MPR cell,
        // stays that of the main volume's modality.
        const auto fusion = KastorinTest::RegisterVolume(MakeVolume("PT"), volume);
        ASSERT_TRUE(cell->SetFusionVolume(fusion));
        ASSERT_TRUE(cell->GetTagText(0x0008, 0x0008, title, prefix, suffix, format));
        EXPECT_EQ(title, "Fused MIP");
        EXPECT_EQ(text->layouts.back(), c.layout ? ResourceUtility::LoadXML(c.layout) : std::string())
            << "no fused MIP layout";
    }
}
