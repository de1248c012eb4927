/*
 * Drives a 2D window's control with no real window around it: cells come from GetOrCreateCell, and
 * a counting observer set as image delegate plays the part of the window that paints a cell. Each
 * test starts from a control that has been through Init, or from the shared Grid. Mouse behaviour
 * is tested by fetching the action bound to a button, feeding it events built by At, and reading
 * the result back from the overlays and the scene. Painting goes through a render thread, so a
 * test that compares repaint counts waits for that thread first. In the loading tests one cell
 * carries its state from step to step, so the order of the steps matters.
 */
#include "workflow/WorkFlow2DControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/MouseButtonKey.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "graphics/DynamicGraphicBase.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/ImageTextOverlay.h"
#include "graphics/ReferenceLineOverlay.h"
#include "scene/SceneBase.h"
#include "workflow/ActionDragMove.h"
#include "workflow/ActionGraphic.h"
#include "workflow/ActionManager.h"
#include "workflow/ActionStatisticHover.h"
#include "workflow/LUTUtility.h"
#include "workflow/ModelId.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/TDFitWindowObserver.h"
#include "workflow/TDPageObserver.h"
#include "workflow/TDPanObserver.h"
#include "workflow/TDResetObserver.h"
#include "workflow/TDRotate2DObserver.h"
#include "workflow/TDWindowingObserver.h"
#include "workflow/TDZoomObserver.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"
#include "workflow/tests/TD2DTestSupport.h"

using namespace TD2DTest;

namespace
{

// Init is a separate call made after make_shared, by which time a shared pointer already owns the
// control. A control that skipped it would have none of the defaults the first test lists.
std::shared_ptr<WorkFlow2DControl> MakeControl()
{
    auto control = std::make_shared<WorkFlow2DControl>();
    control->Init();
    return control;
}

// Shows the cell in a "cell window": a delegate on its scene, a size.
std::shared_ptr<KastorinTest::CountingObserver> Show(const std::shared_ptr<Cell>& cell)
{
    // One caller drops the returned observer at once and still expects its cell to count as shown,
    // so being shown must not depend on the caller keeping this pointer.
    auto delegate = std::make_shared<KastorinTest::CountingObserver>();
    // The scene gets the same 64 x 64 that At writes into its events; with another size the event
    // positions would no longer be view pixels.
    cell->GetScene()->Resize(64, 64);
    cell->SetImageDelegate(delegate);
    return delegate;
}

// Carries the view size along with the position, since an action receives nothing but the event.
// Fields not set here keep the defaults of CellMouseEvent.
CellMouseEvent At(const std::shared_ptr<Cell>& cell, int x, int y)
{
    CellMouseEvent event;
    event.cell = cell;
    event.width = 64;
    event.height = 64;
    event.x = x;
    event.y = y;
    return event;
}

// Compares the exact dynamic type: an object of a class derived from T does not match, as it would
// with dynamic_cast. The null test has to come first, because dereferencing an empty shared_ptr is
// undefined.
template <class T>
bool Is(const std::shared_ptr<IAction>& action)
{
    return action && typeid(*action) == typeid(T);
}

} // namespace

TEST(WorkFlow2DControl, InitSynchronisesSliceZoomAndPanButNotWindowOrOrientation)
{
    const auto control = MakeControl();
    // The model is looked up by the control's raw pointer. The ASSERT after it stops the test
    // before the lines below dereference a null result.
    const auto sync = SynchronizeModel::Of(control.get());
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync->SyncEnabled);
    EXPECT_TRUE(sync->SyncSlicePosition);
    EXPECT_TRUE(sync->SyncZoomPan);
    EXPECT_FALSE(sync->SyncWindowing);
    EXPECT_FALSE(sync->SyncOrientation);
    EXPECT_TRUE(control->ShowReferenceLine);
    EXPECT_TRUE(control->ShowImageText);
    EXPECT_FALSE(control->ShowNavigatePanel);
    EXPECT_FALSE(control->ShowViewerScrollBar);
    EXPECT_TRUE(control->GetModel(ModelDragMove));
    // Asking for a model this control does not have gives null rather than creating one, so
    // callers must test the result.
    EXPECT_FALSE(control->GetModel(ModelMPR));
    EXPECT_FALSE(control->GetModel(ModelImageData));
    EXPECT_EQ(control->GetActionManager()->CurrentTool, ToolPage);
    // No cell has been created at this point, so the answer for index 0 or 7 cannot depend on a
    // cell being there.
    EXPECT_TRUE(control->HasCellScrollBar(0));
    EXPECT_TRUE(control->HasCellScrollBar(7));
}

TEST(WorkFlow2DControl, ANewCellGetsTheCurrentToolTheButtonBindingsAndItsOverlaysInOrder)
{
    const auto control = MakeControl();
    // The tool and the text switch are both changed before the cell exists, because the test is
    // about what a cell picks up while it is being made.
    ASSERT_TRUE(control->SetCurrentTool(ToolLine));
    control->ShowImageText = false;
    const std::shared_ptr<Cell> cell = control->GetOrCreateCell(3);
    ASSERT_TRUE(std::dynamic_pointer_cast<TDCell>(cell));
    EXPECT_EQ(cell->m_index, 3);

    EXPECT_TRUE(Is<ActionGraphic<DynamicLineGraphic>>(cell->GetAction(MouseLeft)));
    // The extra parentheses keep the commas of the template arguments from being taken for
    // separators of macro arguments.
    EXPECT_TRUE((Is<ActionDragMove<1540, ToolZoom, 0, 0>>(cell->GetAction(MouseRight))));
    EXPECT_TRUE((Is<ActionDragMove<1539, ToolWindowing, 0, 0>>(cell->GetAction(MouseMiddle))));
    EXPECT_TRUE((Is<ActionDragMove<1517, ToolPan, 0, 0>>(cell->GetAction(MouseLeftRight))));
    EXPECT_TRUE(Is<ActionStatisticHover>(cell->GetAction(MouseHover)));
    // Each cell has actions of its own.
    EXPECT_NE(control->GetOrCreateCell(4)->GetAction(MouseRight), cell->GetAction(MouseRight));

    std::vector<int> types;
    for (const auto& overlay : cell->GetOverlays())
        types.push_back(overlay->GetType());
    // Comparing whole vectors checks number and order at once: a missing, additional or swapped
    // overlay fails here.
    EXPECT_EQ(types, (std::vector<int>{OverlayImageText, OverlayReferenceLine, OverlayOrientation, OverlayGraphic,
                                       OverlayScaleRuler}));
    for (const auto& overlay : cell->GetOverlays())
    {
        EXPECT_EQ(overlay->GetCell(), cell);
        // The graphic overlay starts empty because measurements are added as they are drawn; the
        // other four bring one graphic each.
        EXPECT_EQ(overlay->GetGraphics().size(), overlay->GetType() == OverlayGraphic ? 0u : 1u);
    }
    const auto texts = std::dynamic_pointer_cast<ImageTextOverlay>(cell->GetOverlay(OverlayImageText));
    ASSERT_TRUE(texts);
    EXPECT_FALSE(texts->GetGraphic()->IsVisible()); // a copy of ShowImageText when made
    const auto lines = std::dynamic_pointer_cast<ReferenceLineOverlay>(cell->GetOverlay(OverlayReferenceLine));
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->GetGraphic()->IsVisible());
    // The active cell is set after the overlay was made, and the overlay's graphic must still
    // report it. Unlike the text visibility above, the source cell therefore has to be read from
    // the control when asked for.
    control->ActiveCell = cell;
    EXPECT_EQ(lines->GetGraphic()->GetSourceCell(), cell);
    EXPECT_TRUE(TDPageObserver::IsReferenceLineSource(cell));
}

TEST(WorkFlow2DControl, BuildObserversKeepsTheShownCellsAndAttachesTheSevenObserversInOrder)
{
    const auto control = MakeControl();
    std::vector<std::shared_ptr<Cell>> cells;
    for (int i = 0; i < 4; ++i)
    {
        cells.push_back(control->GetOrCreateCell(i));
        Show(cells.back());
    }
    // The first build, over four cells, gives the second one something to replace. If
    // BuildObservers appended instead of replacing, the count further down would be 14 and not 7.
    control->BuildObservers();
    const auto model = control->GetDragMoveModel();
    ASSERT_EQ(model->GetObservers().size(), 7u);

    // From 2 x 2 to 1 x 1: only cell 0 stays in a window.
    for (int i = 1; i < 4; ++i)
        cells[i]->DetachImageDelegate();
    // Building also prunes: a cell without an image delegate leaves the control's map. Of the
    // indexes 0 to 3 only the entry of cell 0 remains.
    control->BuildObservers();
    const auto left = control->GetCells();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->second, cells[0]);
    EXPECT_NE(control->GetOrCreateCell(1), cells[1]); // the place gets a new cell

    const auto observers = model->GetObservers();
    ASSERT_EQ(observers.size(), 7u);
    // Pointers are stored because std::type_info cannot be copied into a vector. The loop
    // dereferences them, so the types are compared with operator== and not by address.
    const std::vector<const std::type_info*> order = {&typeid(TDPageObserver),      &typeid(TDZoomObserver),
                                                      &typeid(TDPanObserver),       &typeid(TDRotate2DObserver),
                                                      &typeid(TDWindowingObserver), &typeid(TDFitWindowObserver),
                                                      &typeid(TDResetObserver)};
    for (std::size_t i = 0; i < observers.size(); ++i)
    {
        EXPECT_EQ(typeid(*observers[i]), *order[i]) << i;
        const auto observer = std::dynamic_pointer_cast<DragMoveObserver>(observers[i]);
        ASSERT_TRUE(observer);
        // An observer left over from the first build would still list four cells here, even if its
        // type and place were right.
        EXPECT_EQ(observer->GetCells(), std::vector<std::shared_ptr<Cell>>{cells[0]});
        EXPECT_EQ(observer->GetDragMoveModel(), model);
        EXPECT_EQ(observer->GetSynchronizeModel(), SynchronizeModel::Of(control.get()));
        EXPECT_FALSE(observer->GetDataModel());
    }
}

TEST(WorkFlow2DControl, TheToolbarHoldsEighteenButtonsAndFiveSeparatorsInTheirOrder)
{
    const auto control = MakeControl();
    ToolBarContent content;
    // Puts an item into the content first, so the comparison below also proves that filling clears
    // what was there instead of adding to it.
    content.InsertButton(1); // whatever was there before goes
    control->FillToolBarContent(content);
    using K = ToolBarItem::Kind;
    // The rows hold 4, 4, 3, 4 and 3 buttons, 18 in all, and 1, 1, 2, 1 and 0 separators, 5 in
    // all. The kind is compared along with the id, so a plain button in the place of a menu button
    // fails even when its id is right.
    const std::vector<ToolBarItem> expected = {
        {K::MenuButton, 200}, {K::Separator, 0},    {K::MenuButton, 201}, {K::MenuButton, 202}, {K::MenuButton, 203},
        {K::Separator, 0},    {K::Button, 2000},    {K::Button, 2001},    {K::Button, 2002},    {K::Button, 2004},
        {K::Separator, 0},    {K::Button, 2101},    {K::Button, 2100},    {K::MenuButton, 204}, {K::Separator, 0},
        {K::MenuButton, 205}, {K::MenuButton, 206}, {K::MenuButton, 230}, {K::MenuButton, 207}, {K::Separator, 0},
        {K::Button, 209},     {K::Button, 208},     {K::MenuButton, 232}};
    EXPECT_EQ(content.GetItems(), expected);
}

TEST(WorkFlow2DControl, LoadingASeriesHandsBackTheOneItReplaces)
{
    const auto control = MakeControl();
    const auto cell = control->GetOrCreateCell(0);
    const SeriesPtr first = AxialSeries("CT", 3, 0, 1, "1.2.3.4");
    const SeriesPtr second = AxialSeries("MR", 2, 0, 1, "1.2.3.4");
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    // The cell is still empty, so the load succeeds and has nothing to hand back.
    ASSERT_TRUE(control->LoadSeriesToCell(cell, {first, second}, replaced, error));
    EXPECT_TRUE(replaced.empty());
    EXPECT_EQ(cell->GetSeries(), first); // the others of the list are ignored
    ASSERT_TRUE(control->LoadSeriesToCell(cell, {second}, replaced, error));
    EXPECT_EQ(replaced, IWorkFlowControl::SeriesList{first});
    EXPECT_EQ(cell->GetSeries(), second);
    EXPECT_TRUE(error.empty());
    // With no cell named to load into, the 2D control returns false even for a series it accepted
    // a moment ago.
    EXPECT_FALSE(control->LoadSeries({first}, replaced, error));
}

TEST(WorkFlow2DControl, LoadingRefusesWhatCannotBeShownWithItsErrorText)
{
    const auto control = MakeControl();
    const auto cell = control->GetOrCreateCell(0);
    // This series stays in the cell through all the refusals below; each of them must leave it in
    // place.
    const SeriesPtr shown = AxialSeries("CT", 3, 0, 1, "1.2.3.4");
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    ASSERT_TRUE(control->LoadSeriesToCell(cell, {shown}, replaced, error));

    auto noPixels = std::make_shared<QevDatapackage::QevDicomSeries>();
    noPixels->AddImage(ImageWithoutPixelData());
    noPixels->AddImage(ImageWithoutPixelData());
    // Two images are really in the series, so its refusal comes from the absent pixel data and not
    // from the series being empty.
    ASSERT_EQ(noPixels->GetImageCount(), 2);
    // Completion is what turns waiting into a refusal: near the end of this test a series that
    // also has an image without pixels, but lacks this flag, is accepted.
    noPixels->SetLoadCompleted(true);
    auto emptyLoaded = std::make_shared<QevDatapackage::QevDicomSeries>();
    emptyLoaded->SetLoadCompleted(true);
    // Pixel data there but not shown: a decoder failing on it.
    auto undecodable = std::make_shared<QevDatapackage::QevDicomSeries>();
    undecodable->AddImage(UndecodableImage());
    undecodable->SetLoadCompleted(true);

    struct Refusal
    {
        const char* name;
        IWorkFlowControl::SeriesList list;
        const char* text;
    };
    const std::vector<Refusal> refusals = {
        {"empty list", {}, WorkFlow2DControl::kNoSeriesText},
        {"no series", {nullptr}, WorkFlow2DControl::kNoSeriesText},
        {"no pixel data", {noPixels}, WorkFlow2DControl::kNoPixelDataText},
        {"loaded without images", {emptyLoaded}, WorkFlow2DControl::kNoPixelDataText}};
    for (const Refusal& r : refusals)
    {
        // Both outputs are cleared for each case, so a text left by one refusal cannot satisfy the
        // check of the next.
        replaced.clear();
        error.clear();
        EXPECT_FALSE(control->LoadSeriesToCell(cell, r.list, replaced, error)) << r.name;
        EXPECT_EQ(error, r.text) << r.name;
        EXPECT_TRUE(replaced.empty()) << r.name;
        EXPECT_EQ(cell->GetSeries(), shown) << r.name;
    }
    IWorkFlowControl::SeriesPtr one;
    // The variant for a single series must refuse with the same text as the one that takes a list.
    EXPECT_FALSE(control->LoadOneSeriesToCell(cell, emptyLoaded, one, error));
    EXPECT_EQ(error, WorkFlow2DControl::kNoPixelDataText);

    // Pixel data that cannot be shown is shown all the same: the cell says why.
    error.clear();
    EXPECT_TRUE(control->LoadOneSeriesToCell(cell, undecodable, one, error));
    EXPECT_TRUE(error.empty()) << error;
    // Getting the very first series back shows that none of the refused loads in between had
    // replaced it.
    EXPECT_EQ(one, shown);
    EXPECT_EQ(cell->GetSeries(), undecodable);
    EXPECT_FALSE(cell->HasValidImage());

    // A series whose images are still on their way is shown as they come, also when the first
    // ones have no pixels: the next may.
    auto arriving = std::make_shared<QevDatapackage::QevDicomSeries>();
    error.clear();
    EXPECT_TRUE(control->LoadSeriesToCell(cell, {arriving}, replaced, error));
    EXPECT_TRUE(error.empty());
    auto arrivingWithoutPixels = std::make_shared<QevDatapackage::QevDicomSeries>();
    arrivingWithoutPixels->AddImage(ImageWithoutPixelData());
    EXPECT_TRUE(control->LoadSeriesToCell(cell, {arrivingWithoutPixels}, replaced, error));
    EXPECT_EQ(cell->GetSeries(), arrivingWithoutPixels);

    // Only 2D cells take a series, and they say nothing when refusing another kind of cell.
    auto plain = std::make_shared<Cell>();
    // A plain Cell is not a TDCell. The caller learns of this refusal from the return value alone,
    // since the error text stays empty.
    EXPECT_FALSE(control->LoadSeriesToCell(plain, {shown}, replaced, error));
    EXPECT_TRUE(error.empty());
}

TEST(WorkFlow2DControl, TheColourTableIdFollowsTheTableAndStartsOverWithANewSeries)
{
    const auto control = MakeControl();
    const auto cell = control->GetOrCreateCell(0);
    const SeriesPtr a = AxialSeries("CT", 2, 0, 1, "1.2.3.4");
    // Made from the same values as the first series, yet an object of its own, so whatever resets
    // the table must react to the series being changed and not to different image content.
    const SeriesPtr b = AxialSeries("CT", 2, 0, 1, "1.2.3.4");
    IWorkFlowControl::SeriesPtr replaced;
    std::string error;
    ASSERT_TRUE(control->LoadOneSeriesToCell(cell, a, replaced, error));
    EXPECT_EQ(control->GetColorTableId(cell), TDCell::kDefaultColorTableId);

    const unsigned char* hot = LUTUtility::GetInstance()->GetLUT(512);
    ASSERT_TRUE(hot);
    ASSERT_TRUE(control->SetColorTable(cell, hot, 512));
    EXPECT_EQ(control->GetColorTableId(cell), 512);
    // IsSameTable is asked instead of comparing pointers, so the test does not demand that the
    // cell keeps the very pointer it was given.
    EXPECT_TRUE(LUTUtility::IsSameTable(cell->GetColorTable(), hot));

    ASSERT_TRUE(control->LoadOneSeriesToCell(cell, b, replaced, error));
    // A new series drops the table pointer as well as the id; resetting only one of them would
    // leave the two contradicting each other.
    EXPECT_EQ(cell->GetColorTable(), nullptr);
    EXPECT_EQ(control->GetColorTableId(cell), TDCell::kDefaultColorTableId);

    auto plain = std::make_shared<Cell>();
    EXPECT_FALSE(control->SetColorTable(plain, hot, 512));
}

TEST(WorkFlow2DControl, ChangingToolsEndsAShapeUnderWayAndRepaintsTheCell)
{
    const auto control = MakeControl();
    const auto cell = control->GetOrCreateCell(0);
    const SeriesPtr series = AxialSeries("CT", 2, 0, 1, "1.2.3.4");
    IWorkFlowControl::SeriesPtr replaced;
    std::string error;
    ASSERT_TRUE(control->LoadOneSeriesToCell(cell, series, replaced, error));
    const auto delegate = Show(cell);
    const auto measurements = cell->GetOverlay(OverlayGraphic);
    ASSERT_TRUE(control->SetCurrentTool(ToolLine));

    // A click that has not moved yet: the line has no length and goes.
    std::shared_ptr<IAction> held = cell->GetAction(MouseLeft); // as a cell window may hold it
    // The action is kept in a variable, so the test still has it after the tool change puts
    // another one on the cell.
    held->OnMouseDown(At(cell, 10, 10));
    ASSERT_EQ(measurements->GetGraphics().size(), 1u);
    // Lets updates caused by the click arrive before the count is taken; a late one would
    // otherwise pass for the repaint by the tool change.
    VornDicomScene::SceneBase::WaitForRenderThread();
    const int repaints = delegate->updates;
    ASSERT_TRUE(control->SetCurrentTool(ToolPage));
    EXPECT_TRUE(measurements->GetGraphics().empty());
    EXPECT_GT(delegate->updates, repaints);

    // A line drawn half way stays as a finished measurement.
    ASSERT_TRUE(control->SetCurrentTool(ToolLine));
    // Fetched again because the variable still holds the action used for the first click.
    held = cell->GetAction(MouseLeft);
    held->OnMouseDown(At(cell, 10, 10));
    // From (10, 10) to (40, 30) the line is about 36 pixels long, so it is not dropped the way the
    // click without a move was.
    held->OnMouseMove(At(cell, 40, 30));
    ASSERT_TRUE(control->SetCurrentTool(ToolZoom));
    ASSERT_EQ(measurements->GetGraphics().size(), 1u);
    const auto line = std::dynamic_pointer_cast<DynamicGraphicBase>(measurements->GetGraphics().front());
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->IsFinished());
    // The old action must have let go as well: a window still holding it could otherwise go on
    // moving the end of a finished line.
    EXPECT_FALSE(held->IsActive());
}

TEST(WorkFlow2DControl, ChangingToolsInTheMiddleOfAViewDragEndsTheDrag)
{
    Grid grid({AxialSeries("CT", 3, 0, 1, "1.2.3.4"), AxialSeries("CT", 3, 0, 1, "1.2.3.4")});
    ASSERT_TRUE(grid.control->SetCurrentTool(ToolZoom));
    const auto zoom = grid.cells[0]->GetAction(MouseLeft);
    zoom->OnMouseDown(At(grid.cells[0], 50, 60));
    // The pointer goes up 40 pixels, from 60 to 20, which zooms in; the factor above 1 expected
    // further down follows from that direction.
    zoom->OnMouseMove(At(grid.cells[0], 50, 20));
    // Proves that the drag is under way when the tool changes; without it the check after the
    // change could pass with no drag at all.
    ASSERT_TRUE(grid.cells[0]->IsInteractiveMode());
    ASSERT_TRUE(grid.control->SetCurrentTool(ToolPan));
    // The drag ended as if released: full detail again, and the other cell took the zoom.
    EXPECT_FALSE(grid.cells[0]->IsInteractiveMode());
    EXPECT_GT(grid.cells[0]->GetScene()->GetZoomFactor(), 1.0);
    EXPECT_DOUBLE_EQ(grid.cells[1]->GetScene()->GetZoomFactor(), grid.cells[0]->GetScene()->GetZoomFactor());
}
