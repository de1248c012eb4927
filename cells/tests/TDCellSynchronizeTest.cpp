/*
 * Checks how one 2D cell follows another in slice position, view centre and zoom, and window
 * level. The Synchronize methods are called on the follower with the source as argument, and
 * return true only when the follower changed, so several tests repeat a call and expect false.
 * Slices come from PET and CT files of one study, or from synthetic 32 x 32 images whose position,
 * direction, modality and frame of reference are varied to allow or forbid the link. The refusal
 * cases matter as much as the copies: a refused call must leave the follower as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cells/CellPseudoTag.h"
#include "cells/TDCell.h"
#include "cells/testsupport/TestCells.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/testsupport/TestImages.h"
#include "scene/Render2DScene.h"

using KastorinTest::MakeTDCell;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Slices first to last of one series of the real PET-CT study (same Frame of Reference, 3.27 mm
// apart; the PET slices sit 0.02 mm above the CT slices).
std::shared_ptr<QevDatapackage::QevDicomSeries> StudySeries(const std::string& kind, int first, int last)
{
    std::vector<std::string> files;
    // Both ends are included, so 0 to 11 loads twelve files. The number is padded to six digits: 3
    // becomes 000003.dcm.
    for (int i = first; i <= last; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "pet-ct/ibsi_sts_002/%s/%06d.dcm", kind.c_str(), i);
        files.push_back(name);
    }
    return KastorinTest::LoadTestSeries(files);
}

// The index of the slice of `series` nearest (along z) to `z`, by brute force.
int NearestSlice(const QevDatapackage::QevDicomSeries& series, double z)
{
    // Stays -1 for an empty series. The test for a negative value comes first in the condition, so
    // the first slice is taken without asking for image -1; on a tie the lower index wins, because
    // the comparison is strict.
    int best = -1;
    for (int i = 0; i < series.GetImageCount(); ++i)
    {
        if (best < 0 || std::fabs(series.GetImage(i)->GetImagePosition().z - z) <
                            std::fabs(series.GetImage(best)->GetImagePosition().z - z))
            best = i;
    }
    return best;
}

// Together with rows along x, columns along y give an axial slice and columns along -z a coronal
// one.
const Vector3D kAxialColumns(0.0, 1.0, 0.0);
const Vector3D kCoronalColumns(0.0, 0.0, -1.0);

// A 32 x 32 slice whose rows run along x.
KastorinTest::ImageRecipe Slice(double z, int instance, const Vector3D& columnDirection = kAxialColumns)
{
    KastorinTest::ImageRecipe recipe;
    recipe.rows = 32;
    recipe.columns = 32;
    recipe.instanceNumber = instance;
    // x and y are the same for every slice, so slices made here differ in place only by z.
    recipe.position = Vector3D(-10.0, -20.0, z);
    recipe.columnDirection = columnDirection;
    // The pixel count must match rows x columns. The content is flat because these tests look at
    // geometry and window settings, not at the picture.
    recipe.pixels.assign(32 * 32, 5);
    return recipe;
}

std::shared_ptr<QevDatapackage::QevDicomSeries> SyntheticSeries(const std::vector<KastorinTest::ImageRecipe>& specs)
{
    std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images;
    for (const auto& recipe : specs)
        images.push_back(KastorinTest::MakeImage(recipe));
    return KastorinTest::MakeSeries(images);
}

double Number(const TDCell& cell, std::uint16_t element)
{
    std::string prefix, suffix, format;
    double value = 0.0;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a double. A failed read marks the test as failed and carries
    // on.
    EXPECT_TRUE(cell.GetTagNumber(CellPseudoTag::kGroup, element, value, prefix, suffix, format));
    return value;
}

} // namespace

TEST(TDCellSliceSync, PicksTheNearestSliceByPatientPositionBetweenTwoRealSeriesOfOneStudy)
{
    auto ct = StudySeries("CT", 0, 11);
    // The PET subset starts at file 3 and the CT series at file 0, so PET index k belongs to CT
    // index k + 3.
    auto pet = StudySeries("PET", 3, 11);
    ASSERT_NE(ct, nullptr);
    ASSERT_NE(pet, nullptr);
    auto ctCell = MakeTDCell(ct, 200, 200);
    auto petCell = MakeTDCell(pet, 120, 120);
    for (int k = 0; k < pet->GetImageCount(); ++k)
    {
        petCell->SetImageIndex(k);
        const int expected = NearestSlice(*ct, pet->GetImage(k)->GetImagePosition().z);
        ASSERT_EQ(expected, k + 3) << "the PET subset starts at the fourth CT slice";
        // The CT cell starts on another slice than the one wanted, and each round asks for the
        // next one, so the first call has to move it and the second finds nothing to do.
        EXPECT_TRUE(ctCell->SynchronizeSlice(petCell)) << k;
        EXPECT_EQ(ctCell->GetImageIndex(), expected);
        EXPECT_FALSE(ctCell->SynchronizeSlice(petCell)) << "already there";
    }
    // The other way: CT slices below the PET subset map to its first slice.
    for (const int ctIndex : {0, 2, 7, 11})
    {
        ctCell->SetImageIndex(ctIndex);
        // Put back to 5 each time, so that the return value can be predicted. CT 7, for example,
        // is the same file number as PET index 7 - 3 = 4, so the cell must move and return true.
        petCell->SetImageIndex(5);
        const int expected = NearestSlice(*pet, ct->GetImage(ctIndex)->GetImagePosition().z);
        EXPECT_EQ(petCell->SynchronizeSlice(ctCell), expected != 5);
        EXPECT_EQ(petCell->GetImageIndex(), expected) << ctIndex;
    }
}

TEST(TDCellSliceSync, SkipsALocaliserWithoutEndingTheScan)
{
    // A coronal localiser first, then axial slices every 5 mm.
    auto target = SyntheticSeries({Slice(0.0, 1, kCoronalColumns), Slice(0.0, 2), Slice(5.0, 3), Slice(10.0, 4),
                                   Slice(15.0, 5), Slice(20.0, 6)});
    // (The candidate checked for parallel planes is the target image at the source's index, so the
    // source pages past index 0 here.)
    auto source = SyntheticSeries({Slice(30.0, 1), Slice(11.0, 2), Slice(17.0, 3)});
    auto targetCell = MakeTDCell(target, 64, 64);
    auto sourceCell = MakeTDCell(source, 64, 64);
    sourceCell->SetImageIndex(1);
    // The localiser takes index 0, so z 0, 5 and 10 sit at indices 1, 2 and 3. From z 11 the
    // distance to z 10 is 1 and to z 15 is 4. A scan that stopped at the localiser would not reach
    // them.
    EXPECT_TRUE(targetCell->SynchronizeSlice(sourceCell));
    EXPECT_EQ(targetCell->GetImageIndex(), 3) << "z 10 is nearest to z 11";
    sourceCell->SetImageIndex(2);
    EXPECT_TRUE(targetCell->SynchronizeSlice(sourceCell));
    EXPECT_EQ(targetCell->GetImageIndex(), 4) << "z 15 is nearest to z 17";
}

TEST(TDCellSliceSync, NeedsTwoImagesOnEachSideTheSameFrameOfReferenceAndParallelPlanes)
{
    auto pair = SyntheticSeries({Slice(0.0, 1), Slice(5.0, 2)});
    // Lies at the z of the pair's second slice and in the same plane, so the missing second image
    // is what forbids the link, in both directions.
    auto single = SyntheticSeries({Slice(5.0, 1)});
    auto pairCell = MakeTDCell(pair, 64, 64);
    auto singleCell = MakeTDCell(single, 64, 64);
    EXPECT_FALSE(pairCell->SynchronizeSlice(singleCell));
    EXPECT_FALSE(singleCell->SynchronizeSlice(pairCell));

    KastorinTest::ImageRecipe elsewhere = Slice(5.0, 1);
    // Both slices of this series get the other UID; their plane is parallel to the pair's, which
    // leaves the frame of reference as the reason for the refusal.
    elsewhere.frameOfReferenceUID = "9.9.9";
    KastorinTest::ImageRecipe elsewhere2 = Slice(10.0, 2);
    elsewhere2.frameOfReferenceUID = "9.9.9";
    auto other = SyntheticSeries({elsewhere, elsewhere2});
    auto otherCell = MakeTDCell(other, 64, 64);
    otherCell->SetImageIndex(1);
    EXPECT_FALSE(pairCell->CanSynchronizeSlice(otherCell));

    auto coronal = SyntheticSeries({Slice(0.0, 1, kCoronalColumns), Slice(5.0, 2, kCoronalColumns)});
    auto coronalCell = MakeTDCell(coronal, 64, 64);
    EXPECT_FALSE(pairCell->SynchronizeSlice(coronalCell));
    EXPECT_FALSE(pairCell->SynchronizeSlice(nullptr));
    // The refused calls above must not have paged the cell either.
    EXPECT_EQ(pairCell->GetImageIndex(), 0);
}

TEST(TDCellViewSync, TakesTheSourceCentreAndZoomAndKeepsItsOwnRotation)
{
    auto ct = StudySeries("CT", 0, 2);
    auto pet = StudySeries("PET", 0, 2);
    auto petCell = MakeTDCell(pet, 300, 300);
    auto ctCell = MakeTDCell(ct, 400, 300);
    petCell->Zoom(1.5);
    petCell->Pan(20, -10);
    ctCell->RotateInPlane(Vector2D(299.5, 149.5), Vector2D(299.5, 264.97005383792515)); // 30 degrees
    // The angle is read back from the transform after the drag, so the later check does not depend
    // on how far the drag turned. A uniform zoom scales both entries alike and drops out of atan2,
    // so angles before and after the zoom can be compared.
    const double angle = std::atan2(ctCell->Get2DScene()->GetViewTransform()[1], ctCell->Get2DScene()->GetViewTransform()[0]);

    ASSERT_TRUE(ctCell->CanSynchronizeView(petCell));
    EXPECT_TRUE(ctCell->SynchronizeView(petCell));
    Vector3D sourceCentre, centre;
    // The views' centres, between their middle pixels.
    ASSERT_TRUE(petCell->ViewToPatient(Vector2D(149.5, 149.5), sourceCentre));
    ASSERT_TRUE(ctCell->ViewToPatient(Vector2D(199.5, 149.5), centre));
    // Only x and y are compared, because the slices of the two series do not lie at quite the same
    // z.
    EXPECT_NEAR(centre.x, sourceCentre.x, 1e-6);
    EXPECT_NEAR(centre.y, sourceCentre.y, 1e-6);
    EXPECT_NEAR(ctCell->GetScene()->GetZoomFactor(), 1.5, 1e-9);
    const auto v = ctCell->Get2DScene()->GetViewTransform();
    EXPECT_NEAR(std::atan2(v[1], v[0]), angle, 1e-9);
    EXPECT_FALSE(ctCell->SynchronizeView(petCell)) << "nothing left to do";
}

TEST(TDCellViewSync, IgnoresDifferencesBelowItsThresholds)
{
    auto a = SyntheticSeries({Slice(0.0, 1), Slice(5.0, 2)});
    // One image is enough for following a view, unlike for following slices, and its z need not
    // match the source's.
    auto b = SyntheticSeries({Slice(2.5, 1)});
    auto source = MakeTDCell(a, 100, 100);
    auto target = MakeTDCell(b, 100, 100);
    EXPECT_FALSE(target->SynchronizeView(source));

    // One world unit is 32 mm here: 2e-10 of it is well below 1e-7 mm.
    source->Translate(Vector2D(2e-10, 0.0));
    // 2e-10 x 32 mm = 6.4e-9 mm, too small a shift of the centre to count.
    EXPECT_FALSE(target->SynchronizeView(source));

    source->Zoom(1.0005);
    // A zoom difference of 0.0005 is ignored, while 0.002 further down is followed, so the
    // threshold lies between the two.
    EXPECT_FALSE(target->SynchronizeView(source));
    EXPECT_DOUBLE_EQ(target->GetScene()->GetZoomFactor(), 1.0);
    // Zoom multiplies the current factor, so this brings the source to 1.002 in total. The target
    // is still at 1.0, and the difference is measured against that: small steps that were ignored
    // one by one add up until they count.
    source->Zoom(1.002 / 1.0005);
    EXPECT_TRUE(target->SynchronizeView(source));
    EXPECT_NEAR(target->GetScene()->GetZoomFactor(), 1.002, 1e-12);

    auto coronal = SyntheticSeries({Slice(0.0, 1, kCoronalColumns)});
    auto coronalCell = MakeTDCell(coronal, 100, 100);
    EXPECT_FALSE(coronalCell->SynchronizeView(source));
}

// A cell of another kind that shows an image of the same plane but has no 2D view to copy.
class ImageOnlyCell : public Cell
{
public:
    // Hands out whatever image the test has put in the public field, which gives the cell a plane
    // without a 2D scene.
    ImagePtr GetImage() const override { return image; }
    ImagePtr image;
};

TEST(TDCellViewSync, FollowsOnlyACellWithViewCorners)
{
    auto a = SyntheticSeries({Slice(0.0, 1), Slice(5.0, 2)});
    auto b = SyntheticSeries({Slice(2.5, 1)});
    auto target = MakeTDCell(b, 100, 100);
    auto source = std::make_shared<ImageOnlyCell>();
    source->image = a->GetImage(0);
    // The permission check passes on the image alone; the copy itself then fails for want of view
    // corners. A caller therefore has to look at the result of SynchronizeView and cannot rely on
    // the check.
    ASSERT_TRUE(target->CanSynchronizeView(source));
    EXPECT_FALSE(target->SynchronizeView(source));
    EXPECT_DOUBLE_EQ(target->GetScene()->GetZoomFactor(), 1.0);
}

TEST(TDCellWindowSync, CopiesTheWindowBetweenCellsOfOneModalityAndFrameOfReference)
{
    auto ctA = SyntheticSeries({Slice(0.0, 1)});
    // Lies 5 mm from the other CT slice: the window may be copied between different positions as
    // long as modality and frame of reference agree.
    auto ctB = SyntheticSeries({Slice(5.0, 1)});
    KastorinTest::ImageRecipe mr = Slice(5.0, 1);
    mr.modality = "MR";
    auto mrSeries = SyntheticSeries({mr});
    KastorinTest::ImageRecipe elsewhere = Slice(5.0, 1);
    elsewhere.frameOfReferenceUID = "9.9.9";
    auto otherSeries = SyntheticSeries({elsewhere});
    auto source = MakeTDCell(ctA, 50, 50);
    auto target = MakeTDCell(ctB, 50, 50);
    auto mrCell = MakeTDCell(mrSeries, 50, 50);
    auto otherCell = MakeTDCell(otherSeries, 50, 50);

    source->SetWindowLevel(400.0, 40.0);
    EXPECT_FALSE(mrCell->SynchronizeWindowLevel(source));
    EXPECT_FALSE(otherCell->SynchronizeWindowLevel(source));
    EXPECT_TRUE(target->SynchronizeWindowLevel(source));
    double width = 0.0, center = 0.0;
    target->GetWindowLevel(width, center);
    EXPECT_DOUBLE_EQ(width, 400.0);
    EXPECT_DOUBLE_EQ(center, 40.0);
    EXPECT_FALSE(target->SynchronizeWindowLevel(source));

    // Width and centre are each 0.01 away from the target's 400 and 40.
    source->SetWindowLevel(400.01, 39.99);
    EXPECT_FALSE(target->SynchronizeWindowLevel(source)) << "0.01 or less is no change";
    // The width is back at the target's value, so the centre's difference of 0.02 alone is enough
    // to trigger the copy.
    source->SetWindowLevel(400.0, 40.02);
    EXPECT_TRUE(target->SynchronizeWindowLevel(source));
}

TEST(TDCellWindowSync, CarriesAPETWindowThroughDisplayUnits)
{
    // Two PET series of one study; their slices have different rescale slopes.
    auto first = StudySeries("PET", 0, 5);
    auto second = StudySeries("PET", 6, 11);
    // Without different slopes the test would prove little: copying the window numbers unchanged
    // would then give the right display values as well.
    ASSERT_NE(first->GetImage(0)->GetRescaleSlope(), second->GetImage(0)->GetRescaleSlope());
    auto source = MakeTDCell(first, 60, 60);
    auto target = MakeTDCell(second, 60, 60);
    ASSERT_TRUE(first->SetSUVDisplayType(QevDatapackage::SUVDisplayBW));
    ASSERT_TRUE(second->SetSUVDisplayType(QevDatapackage::SUVDisplayBQML));
    // Modality and frame of reference agree here; the different display units alone forbid the
    // copy.
    EXPECT_FALSE(target->SynchronizeWindowLevel(source)) << "SUV bw against Bq/ml";

    ASSERT_TRUE(second->SetSUVDisplayType(QevDatapackage::SUVDisplayBW));
    const double slope = first->GetImage(0)->GetRescaleSlope();
    // The centre is half the width, so the window runs from about 0 to slope x 30000. Tying it to
    // the slope keeps it in proportion to the values of the source image.
    source->SetWindowLevel(slope * 30000.0, slope * 15000.0);
    const double top = Number(*source, CellPseudoTag::kWindowTop);
    const double bottom = Number(*source, CellPseudoTag::kWindowBottom);
    ASSERT_GT(top, bottom);

    EXPECT_TRUE(target->SynchronizeWindowLevel(source));
    double width = 0.0, center = 0.0;
    target->GetWindowLevel(width, center);
    EXPECT_GT(width, 0.0);
    // The comparison is made in display units, since the window numbers of the two cells may
    // differ when their slopes do.
    EXPECT_NEAR(Number(*target, CellPseudoTag::kWindowTop), top, 1e-4 * std::fabs(top));
    // The tolerance is taken from the top on purpose: the bottom lies near 0, and a tolerance
    // relative to it would shrink to almost nothing.
    EXPECT_NEAR(Number(*target, CellPseudoTag::kWindowBottom), bottom, 1e-4 * std::fabs(top));
    EXPECT_FALSE(target->SynchronizeWindowLevel(source));

    // An image whose series is gone has no calculator: no conversion, no change.
    second->GetImage(0)->SetSeries(std::weak_ptr<QevDatapackage::QevDicomSeries>());
    // The source gets a new window first. With the old one the call would return false anyway,
    // because nothing would differ, and the lost series would not be tested.
    source->SetWindowLevel(slope * 20000.0, slope * 10000.0);
    EXPECT_FALSE(target->SynchronizeWindowLevel(source));
    double unchangedWidth = 0.0, unchangedCenter = 0.0;
    target->GetWindowLevel(unchangedWidth, unchangedCenter);
    EXPECT_DOUBLE_EQ(unchangedWidth, width);
    EXPECT_DOUBLE_EQ(unchangedCenter, center);
}

TEST(TDCellSync, ImagesWhoseRowsRunAlongTheirColumnsSpanNoPlane)
{
    // Rows parallel to columns: no normal, and a pixel-to-patient matrix that cannot be inverted.
    auto flat = SyntheticSeries({Slice(0.0, 1, Vector3D(1.0, 0.0, 0.0)), Slice(5.0, 2, Vector3D(1.0, 0.0, 0.0))});
    auto axial = SyntheticSeries({Slice(0.0, 1), Slice(5.0, 2)});
    auto flatCell = MakeTDCell(flat, 64, 64);
    auto axialCell = MakeTDCell(axial, 64, 64);
    // Moves the source to another slice and shifts its view, so that there is a difference to
    // carry over and the refusals below cannot pass merely because the cells already agree.
    axialCell->SetImageIndex(1);
    axialCell->Pan(5, 5);
    EXPECT_FALSE(flatCell->CanSynchronizeSlice(axialCell));
    EXPECT_FALSE(axialCell->CanSynchronizeSlice(flatCell));
    EXPECT_FALSE(flatCell->SynchronizeView(axialCell));
    EXPECT_FALSE(axialCell->SynchronizeView(flatCell));

    const auto before = flatCell->Get2DScene()->GetViewTransform();
    std::array<Vector3D, 4> corners;
    // The corners come from the valid axial cell, so the refusal that follows is due to the flat
    // target and not to its input.
    ASSERT_TRUE(axialCell->GetViewCornersInPatient(corners));
    EXPECT_FALSE(flatCell->SetViewFromPatientCorners(corners));
    Vector2D view;
    EXPECT_FALSE(flatCell->PatientToView(Vector3D(1.0, 2.0, 0.0), view));
    // Compares all nine entries exactly: the refused calls must not have written even part of a
    // new transform.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(flatCell->Get2DScene()->GetViewTransform()[i], before[i]);
}
