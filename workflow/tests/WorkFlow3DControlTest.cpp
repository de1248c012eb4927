// The 3D window's control without a frame: its cells, tools, loads and observers over synthetic
// volumes, with fake cell windows (an image delegate per shown cell).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "cells/MouseButtonKey.h"
#include "cells/OverlayType.h"
#include "cells/PlaneType.h"
#include "cells/VRCell.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestImages.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "foundation/Matrix4x4.h"
#include "graphics/CrossHairGraphic.h"
#include "scene/SceneBase.h"
#include "workflow/ActionManager.h"
#include "workflow/LocationOperator.h"
#include "workflow/ToolId.h"
#include "workflow/VolumeDataModel.h"
#include "workflow/WorkFlow3DControl.h"
#include "workflow/testsupport/TestWindows.h"

using KastorinTest::ImageRecipe;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

// Width and height differ, so exchanging the two is likely to show. Both are even, which puts the
// middle of the view between two pixels, at (99.5, 79.5); several tolerances below allow for that
// half pixel.
constexpr int kWidth = 200;
constexpr int kHeight = 160;

// An axial series of size x size x slices voxels of 2 x 2 x 3 mm whose top-left voxel lies at
// `position`; loaded in full.
SeriesPtr MakeSeries(const std::string& modality, int slices, const Vector3D& position = Vector3D(-16, -16, 0),
                     int size = 16)
{
    // With the defaults, 16 voxels at 2 mm run from -16 to 14 mm in x and y, and 8 slices at 3 mm
    // from 0 to 21 mm in z. Tests that compare two series shift or resize this block through the
    // position and size arguments.
    ImageRecipe recipe;
    recipe.columns = recipe.rows = size;
    recipe.rowSpacing = 2.0;
    recipe.columnSpacing = 2.0;
    recipe.position = position;
    recipe.modality = modality;
    // Every call gets its own UID, so two series of the same modality and size still count as
    // different series.
    recipe.seriesUID = KastorinTest::NewUID();
    // The values rise from 100 in the top-left corner to 130 in the opposite one for 16 x 16
    // pixels, so the image is not uniform.
    recipe.pixelAt = [](int x, int y) { return 100 + x + y; };
    const SeriesPtr series = KastorinTest::MakeSeries(KastorinTest::SliceRecipes(recipe, slices, 3.0));
    series->SetLoadCompleted(true);
    return series;
}

// BuildVolumes has to run before GetVolume can return anything. A null series and one that fails
// the check both give null, and Window passes the result on unchecked, so a test opening a window
// needs a series that does form a volume, with three images or more.
std::shared_ptr<QevDatapackage::QevDicomImage3D> VolumeOf(const SeriesPtr& series)
{
    return series && series->BuildVolumes() == QevDatapackage::VolumeCheckSuccess ? series->GetVolume(0) : nullptr;
}

// The 3D window over the primary volume of `series`, its cells of `indexes` kWidth x kHeight.
struct Window : KastorinTest::Window3D
{
    Window(const SeriesPtr& series, const std::vector<int>& indexes)
        : Window3D(VolumeOf(series), indexes, kWidth, kHeight)
    {
    }
};

// The distance of a point from a cell's slice.
double OffPlane(const MPRCell& cell, const Vector3D& point)
{
    // Projects the vector from the plane's centre to the point onto the normal; fabs drops the
    // side. With centre (0, 0, 0), normal (0, 0, 1) and point (5, 7, -2) the result is 2. It is a
    // true distance only for a normal of unit length, while a result of zero means "on the slice"
    // for any length but zero.
    return std::fabs((point - cell.GetPlaneCentre()).DotProduct(cell.GetPlaneNormal()));
}

// Tests the three components in one expectation and prints them all, so a single failure shows
// which of them became NaN or infinite.
void ExpectFinite(const Vector3D& v)
{
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << v.x << " " << v.y << " " << v.z;
}

// Timers the test fires by hand.
struct FakeTimers
{
    // A timer that never waits: Start only records the interval, and time passes when a test calls
    // Fire. An interval of -1 means it was never started.
    struct Timer : LocationOperator::Timer
    {
        void Start(int milliseconds) override
        {
            active = true;
            interval = milliseconds;
        }
        void Stop() override { active = false; }
        bool IsActive() const override { return active; }
        void Fire()
        {
            // A stopped timer must not call back. The flag is cleared before the callback because
            // the callback may start the same timer again, and clearing it afterwards would undo
            // that start.
            if (active)
            {
                active = false;
                onTimeout();
            }
        }
        std::function<void()> onTimeout;
        bool active = false;
        int interval = -1;
    };

    // The caller of the factory owns each timer through the unique_ptr, while the list keeps plain
    // pointers for the tests. Those pointers are good only as long as the operator keeps its
    // timers, and the lambda captures this object, so FakeTimers has to be declared before the
    // operator that uses it.
    LocationOperator::TimerFactory Factory()
    {
        return [this](std::function<void()> onTimeout) {
            auto timer = std::make_unique<Timer>();
            timer->onTimeout = std::move(onTimeout);
            made.push_back(timer.get());
            return timer;
        };
    }
    // Which timer is which follows from creation order: the operator must ask for the pending
    // timer first and the guard second. at() throws if a timer has not been made yet, instead of
    // reading past the end of the list.
    Timer& Pending() { return *made.at(0); }
    Timer& Guard() { return *made.at(1); }
    std::vector<Timer*> made;
};

// The size written into the event is the one Window gives its cells, so x and y are pixels of the
// cell's own view, starting at the top-left corner.
CellMouseEvent Event(const std::shared_ptr<Cell>& cell, int x, int y)
{
    CellMouseEvent event;
    event.cell = cell;
    event.width = kWidth;
    event.height = kHeight;
    event.x = x;
    event.y = y;
    return event;
}
} // namespace

TEST(WorkFlow3DControlTest, ToolsAreRemappedByCellKind)
{
    struct Case
    {
        int tool;
        int mpr;
        int vr;
    };
    // A volume cell turns paging and the measuring tools into rotation, while an MPR cell changes
    // only paging. Zoom, rotate and windowing pass through unchanged for both kinds.
    const Case cases[] = {{ToolPage, ToolPage3D, ToolRotate3D},
                          {ToolLine, ToolLine, ToolRotate3D},
                          {ToolPixelLens, ToolPixelLens, ToolRotate3D},
                          {ToolFreeHand, ToolFreeHand, ToolRotate3D},
                          {ToolZoom, ToolZoom, ToolZoom},
                          {ToolRotate, ToolRotate, ToolRotate},
                          {ToolWindowing, ToolWindowing, ToolWindowing}};
    for (const Case& c : cases)
    {
        // The first argument says whether the cell is a volume cell: false takes the middle column
        // of the table, true the last one.
        EXPECT_EQ(WorkFlow3DControl::MapTool(false, c.tool), c.mpr) << c.tool;
        EXPECT_EQ(WorkFlow3DControl::MapTool(true, c.tool), c.vr) << c.tool;
    }

    // Installed on real cells: the action each cell gets notifies the mapped tool's code.
    const SeriesPtr ct = MakeSeries("CT", 8);
    Window window(ct, {0, 9});
    // Plays one left drag of 20 pixels downwards on a cell and returns the last code the drag
    // model sent, or -1 if it sent none. The action is looked up on every call, so it is the one
    // the latest SetCurrentTool left on the cell.
    const auto drags = [&](int index) {
        auto model = window.control->GetDragMoveModel();
        auto counter = std::make_shared<KastorinTest::CountingObserver>();
        int last = -1;
        struct Code : VornDicomCommon::IObserver
        {
            int* last;
            void Update(int code) override { *last = code; }
        };
        auto code = std::make_shared<Code>();
        code->last = &last;
        model->Attach(code);
        const auto action = window.cells[index]->GetAction(MouseLeft);
        action->OnMouseDown(Event(window.cells[index], 10, 10));
        action->OnMouseMove(Event(window.cells[index], 10, 30));
        action->OnMouseUp(Event(window.cells[index], 10, 30));
        return last;
    };
    window.control->SetCurrentTool(ToolPage);
    // The table above names ToolPage3D and ToolRotate3D, but these checks look at what the
    // observers of the drag model hear, and that is ToolPage and ToolRotate.
    EXPECT_EQ(drags(0), ToolPage);
    EXPECT_EQ(drags(9), ToolRotate);
    window.control->SetCurrentTool(ToolZoom);
    EXPECT_EQ(drags(0), ToolZoom);
    EXPECT_EQ(drags(9), ToolZoom);
    // The MIP cell has no slice to measure on.
    window.control->SetCurrentTool(ToolLine);
    EXPECT_EQ(drags(9), ToolRotate);
}

// Covers the three fused MPR cells and the volume cell: which class each index gets and which
// overlays come with it.
TEST(WorkFlow3DControlTest, CellsByIndexWithTheirOverlays)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    Window window(ct, {6, 7, 8, 9});
    for (int index : {6, 7, 8})
    {
        ASSERT_TRUE(window.Mpr(index)) << index;
        ASSERT_TRUE(window.CrossHair(index)) << index;
        EXPECT_EQ(window.CrossHair(index)->GetMPRModel(), window.Model());
        // There is no hover action here, whereas a cell of the 2D window carries one.
        EXPECT_FALSE(window.cells[index]->GetAction(MouseHover));
    }
    ASSERT_TRUE(std::dynamic_pointer_cast<VRCell>(window.cells[9]));
    EXPECT_FALSE(window.cells[9]->GetOverlay(OverlayCrossHair));
    EXPECT_TRUE(window.cells[9]->GetOverlay(OverlayImageText));
    // While nothing is fused, every cell shows the primary volume. The pointers are compared, so a
    // copy of the volume would fail.
    for (const auto& [index, cell] : window.cells)
        EXPECT_EQ(std::dynamic_pointer_cast<THDCell>(cell)->GetVolume(),
                  window.control->GetVolumeDataModel()->GetPrimaryVolume())
            << index;
}

// An index below 9 encodes two things: index % 3 is the plane (0 axial, 1 coronal, 2 sagittal) and
// index / 3 the group (0 primary, 1 fusion, 2 both fused). Index 7 gives 1 and 2, the fused
// coronal cell. So 0, 3 and 6 are all axial, while 6, 7 and 8 are three different planes.
TEST(WorkFlow3DControlTest, OrientationFlagIsSetOnlyWhenTheMPRCellsShareOnePlane)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    const SeriesPtr pt = MakeSeries("PT", 8);
    {
        Window window(ct, {0, 3, 6});
        for (int index : {0, 3, 6})
            EXPECT_TRUE(window.Mpr(index)->GetOrientationFlag()) << index;
    }
    Window window(ct, {6, 7, 8, 9});
    // The volume cell is checked along with the MPR cells: it must not carry the flag either.
    for (int index : {6, 7, 8, 9})
        EXPECT_FALSE(std::dynamic_pointer_cast<THDCell>(window.cells[index])->GetOrientationFlag()) << index;
}

TEST(WorkFlow3DControlTest, APairMakesTheCTPrimaryWhateverItsOrderAndTwoPETsKeepTheirs)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    const SeriesPtr pt = MakeSeries("PT", 6);
    const SeriesPtr pt2 = MakeSeries("PT", 5);
    struct Case
    {
        SeriesPtr first, second, primary, fusion;
    };
    // The first two cases hold the same pair in both orders and must end alike. With two PETs
    // there is nothing to prefer, so the first stays primary.
    for (const Case& c : {Case{pt, ct, ct, pt}, Case{ct, pt, ct, pt}, Case{pt, pt2, pt, pt2}})
    {
        // Each case starts from a new window on the CT, so no case sees what an earlier one
        // loaded.
        Window window(ct, {6, 9});
        IWorkFlowControl::SeriesList replaced;
        std::string error;
        ASSERT_TRUE(window.control->LoadSeries({c.first, c.second}, replaced, error)) << error;
        const auto model = window.control->GetVolumeDataModel();
        EXPECT_EQ(model->GetPrimaryVolume()->GetSeries(), c.primary);
        EXPECT_EQ(model->GetFusionVolume()->GetSeries(), c.fusion);
        // An implication written with "or": if the pair contains the CT the window already shows,
        // nothing may be reported as replaced. The pair of two PETs does push the CT out, so that
        // case makes no demand here.
        EXPECT_TRUE(replaced.empty() || (c.first != ct && c.second != ct));
    }
}

TEST(WorkFlow3DControlTest, OneSeriesGoesOverThePrimaryUnlessItWouldLieUnderAPET)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    const SeriesPtr ct2 = MakeSeries("CT", 7);
    const SeriesPtr mr = MakeSeries("MR", 6);
    const SeriesPtr pt = MakeSeries("PT", 6);
    const SeriesPtr pt2 = MakeSeries("PT", 5);
    struct Case
    {
        const char* name;
        SeriesPtr opened, loaded, primary, fusion;
    };
    // The loaded series normally takes the fusion place, as in PET into CT, PET into PET and CT
    // into CT. Only a CT or MR coming into a PET window goes underneath, and the PET that was
    // primary moves over it.
    for (const Case& c :
         {Case{"PETIntoCT", ct, pt, ct, pt}, Case{"CTIntoPET", pt, ct, ct, pt}, Case{"MRIntoPET", pt, mr, mr, pt},
          Case{"PETIntoPET", pt, pt2, pt, pt2}, Case{"CTIntoCT", ct, ct2, ct, ct2}})
    {
        Window window(c.opened, {6, 9});
        IWorkFlowControl::SeriesList replaced;
        std::string error;
        ASSERT_TRUE(window.control->LoadSeries({c.loaded}, replaced, error)) << c.name << error;
        const auto model = window.control->GetVolumeDataModel();
        EXPECT_EQ(model->GetPrimaryVolume()->GetSeries(), c.primary) << c.name;
        EXPECT_EQ(model->GetFusionVolume()->GetSeries(), c.fusion) << c.name;
        // Each window started with one volume and a free fusion place, so no series has to leave,
        // even where the two change places.
        EXPECT_TRUE(replaced.empty()) << c.name;
    }

    // A PET window that fuses another PET and then gets a CT: the CT goes under the first PET, and
    // the other PET leaves the window as a pair would make it.
    Window window(pt, {6, 9});
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    // After this load the window holds the first PET as primary and the second as fusion, so the
    // CT that follows finds both places taken.
    ASSERT_TRUE(window.control->LoadSeries({pt2}, replaced, error)) << error;
    ASSERT_TRUE(window.control->LoadSeries({ct}, replaced, error)) << error;
    const auto model = window.control->GetVolumeDataModel();
    EXPECT_EQ(model->GetPrimaryVolume()->GetSeries(), ct);
    EXPECT_EQ(model->GetFusionVolume()->GetSeries(), pt);
    // Only the second PET is handed back; the first one stayed in the window and merely changed
    // its place.
    EXPECT_EQ(replaced, IWorkFlowControl::SeriesList{pt2});
}

// A CT fused into a window opened from its PET: the window shows what the window opened from the
// CT shows once the PET is fused into it (CT underneath in grey, PET over it in colour, the CT's
// window and planes).
TEST(WorkFlow3DControlTest, ACTFusedIntoAPETWindowShowsWhatTheCTWindowWithThePETShows)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    // A larger PET with coarser slices: its volume spans another model space.
    const SeriesPtr pt = MakeSeries("PT", 5, Vector3D(-24, -24, 2), 24);
    // Cells 0, 3 and 6 are the axial cells of the three groups, 7 adds another plane and 9 the
    // volume cell, so each way of showing the volumes is compared at least once.
    const std::vector<int> indexes{0, 3, 6, 7, 9};
    Window fromCt(ct, indexes);
    Window fromPet(pt, indexes);
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    // The two windows receive the same two series in opposite order. Everything after these loads
    // compares their results, with the window opened from the CT as the reference.
    ASSERT_TRUE(fromCt.control->LoadSeries({pt}, replaced, error)) << error;
    ASSERT_TRUE(fromPet.control->LoadSeries({ct}, replaced, error)) << error;

    // Series are compared and not volumes, because each window holds its own copy of the fused
    // volume and the pointers would differ. A cell without a volume gives null, so two empty
    // places compare as equal.
    const auto seriesOf = [](const THDCell::VolumePtr& volume) { return volume ? volume->GetSeries() : nullptr; };
    // Returns width and centre as a pair, so that one expectation covers both. They start at zero
    // in case the cell has no window for that volume.
    const auto windowOf = [](const THDCell& cell, const THDCell::VolumePtr& volume) {
        double width = 0.0, center = 0.0;
        cell.GetVolumeWindowLevel(volume, width, center);
        return std::make_pair(width, center);
    };
    EXPECT_EQ(seriesOf(fromPet.control->GetVolumeDataModel()->GetPrimaryVolume()), ct);
    EXPECT_EQ(seriesOf(fromPet.control->GetVolumeDataModel()->GetFusionVolume()), pt);
    EXPECT_NEAR((fromPet.Model()->GetCrossPoint() - fromCt.Model()->GetCrossPoint()).Length(), 0.0, 1e-12);
    for (int index : indexes)
    {
        const auto want = std::dynamic_pointer_cast<THDCell>(fromCt.cells.at(index));
        const auto got = std::dynamic_pointer_cast<THDCell>(fromPet.cells.at(index));
        EXPECT_EQ(seriesOf(got->GetVolume()), seriesOf(want->GetVolume())) << index;
        EXPECT_EQ(seriesOf(got->GetFusionVolume()), seriesOf(want->GetFusionVolume())) << index;
        EXPECT_EQ(fromPet.control->GetColorTableId(got), fromCt.control->GetColorTableId(want)) << index;
        // Only the presence of a table is compared: null means the layer is drawn in grey.
        EXPECT_EQ(got->GetVolumeColorTable(got->GetVolume()) != nullptr,
                  want->GetVolumeColorTable(want->GetVolume()) != nullptr)
            << index;
        EXPECT_EQ(windowOf(*got, got->GetVolume()), windowOf(*want, want->GetVolume())) << index;
        EXPECT_EQ(windowOf(*got, got->GetFusionVolume()), windowOf(*want, want->GetFusionVolume())) << index;
        // The cast gives null for the volume cell 9, which has no slice plane to compare.
        if (const auto mpr = std::dynamic_pointer_cast<MPRCell>(got))
        {
            const auto wanted = std::dynamic_pointer_cast<MPRCell>(want);
            EXPECT_NEAR((mpr->GetPlaneCentre() - wanted->GetPlaneCentre()).Length(), 0.0, 1e-9) << index;
            EXPECT_NEAR((mpr->GetPlaneNormal() - wanted->GetPlaneNormal()).Length(), 0.0, 1e-9) << index;
        }
    }
    // The PET's own axial slice is axial in both, though the cell had no volume before the PET came.
    for (const Window* window : {&fromCt, &fromPet})
        EXPECT_NEAR((window->Mpr(3)->GetPlaneNormal() - window->Mpr(0)->GetPlaneNormal()).Length(), 0.0, 1e-9);
    // The fused cell: the CT in grey under the PET in HotMetal.
    const auto fused = std::dynamic_pointer_cast<THDCell>(fromPet.cells.at(6));
    EXPECT_EQ(fused->GetVolumeColorTable(fused->GetVolume()), nullptr);
    EXPECT_NE(fused->GetVolumeColorTable(fused->GetFusionVolume()), nullptr);
    EXPECT_EQ(fromPet.control->GetColorTableId(fused), ID_COLOR_TABLE_HOT_METAL);
}

TEST(WorkFlow3DControlTest, ASeriesThatIsNoVolumeFailsWithItsMessageAndChangesNothing)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    const SeriesPtr pt = MakeSeries("PT", 6);
    // One image short of the three that a volume needs, while the series itself is valid and fully
    // loaded.
    const SeriesPtr twoImages = MakeSeries("PT", 2);
    Window window(ct, {6, 7, 8, 9});
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    // A PET is fused first, so both places are filled and a failing load would have something to
    // damage.
    ASSERT_TRUE(window.control->LoadSeries({pt}, replaced, error));
    const auto model = window.control->GetVolumeDataModel();
    // The volumes themselves are kept, not only their series, so rebuilding a volume would also be
    // noticed as a change.
    const auto primary = model->GetPrimaryVolume();
    const auto fusion = model->GetFusionVolume();
    ASSERT_EQ(fusion->GetSeries(), pt);

    EXPECT_FALSE(window.control->LoadSeries({twoImages}, replaced, error));
    // The error is compared with the message function and then with the literal text. The first
    // ties the load to the right check result, the second notices a change of the wording itself.
    EXPECT_EQ(error, QevDatapackage::GetVolumeCheckMessage(QevDatapackage::VolumeCheckTooFewImages));
    EXPECT_EQ(error, "The data volume contains fewer than 3 images.");
    error.clear();
    // One good and one bad series: the pair is refused as a whole, and the good half must not be
    // loaded on its own.
    EXPECT_FALSE(window.control->LoadSeries({ct, twoImages}, replaced, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(model->GetPrimaryVolume(), primary);
    EXPECT_EQ(model->GetFusionVolume(), fusion);
    EXPECT_TRUE(replaced.empty());

    // The same series again keeps its registered volume.
    ASSERT_TRUE(window.control->LoadSeries({pt}, replaced, error));
    // Loading the PET that is already fused must give back the same object, so the copy placed for
    // this window is not made a second time.
    EXPECT_EQ(model->GetFusionVolume(), fusion);
}

TEST(WorkFlow3DControlTest, FusedCellsShowTheirGroupsAndTheMIPShowsThePET)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    const SeriesPtr pt = MakeSeries("PT", 6);
    Window window(ct, {0, 3, 6, 9});
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    ASSERT_TRUE(window.control->LoadSeries({pt}, replaced, error));
    const auto model = window.control->GetVolumeDataModel();
    const auto thd = [&](int index) { return std::dynamic_pointer_cast<THDCell>(window.cells[index]); };
    // Cell 0 shows the primary alone, cell 3 the fusion volume as its only layer, and cell 6 both.
    // The volume cell 9 changes from the CT to the PET as soon as one is fused.
    EXPECT_EQ(thd(0)->GetVolume(), model->GetPrimaryVolume());
    EXPECT_FALSE(thd(0)->GetFusionVolume());
    EXPECT_EQ(thd(3)->GetVolume(), model->GetFusionVolume());
    EXPECT_EQ(thd(6)->GetVolume(), model->GetPrimaryVolume());
    EXPECT_EQ(thd(6)->GetFusionVolume(), model->GetFusionVolume());
    EXPECT_EQ(thd(9)->GetVolume(), model->GetFusionVolume());
    EXPECT_DOUBLE_EQ(thd(6)->GetBlendRatio(), 0.5);

    // A colour table for the fused views colours the PET and leaves the CT grey.
    ASSERT_TRUE(window.control->SetColorTable(thd(6), nullptr, ID_COLOR_TABLE_HOT_METAL));
    EXPECT_EQ(window.control->GetColorTableId(thd(6)), ID_COLOR_TABLE_HOT_METAL);
    // The call passed an id and a null table, so a table on the PET layer here must have been
    // found from the id.
    EXPECT_NE(thd(6)->GetVolumeColorTable(model->GetFusionVolume()), nullptr);
    EXPECT_EQ(thd(6)->GetVolumeColorTable(model->GetPrimaryVolume()), nullptr);

    // The value is assigned straight to the model, so the Notify after it is what makes the cells
    // take it over. Both steps are needed, in this order.
    model->BlendRatio = 0.25;
    model->Notify(ChangeBlendRatio);
    EXPECT_DOUBLE_EQ(thd(6)->GetBlendRatio(), 0.25);
}

TEST(WorkFlow3DControlTest, EachWindowFusesThePETWithItsOwnRegistration)
{
    // One PET series over two CTs that lie 30 mm apart: each window places the PET by its own CT,
    // and the volume the PET series caches keeps its placement.
    const SeriesPtr ct1 = MakeSeries("CT", 8, Vector3D(-16, -16, 0));
    // In z the first CT covers 0 to 21 mm, this one 30 to 51 mm and the PET below 6 to 21 mm. The
    // PET lies inside the first CT and entirely beneath the second.
    const SeriesPtr ct2 = MakeSeries("CT", 8, Vector3D(-16, -16, 30));
    const SeriesPtr pt = MakeSeries("PT", 6, Vector3D(-16, -16, 6));
    const auto petVolume = VolumeOf(pt);
    // Copied by value before the PET is fused anywhere, so the comparison at the end has the
    // original numbers.
    const Matrix4x4 cachedModel = petVolume->GetModelMatrix();
    Window first(ct1, {3, 6});
    Window second(ct2, {3, 6});
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    ASSERT_TRUE(first.control->LoadSeries({pt}, replaced, error));
    ASSERT_TRUE(second.control->LoadSeries({pt}, replaced, error));

    const Vector3D petOrigin(0, 0, 0); // the PET's first voxel, at patient z = 6
    for (const Window* window : {&first, &second})
    {
        const auto model = window->control->GetVolumeDataModel();
        const auto primary = model->GetPrimaryVolume();
        const auto fusion = model->GetFusionVolume();
        ASSERT_TRUE(fusion);
        // The fusion voxel and the primary's voxel at the same patient point share one world point.
        const Vector3D patient = fusion->GetVoxelToPatientMatrix().TransformPoint(petOrigin);
        const Vector3D primaryVoxel = primary->GetVoxelToPatientMatrix().Inverse().TransformPoint(patient);
        const Vector3D a = fusion->GetModelMatrix().TransformPoint(petOrigin);
        const Vector3D b = primary->GetModelMatrix().TransformPoint(primaryVoxel);
        EXPECT_NEAR((a - b).Length(), 0.0, 1e-9);
        // What the cells draw is this window's copy.
        for (int index : {3, 6})
        {
            const auto cell = std::dynamic_pointer_cast<THDCell>(window->cells.at(index));
            // Cell 3 holds the PET as its main volume, cell 6 holds it as the layer over the CT.
            const auto shown = index == 3 ? cell->GetVolume() : cell->GetFusionVolume();
            EXPECT_EQ(shown, fusion);
        }
    }
    const auto f1 = first.control->GetVolumeDataModel()->GetFusionVolume();
    const auto f2 = second.control->GetVolumeDataModel()->GetFusionVolume();
    // Two windows, two copies: if they shared one object, placing it for the second CT would move
    // it in the first window as well.
    EXPECT_NE(f1, f2);
    EXPECT_GT(
        (f1->GetModelMatrix().TransformPoint(petOrigin) - f2->GetModelMatrix().TransformPoint(petOrigin)).Length(),
        0.1);
    // Compared element by element without a tolerance: fusing the PET twice must leave the cached
    // matrix exactly as it was.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(petVolume->GetModelMatrix()[k], cachedModel[k]);
}

TEST(WorkFlow3DControlTest, MovingTheCrossPointInTheAxialCellPagesTheOtherPlanes)
{
    const SeriesPtr ct = MakeSeries("CT", 12);
    Window window(ct, {0, 1, 2, 9});
    const auto model = window.Model();
    // The starting rule: the cross point lies on all three slices. The same check after the drag
    // shows that the rule was restored.
    for (int index : {0, 1, 2})
        EXPECT_NEAR(OffPlane(*window.Mpr(index), model->GetCrossPoint()), 0.0, 1e-9) << index;
    const Vector3D coronalBefore = window.Mpr(1)->GetPlaneCentre();
    const Vector3D sagittalBefore = window.Mpr(2)->GetPlaneCentre();
    const Vector3D axialBefore = window.Mpr(0)->GetPlaneCentre();

    // Drag the centre handle of the axial cross-hair 30 pixels right and 20 down.
    window.Paint(0);
    // The centre is read after the paint, here and again further down, so that it reflects the
    // current planes.
    const auto crossHair = window.CrossHair(0);
    const Vector2D centre = crossHair->GetCentre();
    int handle = -1;
    // Tests 5 pixels beside the centre, which is still within the reach of the centre handle.
    ASSERT_TRUE(crossHair->HitTest(static_cast<int>(centre.x) + 5, static_cast<int>(centre.y), handle));
    EXPECT_EQ(handle, CrossHairGraphic::HandleCentre);
    // The last two arguments are the absolute pixel dropped on, counted from the centre and not
    // from the point 5 pixels beside it where the handle was hit.
    ASSERT_TRUE(crossHair->DragHandle(handle, 0, 0, static_cast<int>(centre.x) + 30, static_cast<int>(centre.y) + 20));

    const Vector3D crossPoint = model->GetCrossPoint();
    ExpectFinite(crossPoint);
    for (int index : {0, 1, 2})
        EXPECT_NEAR(OffPlane(*window.Mpr(index), crossPoint), 0.0, 1e-9) << index;
    // The coronal and sagittal slices paged to it; the axial slice stayed.
    EXPECT_GT((window.Mpr(1)->GetPlaneCentre() - coronalBefore).Length(), 1e-3);
    // A drag within the axial view moves the cross point inside the axial slice. That is why the
    // other two slices have to follow it and the axial one can stay.
    EXPECT_GT((window.Mpr(2)->GetPlaneCentre() - sagittalBefore).Length(), 1e-3);
    EXPECT_NEAR((window.Mpr(0)->GetPlaneCentre() - axialBefore).Length(), 0.0, 1e-9);
    // Seen in the axial cell, the cross point lies where it was dropped.
    window.Paint(0);
    // The tolerance of half a pixel comes from the casts to int: a centre at 99.5 moved by 30 is
    // dropped on 129, not on 129.5.
    EXPECT_NEAR(crossHair->GetCentre().x, centre.x + 30, 0.5);
    EXPECT_NEAR(crossHair->GetCentre().y, centre.y + 20, 0.5);

    // Dropped on the pixel of the slice's centre it goes there too: only the cross point itself
    // is no move.
    const auto axial = window.Mpr(0);
    const Vector2D middle = axial->WorldToView(axial->GetPlaneCentre());
    // The target is computed from the same rounded pixel as the drop below, so the comparison can
    // be strict at 1e-9.
    const Vector3D target = axial->ViewToWorld(Vector2D(std::lround(middle.x), std::lround(middle.y)));
    window.Paint(0);
    crossHair->DragHandle(CrossHairGraphic::HandleCentre, 0, 0, static_cast<int>(std::lround(middle.x)),
                          static_cast<int>(std::lround(middle.y)));
    EXPECT_NEAR((model->GetCrossPoint() - target).Length(), 0.0, 1e-9);
}

TEST(WorkFlow3DControlTest, PagingMovesBySlicesAndStopsAtTheEnd)
{
    const SeriesPtr ct = MakeSeries("CT", 6);
    Window window(ct, {0, 1, 2});
    const auto model = window.Model();
    const auto dragModel = window.control->GetDragMoveModel();
    // Speaks to the observers directly, the way an action does: set the cell, set the drag,
    // notify, then clear the cell so that no later call finds it still set. The number of notches
    // travels in both coordinates of the drag.
    const auto wheel = [&](int notches) {
        dragModel->SetCell(window.cells[0]);
        dragModel->SetDrag(Vector2D(notches, notches), Vector2D(notches, notches), DragWheel);
        dragModel->Notify(ToolPage);
        dragModel->ClearCell();
    };
    const Vector3D start = model->GetCrossPoint();
    wheel(1);
    const Vector3D one = model->GetCrossPoint();
    EXPECT_GT((one - start).Length(), 1e-6);
    EXPECT_NEAR(OffPlane(*window.Mpr(0), one), 0.0, 1e-9);
    // Paging the axial cell moves the cross point along the axial normal, a direction that lies
    // inside the coronal slice, so the point is still on that slice too.
    EXPECT_NEAR(OffPlane(*window.Mpr(1), one), 0.0, 1e-9);
    // Far past the last slice: the end, and no further.
    wheel(50);
    const Vector3D end = model->GetCrossPoint();
    // One more notch at the end must change nothing, and the single notch back after it must move
    // at once. If the surplus of the 50 notches were stored up, that step back would have no
    // visible effect.
    wheel(1);
    EXPECT_NEAR((model->GetCrossPoint() - end).Length(), 0.0, 1e-12);
    wheel(-1);
    EXPECT_GT((model->GetCrossPoint() - end).Length(), 1e-6);
}

TEST(WorkFlow3DControlTest, ZoomAtReleaseReachesTheCellsOfThatPlaneOnly)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    const SeriesPtr pt = MakeSeries("PT", 8);
    Window window(ct, {0, 1, 3, 6});
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    // Fuses a PET so that cells 3 and 6 show their groups; cell 3 has no volume of its own until
    // then.
    ASSERT_TRUE(window.control->LoadSeries({pt}, replaced, error));
    const auto action = window.cells[0]->GetAction(MouseRight);
    action->OnMouseDown(Event(window.cells[0], 50, 100));
    // The pointer goes up by 60 pixels, from 100 to 40, which zooms in. The other cells are read
    // only after the release.
    action->OnMouseMove(Event(window.cells[0], 50, 40));
    action->OnMouseUp(Event(window.cells[0], 50, 40));
    const double zoom = window.cells[0]->GetScene()->GetZoomFactor();
    EXPECT_GT(zoom, 1.2);
    EXPECT_NEAR(window.cells[3]->GetScene()->GetZoomFactor(), zoom, 1e-3);
    EXPECT_NEAR(window.cells[6]->GetScene()->GetZoomFactor(), zoom, 1e-3);
    // Cell 1 is coronal while 0, 3 and 6 are axial, so it keeps its factor of 1.
    EXPECT_NEAR(window.cells[1]->GetScene()->GetZoomFactor(), 1.0, 1e-9);
}

TEST(WorkFlow3DControlTest, ResetMPRRestoresThePlanesAndDoesNothingOnTheMIP)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    Window window(ct, {0, 1, 2, 9});
    const auto model = window.Model();
    const Vector3D home = model->GetCrossPoint();
    const Vector3D axialNormal = window.Mpr(0)->GetPlaneNormal();
    // Both the cross point and the coronal zoom are disturbed, so a reset that restored only one
    // of them would fail.
    model->SetCrossPoint(home + Vector3D(0.05, 0.0, 0.0));
    model->GetPlaneStatus(PlaneCoronal)->zoom = 3.0;
    // The two flags are combined, so the observers hear of both changes in a single notification.
    model->Notify(ChangeCrossPoint | ChangeZoom);
    // Sends a command and not a drag, so it sets only the cell and the code. The cell is what
    // tells the observer where the command came from.
    const auto send = [&](int index, int code) {
        const auto dragModel = window.control->GetDragMoveModel();
        dragModel->SetCell(window.cells[index]);
        dragModel->Notify(code);
        dragModel->ClearCell();
    };
    send(9, ToolResetMPR);
    // The cross point was moved by 0.05 and must still be away from home: the same command has no
    // effect when it comes from the volume cell.
    EXPECT_GT((model->GetCrossPoint() - home).Length(), 1e-3);
    send(1, ToolResetMPR);
    EXPECT_NEAR((model->GetCrossPoint() - home).Length(), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(model->GetPlaneStatus(PlaneCoronal)->zoom, 1.0);
    // The model's zoom and the scene's factor are checked separately, because resetting the number
    // in the model does not help unless the cell takes it over.
    EXPECT_NEAR(window.cells[1]->GetScene()->GetZoomFactor(), 1.0, 1e-3);
    EXPECT_NEAR((window.Mpr(0)->GetPlaneNormal() - axialNormal).Length(), 0.0, 1e-9);
    for (int index : {0, 1, 2})
        EXPECT_NEAR(OffPlane(*window.Mpr(index), home), 0.0, 1e-9) << index;
}

TEST(WorkFlow3DControlTest, ALocateClickMovesTheCrossPointAndADragPages)
{
    FakeTimers timers;
    const auto locator = std::make_shared<LocationOperator>(timers.Factory(), [] { return 500; });
    // The service is shared by the whole process. The call at the end of the test takes this
    // locator out again; otherwise later tests would reach one whose fake timers no longer exist.
    ILocateService::SetInstance(locator);
    const SeriesPtr ct = MakeSeries("CT", 12);
    {
        Window window(ct, {0, 1, 2});
        const auto model = window.Model();
        const auto cell = window.cells[1];
        const auto action = cell->GetAction(MouseLeft);

        // A click: nothing until the timer delivers it, after min(500, 100) ms.
        const Vector3D before = model->GetCrossPoint();
        action->OnMouseDown(Event(cell, 40, 50));
        action->OnMouseUp(Event(cell, 40, 50));
        EXPECT_TRUE(locator->IsPending());
        EXPECT_EQ(timers.Pending().interval, 100);
        // The release alone must leave the cross point untouched, because the click could still
        // become a double click.
        EXPECT_NEAR((model->GetCrossPoint() - before).Length(), 0.0, 1e-12);
        timers.Pending().Fire();
        // Computing the expected point after the locate is fine: the cross point moved within the
        // coronal slice, so that slice stayed and the pixel still maps to the same place.
        const Vector3D clicked = std::dynamic_pointer_cast<THDCell>(cell)->ViewToWorld(Vector2D(40, 50));
        EXPECT_NEAR((model->GetCrossPoint() - clicked).Length(), 0.0, 1e-9);
        EXPECT_NEAR(OffPlane(*window.Mpr(0), clicked), 0.0, 1e-9);
        EXPECT_NEAR(OffPlane(*window.Mpr(2), clicked), 0.0, 1e-9);
        // The guard period: a double click now was answered by the locate.
        EXPECT_FALSE(locator->Cancel());
        timers.Guard().Fire();
        // Cancel answers whether a double click may still act: false while a locate has just been
        // delivered, true again once the guard period is over.
        EXPECT_TRUE(locator->Cancel());

        // A drag pages and locates nothing.
        const Vector3D located = model->GetCrossPoint();
        action->OnMouseDown(Event(cell, 100, 60));
        action->OnMouseMove(Event(cell, 100, 70));
        action->OnMouseUp(Event(cell, 100, 70));
        EXPECT_FALSE(locator->IsPending());
        const Vector3D paged = model->GetCrossPoint();
        // The pointer moved 10 pixels between press and release, so the release must not count as
        // a click; the cross point changes through paging instead.
        EXPECT_GT((paged - located).Length(), 1e-6);
        EXPECT_NEAR(OffPlane(*window.Mpr(1), paged), 0.0, 1e-9);

        // A second press before the delay is a double click: the first click is dropped.
        action->OnMouseDown(Event(cell, 20, 20));
        action->OnMouseUp(Event(cell, 20, 20));
        action->OnMouseDown(Event(cell, 20, 20));
        EXPECT_FALSE(locator->IsPending());
        // This release starts a new pending click at (20, 20). The hover 5 pixels away then
        // delivers it without the timer, and at the position of the click, not of the hover.
        action->OnMouseUp(Event(cell, 20, 20));
        // A hover away from the click delivers it at once.
        action->OnMouseMove(Event(cell, 25, 20));
        EXPECT_FALSE(locator->IsPending());
        EXPECT_NEAR(
            (model->GetCrossPoint() - std::dynamic_pointer_cast<THDCell>(cell)->ViewToWorld(Vector2D(20, 20))).Length(),
            0.0, 1e-9);
    }
    ILocateService::SetInstance(nullptr);
}

TEST(WorkFlow3DControlTest, LocateDelayIsTheDoubleClickTimeUpToATenthOfASecond)
{
    FakeTimers timers;
    int doubleClick = 80;
    // The lambda captures the variable by reference, so the operator sees the new value on its
    // next question. It must ask each time and not keep the answer from construction: 80 stays 80,
    // and 500 is cut to 100.
    LocationOperator locator(timers.Factory(), [&] { return doubleClick; });
    EXPECT_EQ(locator.GetDelay(), 80);
    doubleClick = 500;
    EXPECT_EQ(locator.GetDelay(), 100);
    // Nothing pending: nothing to deliver, and no locate was just delivered.
    locator.FireNow();
    EXPECT_FALSE(locator.IsPending());
    // Firing with nothing pending must not start the guard period, or this Cancel would return
    // false.
    EXPECT_TRUE(locator.Cancel());
}

TEST(WorkFlow3DControlTest, ALocateForAClosedWindowIsDropped)
{
    FakeTimers timers;
    LocationOperator locator(timers.Factory(), [] { return 400; });
    const SeriesPtr ct = MakeSeries("CT", 8);
    // Held by pointer so that the test can close the window in the middle, between the click and
    // the timer.
    auto window = std::make_unique<Window>(ct, std::vector<int>{0});
    const auto cell = window->cells[0];
    // The test keeps the model alive beyond the window, which lets it read the cross point after
    // the window is gone.
    const auto model = window->Model();
    const Vector3D before = model->GetCrossPoint();
    locator.Start(window->control, Event(cell, 30, 30), 30, 30);
    window.reset();
    // The timer was started before the window closed and still fires. The operator then has to
    // find that the window is gone and drop the locate.
    timers.Pending().Fire();
    EXPECT_NEAR((model->GetCrossPoint() - before).Length(), 0.0, 1e-12);
    EXPECT_TRUE(locator.Cancel()) << "nothing was delivered";
}

TEST(WorkFlow3DControlTest, ALocateClickBesideTheProjectionDoesNothing)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    Window window(ct, {0, 9});
    const auto model = window.Model();
    const auto dragModel = window.control->GetDragMoveModel();
    const auto locate = [&](int x, int y) {
        dragModel->SetCell(window.cells[9]);
        dragModel->SetDrag(Vector2D(x, y), Vector2D(x, y), DragReleased);
        dragModel->Notify(ToolLocate);
        dragModel->ClearCell();
    };
    const Vector3D before = model->GetCrossPoint();
    // Close to a corner of the view, beside the drawn volume, so no point can be found under the
    // pointer.
    locate(2, 2);
    EXPECT_NEAR((model->GetCrossPoint() - before).Length(), 0.0, 1e-12);
    // Pixel (103, 84), slightly off the middle of the 200 x 160 view: it hits the volume, and
    // shows that the click before failed because of its position and not because this cell cannot
    // locate.
    locate(kWidth / 2 + 3, kHeight / 2 + 4);
    EXPECT_GT((model->GetCrossPoint() - before).Length(), 1e-6);
}

TEST(WorkFlow3DControlTest, ATrackballTurnOfAnUnsizedCellChangesNothing)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    Window window(ct, {0});
    // A coronal cell no cell window has sized yet.
    const auto unsized = window.control->GetOrCreateCell(1);
    const auto model = window.Model();
    // The status is copied, not just pointed to; a pointer would show the state after the turn and
    // the comparison would always pass.
    const auto before = *model->GetPlaneStatus(PlaneCoronal);
    const auto dragModel = window.control->GetDragMoveModel();
    dragModel->SetCell(unsized);
    dragModel->SetDrag(Vector2D(10, 10), Vector2D(40, 30), DragMoving);
    dragModel->Notify(ToolRotate);
    dragModel->ClearCell();
    const auto after = *model->GetPlaneStatus(PlaneCoronal);
    EXPECT_NEAR((after.firstDirection - before.firstDirection).Length(), 0.0, 1e-12);
    EXPECT_NEAR((after.secondDirection - before.secondDirection).Length(), 0.0, 1e-12);
    // A view without a size invites a division by zero when pixels become angles, so the direction
    // is also checked for NaN and infinity.
    ExpectFinite(after.firstDirection);
}

TEST(CrossHairGraphicTest, LinePointsRunFromBorderToBorderWithAGapAndStayFinite)
{
    const auto points = CrossHairGraphic::ComputeLinePoints(Vector2D(200, 150), 0.0, 0, 0, 400, 300);
    // A horizontal line through x = 200 in a view 400 wide. The gap leaves 16 pixels free on each
    // side, giving 184 and 216. The markers sit halfway from the gap to the border: (0 + 184) / 2
    // = 92 and (216 + 400) / 2 = 308.
    const Vector2D expected[] = {{0, 150}, {92, 150}, {184, 150}, {216, 150}, {308, 150}, {400, 150}};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_NEAR(points[k].x, expected[k].x, 1e-9) << k;
        EXPECT_NEAR(points[k].y, expected[k].y, 1e-9) << k;
    }
    // A centre on the border and lines along the axes: no division by a zero sine or cosine.
    for (const Vector2D& centre : {Vector2D(0, 150), Vector2D(400, 0), Vector2D(200, 300), Vector2D(-30, 500)})
    {
        // Zero gives an exact zero sine. The rounded values of pi / 2 and pi give a cosine or sine
        // around 1e-16, which would turn a careless division into an enormous number. The last
        // angle is many full turns, and one of the centres lies outside the view.
        for (double angle : {0.0, 1.5707963267948966, 3.141592653589793, 10000.0})
        {
            for (const Vector2D& p : CrossHairGraphic::ComputeLinePoints(centre, angle, 0, 0, 400, 300))
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << centre.x << "," << centre.y << " " << angle;
        }
    }
}

TEST(CrossHairGraphicTest, ColoursAndLinesFollowThePlaneType)
{
    int first = 0, second = 0;
    // A cell shows the lines of the two planes other than its own, in the fixed order axial,
    // coronal, sagittal. First and second therefore mean different planes in different cells,
    // which matters wherever a handle is named after one of them.
    CrossHairGraphic::GetLinePlanes(PlaneAxial, first, second);
    EXPECT_EQ(first, PlaneCoronal);
    EXPECT_EQ(second, PlaneSagittal);
    CrossHairGraphic::GetLinePlanes(PlaneCoronal, first, second);
    EXPECT_EQ(first, PlaneAxial);
    EXPECT_EQ(second, PlaneSagittal);
    CrossHairGraphic::GetLinePlanes(PlaneSagittal, first, second);
    EXPECT_EQ(first, PlaneAxial);
    EXPECT_EQ(second, PlaneCoronal);
    // The colour depends on the plane alone and takes no cell, so a plane has one colour wherever
    // it is shown.
    EXPECT_EQ(CrossHairGraphic::GetPlaneColor(PlaneAxial), MakeColorRef(255, 255, 0));
    EXPECT_EQ(CrossHairGraphic::GetPlaneColor(PlaneCoronal), MakeColorRef(255, 0, 128));
    EXPECT_EQ(CrossHairGraphic::GetPlaneColor(PlaneSagittal), MakeColorRef(0, 162, 162));
}

TEST(CrossHairGraphicTest, HandlesAndTheirCursors)
{
    const SeriesPtr ct = MakeSeries("CT", 12);
    Window window(ct, {0, 1, 2});
    window.Paint(1);
    const auto crossHair = window.CrossHair(1);
    ASSERT_TRUE(crossHair->IsDrawn());
    const Vector2D c = crossHair->GetCentre();
    const auto& line = crossHair->GetFirstLinePoints();
    // HitTest takes whole pixels while the line points are fractions, so positions are rounded to
    // the nearest pixel and not truncated.
    const auto at = [](const Vector2D& p) { return std::pair<int, int>(std::lround(p.x), std::lround(p.y)); };
    int handle = -1;
    // On a line, but within 16 pixels of the centre: the centre.
    const Vector2D near = c + (line[3] - c) * (10.0 / 16.0);
    ASSERT_TRUE(crossHair->HitTest(at(near).first, at(near).second, handle));
    EXPECT_EQ(handle, CrossHairGraphic::HandleCentre);
    EXPECT_EQ(crossHair->GetCursorId(handle), 1515);
    // Between the gap and the marker: the inner half; beyond the marker: the outer half.
    const Vector2D inner = (line[3] + line[4]) * 0.5;
    ASSERT_TRUE(crossHair->HitTest(at(inner).first, at(inner).second, handle));
    EXPECT_EQ(handle, CrossHairGraphic::HandleFirstInnerFront);
    const Vector2D outer = (line[4] + line[5]) * 0.5;
    ASSERT_TRUE(crossHair->HitTest(at(outer).first, at(outer).second, handle));
    EXPECT_EQ(handle, CrossHairGraphic::HandleFirstOuterFront);
    EXPECT_EQ(crossHair->GetCursorId(handle), 1528);
    // 42 is no handle, and it still gets a defined cursor instead of an error.
    EXPECT_EQ(crossHair->GetCursorId(42), 1501);

    // Hidden (the Crosshair command): neither drawn nor hit.
    crossHair->SetVisible(false);
    window.Paint(1);
    EXPECT_FALSE(crossHair->IsDrawn());
    // The centre is the surest place to hit a visible cross-hair, so a miss there shows that
    // hiding switches off the hit test as well as the drawing.
    EXPECT_FALSE(crossHair->HitTest(static_cast<int>(c.x), static_cast<int>(c.y), handle));
}

TEST(CrossHairGraphicTest, TurningAnOuterHalfTurnsThatPlaneAboutTheViewingAxis)
{
    const SeriesPtr ct = MakeSeries("CT", 12);
    Window window(ct, {0, 1, 2});
    window.Paint(0);
    const auto crossHair = window.CrossHair(0);
    const Vector2D c = crossHair->GetCentre();
    const auto sagittalBefore = *window.Model()->GetPlaneStatus(PlaneSagittal);
    // Handle 4 dragged up from the centre (which lies between two pixels of the even-sized view):
    // the coronal line stands up, pointing at the pixel dragged to.
    const int x = static_cast<int>(c.x), y = static_cast<int>(c.y) - 50;
    ASSERT_TRUE(crossHair->DragHandle(CrossHairGraphic::HandleFirstOuterFront, 0, 0, x, y));
    window.Paint(0);
    // The angle is taken in view coordinates with y pointing down, so "up" is negative and a full
    // turn is added to make it positive. Here atan2(-50.5, -0.5) + 2 pi is about 4.703.
    EXPECT_NEAR(crossHair->GetFirstAngle(), 2 * 3.141592653589793 + std::atan2(y - c.y, x - c.x), 1e-6);
    // Straight up would be 3 pi / 2, about 4.712. The half pixel to the left accounts for the
    // difference of 0.01, hence the tolerance of 0.02.
    EXPECT_NEAR(crossHair->GetFirstAngle(), 3 * 1.5707963267948966, 0.02);
    const auto coronal = window.Model()->GetPlaneStatus(PlaneCoronal);
    // The coronal plane still contains the axial normal and passes through the cross point.
    EXPECT_NEAR(
        coronal->firstDirection.CrossProduct(coronal->secondDirection).DotProduct(window.Mpr(0)->GetPlaneNormal()), 0.0,
        1e-9);
    EXPECT_NEAR(OffPlane(*window.Mpr(1), window.Model()->GetCrossPoint()), 0.0, 1e-9);
    // The cross product of two parallel vectors is zero, so its length tests that the cell's
    // normal matches the model's plane without caring which of the two opposite directions it has.
    EXPECT_NEAR(
        (window.Mpr(1)->GetPlaneNormal().CrossProduct(coronal->firstDirection.CrossProduct(coronal->secondDirection)))
            .Length(),
        0.0, 1e-6);
    // The other plane stays.
    EXPECT_NEAR(
        (window.Model()->GetPlaneStatus(PlaneSagittal)->firstDirection - sagittalBefore.firstDirection).Length(), 0.0,
        1e-12);
}

TEST(CrossHairGraphicTest, AShiftAlongParallelLinesLeavesTheModelFinite)
{
    const SeriesPtr ct = MakeSeries("CT", 12);
    Window window(ct, {0, 1, 2});
    const auto model = window.Model();
    // Coronal and sagittal made one plane: their lines in the axial cell coincide.
    *model->GetPlaneStatus(PlaneSagittal) = *model->GetPlaneStatus(PlaneCoronal);
    window.Paint(0);
    const auto crossHair = window.CrossHair(0);
    // Confirms that the two lines really coincide; otherwise the drags below would not reach the
    // special case.
    ASSERT_NEAR(crossHair->GetFirstAngle(), crossHair->GetSecondAngle(), 1e-9);
    const Vector3D before = model->GetCrossPoint();
    const Vector2D c = crossHair->GetCentre();
    // A shift moves the cross point to where the other line meets the pointer's line. Lines with
    // one direction have no single meeting point, so the model has to be left alone. One handle of
    // each line is tried.
    for (int handle : {CrossHairGraphic::HandleFirstInnerBack, CrossHairGraphic::HandleSecondInnerFront})
        crossHair->DragHandle(handle, 0, 0, static_cast<int>(c.x) + 7, static_cast<int>(c.y) + 40);
    ExpectFinite(model->GetCrossPoint());
    EXPECT_NEAR((model->GetCrossPoint() - before).Length(), 0.0, 1e-12);

    // Crossing lines: the shift slides the cross point along the other line to the pointer's line.
    *model->GetPlaneStatus(PlaneSagittal) = MPRModel::MPRStatus();
    // The sagittal plane was a copy of the coronal one; the reset gives it its own directions
    // again. The notification has to follow, and only then the paint, so that the lines are read
    // from the restored planes.
    model->ResetFromVolume(window.control->GetVolumeDataModel()->GetPrimaryVolume());
    model->Notify(ChangeAll);
    window.Paint(0);
    const Vector2D centre = crossHair->GetCentre();
    const auto& first = crossHair->GetFirstLinePoints();
    // Halfway between the edge of the gap and the marker, which is on the inner half of the first
    // line and so on the handle that shifts it.
    const Vector2D onInner = (first[3] + first[4]) * 0.5;
    crossHair->DragHandle(CrossHairGraphic::HandleFirstInnerFront, 0, 0, std::lround(onInner.x),
                          std::lround(onInner.y) + 25);
    window.Paint(0);
    ExpectFinite(model->GetCrossPoint());
    EXPECT_NEAR(crossHair->GetCentre().y, centre.y + 25, 0.6) << "the horizontal line moved down to the pointer";
    // The cross point slid along the other, vertical line, so x must stay. The tolerance leaves
    // room for the rounding of the pointer position to a whole pixel.
    EXPECT_NEAR(crossHair->GetCentre().x, centre.x, 0.6);
}

TEST(MPRModelTest, StartsAtTheOriginAndResetsOnTheVolumesCentreVoxel)
{
    MPRModel model;
    EXPECT_NEAR(model.GetCrossPoint().Length(), 0.0, 0.0);
    for (int plane : {PlaneAxial, PlaneCoronal, PlaneSagittal})
    {
        const auto status = model.GetPlaneStatus(plane);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->zoom, 1.0);
        EXPECT_NEAR((status->firstDirection - Vector3D(1, 0, 0)).Length(), 0.0, 0.0);
        EXPECT_NEAR((status->secondDirection - Vector3D(0, 1, 0)).Length(), 0.0, 0.0);
    }
    // Numbers that are no plane give a null status and a centre at the origin, so callers have to
    // test the status before using it.
    EXPECT_FALSE(model.GetPlaneStatus(4));
    EXPECT_NEAR(model.GetPlaneCentre(7).Length(), 0.0, 0.0);

    // Odd counts are chosen on purpose, because they show the rounding: 15 / 2 = 7.5 becomes voxel
    // 8 and 11 / 2 = 5.5 becomes 6.
    const SeriesPtr ct = MakeSeries("CT", 11, Vector3D(-16, -16, 0), 15);
    const auto volume = VolumeOf(ct);
    // Keeps the pointer across the reset, to prove that a holder of the status sees the new values
    // and is not left with an abandoned object.
    const auto coronal = model.GetPlaneStatus(PlaneCoronal);
    coronal->zoom = 3.0;
    model.ResetFromVolume(volume);
    // 15 columns and rows give voxel 8, 11 slices voxel 6.
    const Vector3D expected = volume->GetModelMatrix().TransformPoint(Vector3D(8, 8, 6));
    EXPECT_NEAR((model.GetCrossPoint() - expected).Length(), 0.0, 1e-12);
    EXPECT_EQ(model.GetPlaneStatus(PlaneCoronal), coronal) << "changed in place";
    EXPECT_EQ(coronal->zoom, 1.0);
    for (int plane : {PlaneAxial, PlaneCoronal, PlaneSagittal})
        EXPECT_NEAR((model.GetPlaneCentre(plane) - expected).Length(), 0.0, 1e-12);
    model.ResetFromVolume(nullptr);
    // A reset without a volume changes nothing: the cross point stays where the last volume put it
    // and does not return to the origin.
    EXPECT_NEAR((model.GetCrossPoint() - expected).Length(), 0.0, 1e-12);
}

TEST(WorkFlow3DControlTest, APresetWindowsTheCTOfAFusedCellAndHomeWindowsBoth)
{
    const SeriesPtr ct = MakeSeries("CT", 8);
    const SeriesPtr pt = MakeSeries("PT", 6);
    Window window(ct, {0, 6, 7});
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    ASSERT_TRUE(window.control->LoadSeries({pt}, replaced, error));
    const auto model = window.control->GetVolumeDataModel();
    const auto fused = std::dynamic_pointer_cast<THDCell>(window.cells[6]);
    const auto send = [&](int code) {
        const auto dragModel = window.control->GetDragMoveModel();
        dragModel->SetCell(fused);
        dragModel->Notify(code);
        dragModel->ClearCell();
    };
    // Reads the window of one layer of the cell. A fused cell has a separate one for each volume,
    // so the volume has to be named.
    const auto windowOf = [](const THDCell& cell, const THDCell::VolumePtr& volume) {
        double width = 0.0, center = 0.0;
        cell.GetVolumeWindowLevel(volume, width, center);
        return std::pair<double, double>(width, center);
    };
    const auto primary = model->GetPrimaryVolume();
    const auto fusion = model->GetFusionVolume();
    // Taken before the preset is sent, so the check below can show that the PET's window did not
    // move.
    const auto petBefore = windowOf(*fused, fusion);
    send(ToolWindowBone);
    const auto bone = windowOf(*fused, primary);
    double width = 0.0, center = 0.0;
    // The expected numbers come from the same utility that knows the presets, so this test does
    // not need changing when a preset does.
    ASSERT_TRUE(WindowingUtility::GetInstance()->GetPreset(ToolWindowBone, width, center));
    EXPECT_EQ(bone, std::make_pair(width, center));
    EXPECT_EQ(windowOf(*fused, fusion), petBefore) << "a preset is for CT";
    // The other MPR cells follow through the model.
    EXPECT_EQ(windowOf(*std::dynamic_pointer_cast<THDCell>(window.cells[0]), primary), bone);
    EXPECT_EQ(windowOf(*std::dynamic_pointer_cast<THDCell>(window.cells[7]), primary), bone);

    send(ToolWindowHome);
    // Home has to lead away from the bone window first; otherwise the comparison with the default
    // below could pass without anything having happened.
    EXPECT_NE(windowOf(*fused, primary), bone);
    double ctWidth = 0.0, ctCenter = 0.0;
    ASSERT_TRUE(WindowingUtility::GetInstance()->GetDefaultWindow(primary, ctWidth, ctCenter));
    EXPECT_EQ(windowOf(*fused, primary), std::make_pair(ctWidth, ctCenter));
}

TEST(WorkFlow3DControlTest, FusionModeAndTheBlendRatioBelongToTheControl)
{
    // A CT and a PET of one study, as the package holds them.
    QevDatapackage::QevDicomPackage package;
    SeriesPtr series[2];
    for (int k = 0; k < 2; ++k)
    {
        ImageRecipe recipe;
        recipe.columns = recipe.rows = 16;
        recipe.modality = k == 0 ? "CT" : "PT";
        recipe.seriesUID = KastorinTest::NewUID();
        package.AddImages(KastorinTest::MakeSlices(recipe, 6, 3.0), nullptr);
        // The series is fetched from the package, not built alone as in the other tests: whether
        // fusing is possible depends on a second series being there, and the window itself holds
        // only the first.
        series[k] = package.FindSeries(recipe.seriesUID);
        ASSERT_TRUE(series[k]);
        series[k]->SetLoadCompleted(true);
    }
    // A control that was initialised but has no volume: starting and ending fusion both return
    // false, and the navigate panel stays hidden.
    auto bare = std::make_shared<WorkFlow3DControl>();
    bare->Init();
    EXPECT_FALSE(bare->CanFuse());
    EXPECT_FALSE(bare->BeginFusion()) << "no primary volume";
    EXPECT_FALSE(bare->EndFusion(nullptr));
    EXPECT_FALSE(bare->ShowNavigatePanel);

    Window window(series[0], {6, 7, 8, 9});
    const auto control = window.control;
    const auto model = control->GetVolumeDataModel();
    // What each cell reads before fusion: the texts of its single layer.
    std::map<int, std::vector<std::string>> single;
    for (int index : {6, 9})
    {
        // Recorded while only the CT is shown. The checks after fusion compare with these lists,
        // so any text the fused state leaves behind will show up.
        single[index] = window.CornerTexts(index);
        EXPECT_NE(std::find(single[index].begin(), single[index].end(), "CT"), single[index].end())
            << index << ::testing::PrintToString(single[index]);
    }
    EXPECT_EQ(control->GetPrimarySeries(), series[0]);
    EXPECT_TRUE(control->CanFuse());
    EXPECT_TRUE(control->BeginFusion());
    EXPECT_TRUE(control->ShowNavigatePanel);

    // The ratio needs a fusion volume; one within half a percent of the window's is the same.
    const auto heard = std::make_shared<KastorinTest::CountingObserver>();
    model->Attach(heard);
    // Ignored, because no fusion volume is there yet: the ratio must still be the starting value
    // of 0.5.
    control->SetBlendRatio(0.3);
    EXPECT_DOUBLE_EQ(control->GetBlendRatio(), 0.5);
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    ASSERT_TRUE(control->LoadSeries({series[1]}, replaced, error)) << error;
    EXPECT_TRUE(control->HasFusionVolume());
    const int before = heard->updates;
    // 0.504 differs from 0.5 by 0.004, less than the 0.005 that counts as a change, so neither the
    // ratio nor the observers are touched.
    control->SetBlendRatio(0.504);
    EXPECT_DOUBLE_EQ(control->GetBlendRatio(), 0.5);
    EXPECT_EQ(heard->updates, before);
    control->SetBlendRatio(0.505);
    EXPECT_DOUBLE_EQ(control->GetBlendRatio(), 0.505);
    // Exactly one notification for the step to 0.505, so the ignored 0.504 was not sent late
    // either.
    EXPECT_EQ(heard->updates, before + 1);
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<THDCell>(window.cells.at(6))->GetBlendRatio(), 0.505);
    const std::vector<std::string> fusedTexts = window.CornerTexts(6);
    // Looks for the prefix only, since the numbers after it depend on the window. rfind with
    // position 0 can match only at the start of the text.
    EXPECT_TRUE(std::any_of(fusedTexts.begin(), fusedTexts.end(), [](const std::string& text) {
        return text.rfind("LO WW:", 0) == 0;
    })) << ::testing::PrintToString(fusedTexts);

    // Leaving fusion mode drops the fusion volume and goes back to paging.
    control->SetCurrentTool(ToolZoom);
    VornDicomScene::SceneBase::WaitForRenderThread(); // nothing drawing holds the fusion volume
    EXPECT_TRUE(control->EndFusion(window.cells.at(6)));
    EXPECT_FALSE(control->HasFusionVolume());
    EXPECT_FALSE(control->ShowNavigatePanel);
    EXPECT_EQ(control->GetCurrentTool(), ToolPage);
    EXPECT_EQ(model->GetPrimaryVolume()->GetSeries(), series[0]);
    EXPECT_FALSE(std::dynamic_pointer_cast<THDCell>(window.cells.at(6))->GetFusionVolume());
    // Every cell reads the texts of its single layer again, as before fusion, also after paging.
    for (int index : {6, 9})
        EXPECT_EQ(window.CornerTexts(index), single[index]) << index;
    // A full change makes the cells refresh once more. A cell that still remembered the fused
    // state would bring its texts back here, even though they were right just after leaving
    // fusion.
    window.Model()->Notify(ChangeAll);
    VornDicomScene::SceneBase::WaitForRenderThread();
    for (int index : {6, 9})
        EXPECT_EQ(window.CornerTexts(index), single[index]) << index;
}

TEST(WorkFlow3DControlTest, CombinedPlanesAndTheWindowsOwnCommandStates)
{
    using Layout = WorkFlow3DControl::PlaneLayout;
    // Puts rows, columns and indexes into a tuple, so that one expectation compares the three; the
    // xml is left out.
    const auto grid = [](unsigned int id) {
        const Layout layout = WorkFlow3DControl::GetCombinedPlanes(id);
        return std::make_tuple(layout.rows, layout.columns, layout.indexes);
    };
    using Grid = std::tuple<int, int, std::vector<int>>;
    // Each row takes one plane through its three groups: axial is 0, 0 + 3 and 0 + 6, coronal
    // starts at 1 and sagittal at 2. The fourth place is index 10 in all three.
    EXPECT_EQ(grid(ID_COMBINED_AXIAL_PLANE), (Grid{2, 2, {0, 3, 6, 10}}));
    EXPECT_EQ(grid(ID_COMBINED_CORONAL_PLANE), (Grid{2, 2, {1, 4, 7, 10}}));
    EXPECT_EQ(grid(ID_COMBINED_SAGITTAL_PLANE), (Grid{2, 2, {2, 5, 8, 10}}));
    EXPECT_EQ(grid(ID_FUSION_VIEWPORT), (Grid{2, 2, {6, 7, 8, 9}}));
    // An id that names no layout falls back to the fused viewport.
    EXPECT_EQ(grid(0), (Grid{2, 2, {6, 7, 8, 9}}));
    // All nine planes: a quarter of three rows beside three quarters of two by three.
    const Layout nine = WorkFlow3DControl::GetCombinedPlanes(ID_COMBINED_MULTIPLE_PLANE);
    // Zero rows mean that this is no regular grid: its division is described by the xml, and the
    // indexes only give the order in which the places are filled, plane by plane.
    EXPECT_EQ(nine.rows, 0);
    EXPECT_EQ(nine.indexes, (std::vector<int>{0, 3, 6, 1, 4, 7, 2, 5, 8}));
    EXPECT_NE(nine.xml.find("widths=\"0.25,0.75\""), std::string::npos) << nine.xml;

    auto control = std::make_shared<WorkFlow3DControl>();
    control->Init();
    const WorkFlowControlBase::CommandContext context{true, true, ToolPixelLens};
    CommandState state;
    // The return value and the state answer different questions: true means that the control knows
    // the command, while the enabled flag says whether it can be used now.
    ASSERT_TRUE(control->GetCommandState(ToolResetMPR, context, state));
    EXPECT_TRUE(state == (CommandState{true, false}));
    // The MIP is reset from any cell of a window that shows one, and only there.
    ASSERT_TRUE(control->GetCommandState(ToolResetVR, context, state));
    // This control has no cells at all, so there is no volume cell to reset.
    EXPECT_FALSE(state.enabled);
    const SeriesPtr ct = MakeSeries("CT", 8);
    for (const auto& [indexes, shown] : {std::make_pair(std::vector<int>{6, 7, 8, 9}, true),
                                         std::make_pair(std::vector<int>{0, 3, 6, 1, 4, 7, 2, 5, 8}, false)})
    {
        // The first list contains index 9, the volume cell, and the second only slice cells. The
        // layout is the only difference between the two windows, so it alone decides the state.
        Window window(ct, indexes);
        ASSERT_TRUE(window.control->GetCommandState(ToolResetVR, context, state));
        EXPECT_TRUE(state == (CommandState{shown, false})) << indexes.size();
    }
    // Without a second volume there is nothing to blend or to fuse.
    for (const CommandId fused : {ID_BLEND_RATIO, ID_FUSION_VIEWPORT})
    {
        ASSERT_TRUE(control->GetCommandState(fused, context, state));
        // The commands are known but disabled, because the control made above has no volumes.
        EXPECT_FALSE(state.enabled);
    }
    ASSERT_TRUE(control->GetCommandState(ToolPage, context, state)); // the base's commands too
    EXPECT_TRUE(state == (CommandState{true, true}));
}
