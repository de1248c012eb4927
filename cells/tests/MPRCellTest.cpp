/*
 * Checks how an MPRCell places, moves and measures its slice through a small synthetic volume, and
 * which title and text layout it reports. The geometry tests put a volume in a cell whose index
 * picks the starting plane, apply mouse or world-space steps, and compare the slice before and
 * after. They look at the result in two ways: the slice's corners, centre and normal in world
 * space, and the pixel mapping of ViewToWorld and WorldToView. World coordinates are not patient
 * coordinates, so tests that speak of patient directions or millimetres go through the volume's
 * world-to-patient matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "cells/CommandIds.h"
#include "cells/MPRCell.h"
#include "cells/PlaneType.h"
#include "cells/tests/CellTestSupport.h"
#include "cells/testsupport/TestCells.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "foundation/Angle.h"
#include "foundation/Plane.h"
#include "foundation/testsupport/GeometryExpect.h"
#include "platform/ResourceUtility.h"
#include "scene/RenderMPRScene.h"

using GeometryExpect::ExpectNear;
using KastorinTest::ImageRecipe;
using KastorinTest::MakeTHDCell;
using VornDicomArithmetic::kPi;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Plane;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Takes its argument by value because Normalize works in place; the caller's vector keeps its
// length.
Vector3D Unit(Vector3D v)
{
    v.Normalize();
    return v;
}

// A 10 x 8 x 6 CT volume of 1 x 1 x 2 mm voxels whose rows and columns run along the given
// patient directions (an axial acquisition by default).
KastorinTest::VolumePtr MakeVolume(const Vector3D& row = Vector3D(1, 0, 0), const Vector3D& column = Vector3D(0, 1, 0),
                                   const std::string& modality = "CT")
{
    ImageRecipe recipe;
    recipe.columns = 10;
    recipe.rows = 8;
    recipe.rowDirection = row;
    recipe.columnDirection = column;
    recipe.position = Vector3D(-20.0, 30.0, 5.0);
    recipe.modality = modality;
    // The value spells out the voxel's index: x 3, y 2, z 4 gives 3 + 20 + 400 = 423. No two
    // voxels share a value, because x and y both stay below 10.
    return KastorinTest::MakeVolume(recipe, 6, 2.0, [](int x, int y, int z) { return x + 10 * y + 100 * z; });
}

// The usual size of a cell here.
constexpr int kWidth = 120, kHeight = 90;

// Row and column shape the volume; right and down are the expected answer. All four are unit
// vectors, so normalised results can be compared with them directly.
struct OrientationCase
{
    // Cell index that selects the plane. The cases repeat every three: 0, 3, 6 axial; 1, 4, 7
    // coronal; 2, 5, 8 sagittal.
    int index;
    Vector3D row;    // of the acquisition
    Vector3D column;
    Vector3D right;  // patient direction along the view's x
    Vector3D down;   // along its y
};

class InitialOrientation : public ::testing::TestWithParam<OrientationCase>
{
};

} // namespace

// Tests the orientation twice, by separate routes: the directions the cell reports, and the
// directions found by stepping one pixel through ViewToWorld. An error in only one of the two
// would make them disagree.
TEST_P(InitialOrientation, FollowsThePlaneTypeOfTheIndexWhateverTheAcquisition)
{
    const OrientationCase& c = GetParam();
    const auto volume = MakeVolume(c.row, c.column);
    ASSERT_TRUE(volume);
    const auto cell = MakeTHDCell<MPRCell>(c.index, volume, kWidth, kHeight);
    Vector3D up, left;
    ASSERT_TRUE(cell->GetViewOrientation(up, left));
    // The view's y runs downwards and its x to the right, so up and left are the negated
    // expectations.
    ExpectNear(Unit(up), -c.down);
    ExpectNear(Unit(left), -c.right);

    // The view's own pixels agree: one pixel right and one down, in patient space.
    Matrix4x4 toPatient;
    ASSERT_TRUE(THDCell::GetWorldToPatientMatrix(*volume, toPatient));
    // Subtracting two transformed points cancels the matrix's translation, and Unit removes the
    // pixel size, which leaves the pure direction of one pixel step.
    const Vector3D p0 = toPatient.TransformPoint(cell->ViewToWorld(Vector2D(10, 10)));
    ExpectNear(Unit(toPatient.TransformPoint(cell->ViewToWorld(Vector2D(11, 10))) - p0), c.right);
    ExpectNear(Unit(toPatient.TransformPoint(cell->ViewToWorld(Vector2D(10, 11))) - p0), c.down);
}

// Each case lists index, row, column, right, down. Patient x grows to the left, y to the back and
// z to the head, so a down of {0, 0, -1} puts the head at the top.
INSTANTIATE_TEST_SUITE_P(
    MPRCell, InitialOrientation,
    ::testing::Values(
        // Axial: the patient's left on the right, the front at the top.
        OrientationCase{0, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        OrientationCase{3, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        OrientationCase{6, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        // Coronal: the head at the top.
        OrientationCase{1, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        OrientationCase{4, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        OrientationCase{7, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        // Sagittal: the head at the top, the back on the right.
        OrientationCase{2, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, -1}},
        OrientationCase{5, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, -1}},
        OrientationCase{8, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, -1}},
        // A coronal acquisition, and a sagittal one, still give the planes of the index.
        OrientationCase{0, {1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        OrientationCase{4, {1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, -1}},
        OrientationCase{5, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, -1}},
        OrientationCase{0, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return "Case" + std::to_string(info.index); });

TEST(MPRCell, PlaneTypeOfTheCellIndex)
{
    EXPECT_EQ(GetPlaneType(0), PlaneAxial);
    EXPECT_EQ(GetPlaneType(1), PlaneCoronal);
    EXPECT_EQ(GetPlaneType(5), PlaneSagittal);
    EXPECT_EQ(GetPlaneType(7), PlaneCoronal);
    EXPECT_EQ(GetPlaneType(9), PlaneAxial);
    // 9 is a multiple of three and would be axial by the repeating pattern too. 10 would be
    // coronal by that pattern, so this line shows that an index past the range falls back to
    // axial.
    EXPECT_EQ(GetPlaneType(10), PlaneAxial);
    EXPECT_EQ(GetPlaneType(-1), PlaneAxial);
}

TEST(MPRCell, PanMovesTheWorldPointUnderTheMouseWithIt)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<MPRCell>(4, volume, kWidth, kHeight);
    // Remembers the world point under the top left pixel; after each pan the test asks at which
    // pixel that same point now appears.
    const Vector3D shown = cell->ViewToWorld(Vector2D(0, 0));
    cell->Pan(10, 0);
    ExpectNear(cell->WorldToView(shown), Vector2D(10, 0));
    cell->Pan(-3, 7);
    // Pans add up: (10, 0) followed by (-3, 7) leaves the point at (7, 7).
    ExpectNear(cell->WorldToView(shown), Vector2D(7, 7));
    // Comparing the normal with its own normalised copy holds only if its length is 1.
    ExpectNear(cell->GetPlaneNormal(), Unit(cell->GetPlaneNormal()));
}

TEST(MPRCell, ZoomHalvesTheSliceAboutItsCentreAndDoublesTheZoomFactor)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<MPRCell>(0, volume, kWidth, kHeight);
    Vector3D before[4], after[4];
    cell->GetPlane(before);
    const Vector3D centre = cell->GetPlaneCentre();
    // Whole numbers are pixel centres, so the middle of 120 pixels is (120 - 1) / 2 = 59.5 and of
    // 90 pixels 44.5.
    const Vector3D atCentre = cell->ViewToWorld(Vector2D(59.5, 44.5)); // the middle of the 120 x 90 view

    cell->Zoom(2.0);
    cell->GetPlane(after);
    // Corners 0 and 1 bound one edge and corners 0 and 3 the other; checking both shows that the
    // slice shrinks evenly.
    EXPECT_NEAR((after[1] - after[0]).Length(), (before[1] - before[0]).Length() / 2.0, 1e-12);
    EXPECT_NEAR((after[3] - after[0]).Length(), (before[3] - before[0]).Length() / 2.0, 1e-12);
    ExpectNear(cell->GetPlaneCentre(), centre);
    ExpectNear(cell->WorldToView(atCentre), Vector2D(59.5, 44.5));
    EXPECT_DOUBLE_EQ(cell->GetScene()->GetZoomFactor(), 2.0);

    // Zero, a tiny factor, a negative one and NaN must leave both the slice and the zoom factor of
    // 2 as they were.
    for (double ignored : {0.0, 1e-8, -2.0, std::nan("")})
    {
        cell->Zoom(ignored);
        Vector3D unchanged[4];
        cell->GetPlane(unchanged);
        // One corner is enough here: a zoom about the centre by any factor other than 1 would move
        // it.
        ExpectNear(unchanged[1], after[1]);
        EXPECT_DOUBLE_EQ(cell->GetScene()->GetZoomFactor(), 2.0) << ignored;
    }
}

TEST(MPRCell, RotationInThePlaneTurnsTheImageWithTheMouse)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<MPRCell>(1, volume, kWidth, kHeight);
    const Vector2D centre = cell->WorldToView(cell->GetPlaneCentre());
    const Vector3D normal = cell->GetPlaneNormal();
    const Vector2D right = centre + Vector2D(20, 0);
    // View y grows downwards, so a point above the centre has the smaller y. Dragging from right
    // to above is a quarter turn anticlockwise on screen.
    const Vector2D above = centre + Vector2D(0, -20);
    const Vector3D underRight = cell->ViewToWorld(right);
    // A second point on the other side, 30 pixels out instead of 20. The quarter turn must carry
    // it from (-30, 0) to (0, 30), which shows a rigid turn without scaling.
    const Vector3D underLeft = cell->ViewToWorld(centre - Vector2D(30, 0));

    cell->RotateInPlane(right, above);
    ExpectNear(cell->WorldToView(underRight), above);
    ExpectNear(cell->WorldToView(underLeft), centre + Vector2D(0, 30));
    ExpectNear(cell->GetPlaneNormal(), normal);
    ExpectNear(cell->WorldToView(cell->GetPlaneCentre()), centre);
}

TEST(MPRCell, TrackballTurnsTheSliceAboutItsCentreAndADragFromOutsideDoesNothing)
{
    // The trackball's turn applies to the world as it comes: on the coronal slice a horizontal
    // drag turns about the world's vertical, which is the slice's vertical too.
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<MPRCell>(1, volume, kWidth, kHeight);
    const Vector3D centre = cell->GetPlaneCentre();
    const Vector3D normal = cell->GetPlaneNormal();

    // The drag starts at x -5, left of the view, and is ignored although it ends inside.
    cell->Rotate(Vector2D(-5, 40), Vector2D(30, 40));
    ExpectNear(cell->GetPlaneNormal(), normal);

    cell->Rotate(Vector2D(60, 45), Vector2D(75, 45));
    ExpectNear(cell->GetPlaneCentre(), centre);
    const Vector3D tilted = cell->GetPlaneNormal();
    EXPECT_GT(tilted.AngleTo(normal), 0.1);
    Vector3D c[4];
    cell->GetPlane(c);
    EXPECT_NEAR(tilted.DotProduct(Unit(c[3] - c[0])), 0.0, 1e-9) << "the vertical edge stays in the slice";
    // The edge must also stay at right angles to the old normal. A turn about another axis lying
    // in the slice would tip this edge out of the old plane and give it a part along that normal.
    EXPECT_NEAR(normal.DotProduct(Unit(c[3] - c[0])), 0.0, 1e-9) << "the turn is about the vertical";
}

TEST(MPRCell, TranslateAndRotatePlaneMoveTheSliceInTheWorld)
{
    const auto volume = MakeVolume();
    const auto cell = MakeTHDCell<MPRCell>(0, volume, kWidth, kHeight);
    const Vector3D centre = cell->GetPlaneCentre();
    const Vector3D normal = cell->GetPlaneNormal();
    cell->TranslatePlane(normal * 0.1);
    ExpectNear(cell->GetPlaneCentre(), centre + normal * 0.1);

    Vector3D c[4];
    cell->GetPlane(c);
    const Vector3D edge = Unit(c[1] - c[0]);
    // The axis runs through the slice's centre along one of its edges, so the centre stays put
    // while the normal swings by 90 degrees and its dot product with the old one becomes 0.
    cell->RotatePlane(cell->GetPlaneCentre(), kPi / 2.0, edge);
    ExpectNear(cell->GetPlaneCentre(), centre + normal * 0.1);
    EXPECT_NEAR(std::fabs(cell->GetPlaneNormal().DotProduct(normal)), 0.0, 1e-9);

    // A singular step is refused: the slice stays.
    cell->GetPlane(c);
    cell->RotatePlane(Vector3D(0, 0, 0), kPi, Vector3D(0, 0, 0));
    Vector3D after[4];
    cell->GetPlane(after);
    ExpectNear(after[2], c[2]);
}

TEST(MPRCell, PixelSpacingIsTheSlicesMillimetresPerViewPixel)
{
    const auto volume = MakeVolume();
    Matrix4x4 toPatient;
    ASSERT_TRUE(THDCell::GetWorldToPatientMatrix(*volume, toPatient));
    // SetPlane takes world points while the edge lengths are given in patient millimetres, so the
    // corners are laid out in patient space and carried back through the inverse.
    const Matrix4x4 toWorld = toPatient.Inverse();
    // An axial slice whose edges are 300 mm long.
    const Vector3D origin(-100.0, -80.0, 10.0);
    const Plane plane(toWorld.TransformPoint(origin), toWorld.TransformPoint(origin + Vector3D(300, 0, 0)),
                      toWorld.TransformPoint(origin + Vector3D(0, 300, 0)));

    struct Case
    {
        int width, height;
        double spacing;
    };
    // The shorter side of the view sets the spacing: 300 mm / 600 = 0.5, but 300 / 400 = 0.75 for
    // both 600 x 400 and 400 x 600. Both axes get the same value, so pixels stay square.
    for (const Case& c : {Case{600, 600, 0.5}, Case{600, 400, 0.75}, Case{400, 600, 0.75}})
    {
        const auto cell = MakeTHDCell<MPRCell>(0, volume, c.width, c.height);
        ASSERT_TRUE(cell->GetMPRScene()->SetPlane(plane));
        double x = 0.0, y = 0.0;
        ASSERT_TRUE(cell->GetPixelSpacing(x, y));
        EXPECT_NEAR(x, c.spacing, 1e-9) << c.width << " x " << c.height;
        EXPECT_NEAR(y, c.spacing, 1e-9) << c.width << " x " << c.height;
    }

    // Without a view size there is nothing to divide by.
    auto unsized = std::make_shared<MPRCell>();
    unsized->SetVolume(volume);
    // Values no success would give: finding them unchanged afterwards shows that a refused call
    // does not write to its outputs.
    double x = -1.0, y = -1.0;
    EXPECT_FALSE(unsized->GetPixelSpacing(x, y));
    EXPECT_EQ(x, -1.0);
    Vector3D up(7, 7, 7), left(7, 7, 7);
    EXPECT_FALSE(unsized->GetViewOrientation(up, left));
    ExpectNear(up, Vector3D(7, 7, 7));
    const Vector3D normal = unsized->GetPlaneNormal();
    unsized->Rotate(Vector2D(0, 0), Vector2D(5, 5));
    ExpectNear(unsized->GetPlaneNormal(), normal);
    // The reverse case: a view size but no volume, which must be refused as well.
    auto empty = std::make_shared<MPRCell>();
    empty->GetScene()->Resize(10, 10);
    EXPECT_FALSE(empty->GetPixelSpacing(x, y));
    EXPECT_FALSE(empty->GetViewOrientation(up, left));
}

TEST(MPRCell, TitleAndLayoutFollowTheModalityAndTheFusion)
{
    struct Case
    {
        const char* modality;
        // Resource of the expected layout; 0 means that the modality has none and the overlay gets
        // an empty text. The lower-case "ct" shows that the match is case-sensitive.
        int layout;
    };
    for (const Case& c : {Case{"CT", IDR_IMAGE_TEXT_MPR_CT}, Case{"MR", IDR_IMAGE_TEXT_MPR_MR},
                          Case{"PT", IDR_IMAGE_TEXT_MPR_PT}, Case{"US", 0}, Case{"ct", 0}})
    {
        const auto volume = MakeVolume(Vector3D(1, 0, 0), Vector3D(0, 1, 0), c.modality);
        auto cell = std::make_shared<MPRCell>();
        auto text = std::make_shared<CellTest::FakeImageTextOverlay>();
        // The overlay is attached before the volume is set, so that it is there to receive the
        // layout chosen for the modality.
        cell->AddOverlay(text);
        cell->SetVolume(volume);
        ASSERT_FALSE(text->layouts.empty());
        EXPECT_EQ(text->layouts.back(), c.layout ? ResourceUtility::LoadXML(c.layout) : std::string()) << c.modality;
        if (c.layout)
        {
            // Backs up the comparison above, which would also hold if the resource loaded as an
            // empty text.
            EXPECT_FALSE(text->layouts.back().empty());
        }

        std::string title, prefix, suffix, format;
        ASSERT_TRUE(cell->GetTagText(0x0008, 0x0008, title, prefix, suffix, format));
        EXPECT_EQ(title, "MPR");
        // The overlaid volume is CT for each case. The fusion layout replaces the one of the base
        // modality, even for the two cases that had none.
        const auto fusion = KastorinTest::RegisterVolume(MakeVolume(), volume);
        ASSERT_TRUE(cell->SetFusionVolume(fusion));
        EXPECT_EQ(text->layouts.back(), ResourceUtility::LoadXML(IDR_IMAGE_TEXT_MPR_FUSION)) << c.modality;
        ASSERT_TRUE(cell->GetTagText(0x0008, 0x0008, title, prefix, suffix, format));
        EXPECT_EQ(title, "Fused MPR");
    }
}
