/*
 * Checks the display state that SeriesDataModel and VolumeDataModel keep for the data on show:
 * window width and centre, colour tables with their ids, and what survives when the data changes
 * or is reset. The volume tests set a primary volume first and a fusion volume second, because
 * fusion is refused without a primary. FindParam then leads to a volume's record, whose four items
 * hold a window and a table for each kind of view, plain and fused. Both models hold their data
 * weakly, so the tests keep the series and volumes alive in local pointers and drop these to see
 * the model let go.
 */
#include "workflow/SeriesDataModel.h"
#include "workflow/VolumeDataModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "cells/ModelChange.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Vector3D.h"
#include "workflow/LUTUtility.h"
#include "workflow/testsupport/TestWindows.h"

using QevDatapackage::QevDicomImage3D;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;
using KastorinTest::ImageRecipe;

namespace
{

// Bytes count up from the seed and wrap after 255, so with seed 9 the table starts 9, 10, 11 and
// reaches 0 at index 247. Two different seeds give tables that differ in every byte, so a mixed-up
// table cannot pass for the right one.
std::array<unsigned char, 768> Table(unsigned char seed)
{
    std::array<unsigned char, 768> table;
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = static_cast<unsigned char>(seed + k);
    return table;
}

// A null table counts as not held, so a missing table fails the expectation instead of reaching
// memcmp.
bool Holds(const unsigned char* stored, const std::array<unsigned char, 768>& table)
{
    return stored && std::memcmp(stored, table.data(), table.size()) == 0;
}

// A volume with identity axes, 1 byte per voxel, window (width, centre) of its own.
std::shared_ptr<QevDicomImage3D> MakeVolume(Vector3D origin, Vector3D spacing, int columns = 8, int rows = 6,
                                            int slices = 4, double width = 100, double center = 50)
{
    // UpdateMatrices and AllocateVoxelBuffer take no arguments and work from what was set before,
    // so they come last. The default 8 by 6 by 4 voxels of one byte make 192 bytes. The voxels get
    // no values here; the tests look at geometry, windows and the buffer's address.
    auto volume = std::make_shared<QevDicomImage3D>();
    volume->SetPixelFormat(1, 8, 0);
    volume->SetDimensions(columns, rows, slices);
    volume->SetSpacing(spacing.x, spacing.y, spacing.z);
    volume->SetGeometry(origin, Vector3D(1, 0, 0), Vector3D(0, 1, 0), Vector3D(0, 0, 1));
    volume->SetValueRange(0, 255);
    volume->SetDefaultWindow(width, center);
    volume->UpdateMatrices();
    volume->AllocateVoxelBuffer();
    return volume;
}

void ExpectWindow(const VolumeDataModel::StoredParam& param, int item, double width, double center)
{
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its next
    // item; the item number in the message tells which one failed.
    const auto stored = param.GetItemByNumber(item);
    ASSERT_TRUE(stored) << item;
    EXPECT_EQ(stored->width, width) << "item " << item;
    EXPECT_EQ(stored->center, center) << "item " << item;
}

} // namespace

TEST(SeriesDataModel, StartsWithItsOwnDefaultsUntilASeriesIsSet)
{
    SeriesDataModel model;
    double width = 0, center = 0;
    // Reading the window succeeds without a series, and the image count further down is 1, not 0.
    EXPECT_TRUE(model.GetWindow(width, center));
    EXPECT_EQ(width, 30);
    EXPECT_EQ(center, 400);
    EXPECT_EQ(model.GetColorTableId(), -1);
    EXPECT_EQ(model.GetColorTable(), nullptr);
    EXPECT_EQ(model.GetZoom(), 1.0);
    EXPECT_EQ(model.GetPan().x, 0);
    EXPECT_EQ(model.GetPan().y, 0);
    Vector2D first, second;
    model.GetOrientation(first, second);
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(first.y, 0);
    EXPECT_EQ(second.x, 0);
    EXPECT_EQ(second.y, 1);
    EXPECT_EQ(model.GetImageCount(), 1);
    EXPECT_FALSE(model.GetSeries());
}

TEST(SeriesDataModel, SetSeriesTakesTheFirstGreyImagesWindowAndResetsTheView)
{
    // The colour image stands first on purpose: the expected window of 350 and 40 can then only
    // come from the second image, the first grey one, and not from the last with 1600 and -600.
    ImageRecipe colour = KastorinTest::RampImage();
    colour.samplesPerPixel = 3;
    colour.bitsAllocated = 8;
    ImageRecipe grey = KastorinTest::RampImage();
    grey.instanceNumber = 2;
    grey.windowCenter = 40;
    grey.windowWidth = 350;
    ImageRecipe second = grey;
    second.seriesUID = KastorinTest::NewUID();
    second.instanceNumber = 3;
    second.windowCenter = -600;
    second.windowWidth = 1600;
    const auto series = KastorinTest::MakeSeries({colour, grey, second});
    ASSERT_EQ(series->GetImageCount(), 3);

    SeriesDataModel model;
    // All of this is set to other than the default values before SetSeries, so the checks below
    // can tell what the call resets (zoom and pan) from what it leaves alone (paging state and
    // colour table).
    model.FirstImageIndex = 2;
    model.Rows = 1;
    model.Columns = 2;
    const auto table = Table(9);
    model.SetColorTable(table.data(), 511);
    model.SetZoom(3);
    model.SetPan({5, 6});
    model.SetSeries(series);

    double width = 0, center = 0;
    model.GetWindow(width, center);
    EXPECT_EQ(width, 350);
    EXPECT_EQ(center, 40);
    EXPECT_EQ(model.GetZoom(), 1.0);
    EXPECT_EQ(model.GetPan().x, 0);
    EXPECT_EQ(model.GetPan().y, 0);
    Vector2D first, secondAxis;
    model.GetOrientation(first, secondAxis);
    // Upright: the axes of a 2D view that was never turned.
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(first.y, 0);
    EXPECT_EQ(secondAxis.x, 0);
    EXPECT_EQ(secondAxis.y, 1);
    // Paging state and colour table are not the series'.
    EXPECT_EQ(model.FirstImageIndex, 2);
    EXPECT_EQ(model.Rows, 1);
    EXPECT_TRUE(Holds(model.GetColorTable(), table));
    EXPECT_EQ(model.GetColorTableId(), 511);
    EXPECT_EQ(model.GetImageCount(), 3);
    EXPECT_EQ(model.GetSeries(), series);

    // Colour images only: the window stays as it was.
    SeriesDataModel colourOnly;
    // The series is a temporary that nothing here keeps, so it may be gone before the window is
    // read; the model answers from its own values, here still the starting 30 and 400.
    colourOnly.SetSeries(KastorinTest::MakeSeries({colour}));
    colourOnly.GetWindow(width, center);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(center, 400);

    // Reset keeps the paging state.
    model.Reset();
    EXPECT_EQ(model.FirstImageIndex, 2);
    EXPECT_EQ(model.GetColorTable(), nullptr);
    EXPECT_FALSE(model.GetSeries());
}

TEST(SeriesDataModel, KeepsItsOwnCopyOfTheColourTableAndTheSeriesOnlyWeakly)
{
    SeriesDataModel model;
    auto table = Table(1);
    EXPECT_TRUE(model.SetColorTable(table.data(), 530));
    // Overwriting the caller's array after the call shows whether the model copied the bytes or
    // kept the pointer.
    table.fill(0);
    EXPECT_TRUE(Holds(model.GetColorTable(), Table(1)));
    // Null is a valid argument: it clears the table, yet the id passed with it is stored.
    EXPECT_TRUE(model.SetColorTable(nullptr, 205));
    EXPECT_EQ(model.GetColorTable(), nullptr);
    EXPECT_EQ(model.GetColorTableId(), 205);

    auto series = KastorinTest::MakeSeries({KastorinTest::RampImage(), KastorinTest::RampImage()});
    model.SetSeries(series);
    EXPECT_EQ(model.GetImageCount(), 2);
    // This drops the test's only reference, so the model must lose the series and fall back to the
    // count of 1 it has without one.
    series.reset();
    EXPECT_FALSE(model.GetSeries());
    EXPECT_EQ(model.GetImageCount(), 1);
}

TEST(VolumeDataModel, VolumesGetTheirDefaultWindowInEveryItem)
{
    VolumeDataModel model;
    // An item made on its own has width 40 and centre 300.
    const VolumeDataModel::StoredParam fresh;
    for (int item = 1; item <= 4; ++item)
        ExpectWindow(fresh, item, 40, 300);
    EXPECT_EQ(model.GetImageCount(), 1);
    EXPECT_EQ(model.BlendRatio, 0.5);

    const auto ct = MakeVolume({0, 0, 0}, {1, 1, 1}, 8, 6, 4, 400, 40);
    model.SetPrimaryVolume(ct);
    ASSERT_EQ(model.GetPrimaryVolume(), ct);
    // The record is looked up by the volume itself and exists as soon as the volume is set. All
    // four items start from the volume's own window of 400 and 40.
    const auto param = model.FindParam(ct);
    ASSERT_TRUE(param);
    for (int item = 1; item <= 4; ++item)
        ExpectWindow(*param, item, 400, 40);

    // A volume without a usable window keeps the items' own.
    const auto flat = MakeVolume({0, 0, 0}, {1, 1, 1}, 8, 6, 4, 0, 0);
    // Width 0 is not usable, so the items stay at 40 and 300. Setting this volume also replaces
    // the CT as primary, and the CT's record goes with it, as the check after the loop shows.
    model.SetPrimaryVolume(flat);
    for (int item = 1; item <= 4; ++item)
        ExpectWindow(*model.FindParam(flat), item, 40, 300);
    EXPECT_FALSE(model.FindParam(ct));
    EXPECT_EQ(model.GetImageCount(), 1);
}

TEST(VolumeDataModel, FusionIsRegisteredOnACopyThroughPatientSpace)
{
    VolumeDataModel model;
    const auto ct = MakeVolume({10, 20, 30}, {2, 2, 3}, 8, 6, 4);
    const auto pet = MakeVolume({-5, 0, 12}, {4, 4, 5}, 4, 4, 3);
    // Copied by value before fusion, so a change to the volume's own matrix would show up in the
    // comparison below.
    const Matrix4x4 petModelBefore = pet->GetModelMatrix();

    // The call is simply ignored without a primary, and the volume is not remembered for later: it
    // has to be set again once the CT is there.
    model.SetFusionVolume(pet); // no primary yet
    EXPECT_FALSE(model.GetFusionVolume());

    model.SetPrimaryVolume(ct);
    model.SetFusionVolume(pet);
    const std::shared_ptr<QevDicomImage3D> fused = model.GetFusionVolume();
    ASSERT_TRUE(fused);
    EXPECT_NE(fused, pet);
    // Only the geometry is separate; the copy points at the same voxel buffer.
    EXPECT_EQ(fused->GetPixelData(), pet->GetPixelData()); // same voxels
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(pet->GetModelMatrix()[k], petModelBefore[k]) << "the series' volume is untouched";

    // A PET voxel lands where the CT voxel at the same patient point lies in the CT's model space.
    for (const Vector3D voxel : {Vector3D(0, 0, 0), Vector3D(3, 1, 2), Vector3D(1.5, 2, 0.5)})
    {
        // Patient position is origin plus spacing times voxel, and the next line inverts that for
        // the CT. Voxel (3, 1, 2) lies at patient (7, 4, 22), which is CT voxel (-1.5, -8, -2.67).
        // Being outside the CT's grid does not matter, since only the transform is tested.
        const Vector3D patient(-5 + 4 * voxel.x, 0 + 4 * voxel.y, 12 + 5 * voxel.z);
        const Vector3D ctVoxel((patient.x - 10) / 2, (patient.y - 20) / 2, (patient.z - 30) / 3);
        const Vector3D expected = ct->GetModelMatrix().TransformPoint(ctVoxel);
        const Vector3D actual = fused->GetModelMatrix().TransformPoint(voxel);
        EXPECT_NEAR(actual.x, expected.x, 1e-12);
        EXPECT_NEAR(actual.y, expected.y, 1e-12);
        EXPECT_NEAR(actual.z, expected.z, 1e-12);
    }

    // Both the copy and the series' volume find the fusion record.
    EXPECT_EQ(model.FindParam(fused), model.FindParam(pet));
    // Primary and fusion have separate records, so each can carry its own window and colour
    // tables.
    EXPECT_NE(model.FindParam(pet), model.FindParam(ct));

    // Null takes the fusion volume and its record away and leaves the primary in place.
    model.SetFusionVolume(nullptr);
    EXPECT_FALSE(model.GetFusionVolume());
    EXPECT_FALSE(model.FindParam(pet));
    EXPECT_EQ(model.GetPrimaryVolume(), ct);
}

TEST(VolumeDataModel, FusedViewsOfTheFusionVolumeStartInHotMetal)
{
    const unsigned char* hotMetal = LUTUtility::GetInstance()->GetLUT(512);
    ASSERT_TRUE(hotMetal);
    VolumeDataModel model;
    const auto ct = MakeVolume({0, 0, 0}, {1, 1, 1});
    const auto pet = MakeVolume({0, 0, 0}, {1, 1, 1}, 8, 6, 4, 5000, 2500);
    model.SetPrimaryVolume(ct);
    model.SetFusionVolume(pet);
    const auto fused = model.GetFusionVolume();
    const auto param = model.FindParam(fused);
    ASSERT_TRUE(param);
    for (int item = 1; item <= 4; ++item)
        ExpectWindow(*param, item, 5000, 2500);
    // Group 2 is the fused view, groups 0 and 1 are plain ones. Only group 2 is expected to start
    // with table 512, for both kinds of view; the others have no table and report id -1.
    struct Case
    {
        int viewKind, group;
        bool hot;
    };
    for (const Case& c : std::vector<Case>{{ViewKindMPR, 0, false}, {ViewKindVR, 1, false}, {ViewKindMPR, 2, true},
                                           {ViewKindVR, 2, true}})
    {
        const unsigned char* table = model.GetVolumeColorTable(fused, c.viewKind, c.group);
        EXPECT_EQ(table != nullptr, c.hot);
        if (c.hot)
        {
            EXPECT_EQ(std::memcmp(table, hotMetal, 768), 0);
        }
        EXPECT_EQ(model.GetVolumeColorTableId(fused, c.viewKind, c.group), c.hot ? 512 : -1);
    }
    // The fused views' table is the fusion volume's.
    EXPECT_EQ(model.GetColorTableId(), 512);
    // With fusion on, the short forms therefore answer for different views: the id is that of the
    // fusion volume's fused view, while the table is that of the primary's plain one.
    EXPECT_EQ(model.GetColorTable(), nullptr); // the primary's plain MPR view has none
}

TEST(VolumeDataModel, ColourTablesOfTheFusedViewsBelongToTheFusionVolume)
{
    VolumeDataModel model;
    const auto ct = MakeVolume({0, 0, 0}, {1, 1, 1});
    const auto pet = MakeVolume({0, 0, 0}, {1, 1, 1});
    // Never handed to the model; it serves for the refusals at the end of the test.
    const auto stranger = MakeVolume({0, 0, 0}, {1, 1, 1});
    model.SetPrimaryVolume(ct);
    const auto table = Table(3);

    // Without fusion the primary's fused view is its plain view.
    EXPECT_TRUE(model.SetVolumeColorTable(ct, table.data(), 520, ViewKindMPR, 2));
    EXPECT_TRUE(Holds(model.GetVolumeColorTable(ct, ViewKindMPR, 0), table));
    EXPECT_TRUE(Holds(model.GetVolumeColorTable(ct, ViewKindMPR, 2), table));
    // The table set for group 2 went into the plain MPR item, and item 3, the fused MPR one,
    // stayed empty. Reading group 2 is redirected in the same way, which is why both reads above
    // find it.
    EXPECT_EQ(model.FindParam(ct)->GetItemByNumber(3)->GetTable(), nullptr);
    EXPECT_EQ(model.GetVolumeColorTable(ct, ViewKindVR, 0), nullptr);
    EXPECT_EQ(model.GetColorTableId(), 520);

    model.SetFusionVolume(pet);
    const auto fused = model.GetFusionVolume();
    const auto other = Table(77);
    // The same call for the CT succeeded before fusion. Now group 2 belongs to the fusion volume,
    // so it is refused, and so is the short form SetColorTable; the primary's group 0 can still be
    // set.
    EXPECT_FALSE(model.SetVolumeColorTable(ct, other.data(), 530, ViewKindMPR, 2));
    EXPECT_TRUE(Holds(model.GetVolumeColorTable(ct, ViewKindMPR, 0), table)); // nothing changed
    EXPECT_FALSE(model.SetColorTable(other.data(), 530));
    EXPECT_TRUE(model.SetVolumeColorTable(ct, other.data(), 530, ViewKindMPR, 0));
    EXPECT_TRUE(Holds(model.GetVolumeColorTable(ct, ViewKindMPR, 0), other));

    // Clearing a fused view's table brings back HotMetal; a plain view's goes to grey.
    EXPECT_TRUE(model.SetVolumeColorTable(fused, table.data(), 501, ViewKindVR, 2));
    EXPECT_TRUE(Holds(model.GetVolumeColorTable(fused, ViewKindVR, 2), table));
    // The id 205 passed with the null table is dropped here: the view reports 512 again. In the
    // plain view below, the same call keeps 205 and leaves the table null.
    EXPECT_TRUE(model.SetVolumeColorTable(fused, nullptr, 205, ViewKindVR, 2));
    EXPECT_EQ(model.GetVolumeColorTableId(fused, ViewKindVR, 2), 512);
    EXPECT_EQ(std::memcmp(model.GetVolumeColorTable(fused, ViewKindVR, 2), LUTUtility::GetInstance()->GetLUT(512), 768), 0);
    EXPECT_TRUE(model.SetVolumeColorTable(fused, nullptr, 205, ViewKindMPR, 1));
    EXPECT_EQ(model.GetVolumeColorTable(fused, ViewKindMPR, 1), nullptr);
    EXPECT_EQ(model.GetVolumeColorTableId(fused, ViewKindMPR, 1), 205);

    // A volume the model does not hold changes nothing.
    EXPECT_FALSE(model.SetVolumeColorTable(stranger, table.data(), 501, ViewKindMPR, 0));
    // Reads for an unknown volume give null and -1, the same answers as for a view without a
    // table, so they do not tell the two cases apart.
    EXPECT_EQ(model.GetVolumeColorTable(stranger, ViewKindMPR, 0), nullptr);
    EXPECT_EQ(model.GetVolumeColorTableId(stranger, ViewKindMPR, 0), -1);
    EXPECT_FALSE(model.SetVolumeColorTable(nullptr, table.data(), 501, ViewKindMPR, 0));
}

TEST(VolumeDataModel, AWindowBelongsToOneKindOfViewAloneAndFused)
{
    VolumeDataModel model;
    const auto ct = MakeVolume({0, 0, 0}, {1, 1, 1}, 8, 6, 4, 400, 40);
    model.SetPrimaryVolume(ct);
    // The call names a kind of view but no group, so it writes two items at once: 1 and 3 for MPR,
    // plain and fused. Items 2 and 4 belong to VR and keep 400 and 40.
    EXPECT_TRUE(model.SetVolumeWindow(ct, 1500, -500, ViewKindMPR));
    const auto param = model.FindParam(ct);
    ExpectWindow(*param, 1, 1500, -500);
    ExpectWindow(*param, 3, 1500, -500);
    ExpectWindow(*param, 2, 400, 40);
    ExpectWindow(*param, 4, 400, 40);

    double width = 0, center = 0;
    EXPECT_TRUE(model.GetVolumeWindow(ct, width, center, ViewKindVR));
    EXPECT_EQ(width, 400);
    // The short forms GetWindow and SetWindow act on the primary volume's MPR window, hence 1500
    // and not the 400 just read for VR.
    EXPECT_TRUE(model.GetWindow(width, center));
    EXPECT_EQ(width, 1500);
    EXPECT_EQ(center, -500);
    EXPECT_TRUE(model.SetWindow(80, 35));
    ExpectWindow(*param, 3, 80, 35);

    const auto stranger = MakeVolume({0, 0, 0}, {1, 1, 1});
    // Marker values: a refused read must leave the caller's variables as they were.
    width = 7;
    center = 8;
    EXPECT_FALSE(model.SetVolumeWindow(stranger, 1, 2, ViewKindMPR));
    EXPECT_FALSE(model.GetVolumeWindow(stranger, width, center, ViewKindMPR));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(center, 8);
}

TEST(VolumeDataModel, VolumesAreHeldWeaklyAndResetForgetsThem)
{
    VolumeDataModel model;
    auto ct = MakeVolume({0, 0, 0}, {1, 1, 1});
    auto pet = MakeVolume({0, 0, 0}, {1, 1, 1});
    model.SetPrimaryVolume(ct);
    model.SetFusionVolume(pet);
    model.BlendRatio = 0.8;
    // Watches the volume without keeping it alive, so expired() would reveal a strong reference
    // left anywhere in the model.
    const std::weak_ptr<QevDicomImage3D> primaryWatch = ct;
    ct.reset();
    EXPECT_TRUE(primaryWatch.expired());
    EXPECT_FALSE(model.GetPrimaryVolume());
    double width = 1, center = 2;
    // The window belongs to the volume's record, so once the primary is gone there is none to
    // read, unlike SeriesDataModel, which answers without a series.
    EXPECT_FALSE(model.GetWindow(width, center));

    // The fusion volume the model hands out is another object than pet, yet its life is tied to
    // pet: releasing the source is enough to lose it.
    pet.reset(); // the series let its volume go: the window's copy goes with it
    EXPECT_FALSE(model.GetFusionVolume());

    // The blend ratio was moved to 0.8 above so that its return to 0.5 is visible.
    model.Reset();
    EXPECT_EQ(model.BlendRatio, 0.5);
    EXPECT_FALSE(model.FindParam(nullptr));
    EXPECT_EQ(model.GetColorTableId(), -1);
}
