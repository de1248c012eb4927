/*
 * Drives a cascade control the way a frame would and checks what its cells end up showing. A
 * fixture puts one series on a grid of cells. Each test then changes the shared series model,
 * sends a drag, or calls the control, and reads the outcome back from the cells. The series model
 * is the one state all shown cells follow: a change announced there reaches them through a single
 * data observer. The order of setup matters: Init makes the models, the model takes its series and
 * grid size, the cells are made, and BuildObservers then ties them together.
 */
#include "workflow/WorkFlowCascadeControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "cells/DragMoveModel.h"
#include "cells/ModelChange.h"
#include "cells/TDCell.h"
#include "scene/SceneBase.h"
#include "workflow/ActionManager.h"
#include "workflow/CasCadePageObserver.h"
#include "workflow/LUTUtility.h"
#include "workflow/ModelId.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SeriesDataObserver.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/TDFitWindowObserver.h"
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

// A cascade window's control over a rows x columns grid of shown cells, as the frame lays it out:
// the series set, the grid stored, the cells bound to counting "cell windows", the observers built.
struct CascadeWindow
{
    CascadeWindow(const SeriesPtr& shown, int rows, int columns) : series(shown)
    {
        control = std::make_shared<WorkFlowCascadeControl>();
        // Init has to run before the next line, because the series model is made there.
        control->Init();
        model = control->GetSeriesDataModel();
        model->SetSeries(series);
        model->Rows = rows;
        model->Columns = columns;
        for (int i = 0; i < rows * columns; ++i)
        {
            const std::shared_ptr<Cell> cell = control->GetOrCreateCell(i);
            cell->GetScene()->Resize(64, 64);
            auto delegate = std::make_shared<KastorinTest::CountingObserver>();
            cell->SetImageDelegate(delegate);
            cells.push_back(cell);
            // Both vectors grow in step, so delegates[k] counts the frames of cells[k].
            delegates.push_back(delegate);
        }
        // Binding comes last, once the series, the grid size and every shown cell are in place.
        control->BuildObservers();
    }
    // The body of a destructor runs before the members are released, so no render is still under
    // way when the cells and their counting observers go.
    ~CascadeWindow() { VornDicomScene::SceneBase::WaitForRenderThread(); }

    // Waits for pending renders first, so the count includes those started by the call just made.
    // An index outside the grid throws instead of reading past the end.
    int Frames(std::size_t cell)
    {
        VornDicomScene::SceneBase::WaitForRenderThread();
        return delegates.at(cell)->updates.load();
    }

    SeriesPtr series;
    std::shared_ptr<WorkFlowCascadeControl> control;
    std::shared_ptr<SeriesDataModel> model;
    std::vector<std::shared_ptr<Cell>> cells;
    std::vector<std::shared_ptr<KastorinTest::CountingObserver>> delegates;
};

} // namespace

TEST(WorkFlowCascadeControl, InitAddsTheSeriesModelAndSynchronisesEverything)
{
    auto control = std::make_shared<WorkFlowCascadeControl>();
    // Read before Init, so these are the values set at construction. The scroll bar and the
    // reference line are on here, while a base control starts with both off.
    EXPECT_TRUE(control->ShowViewerScrollBar);
    EXPECT_TRUE(control->ShowReferenceLine);
    EXPECT_FALSE(control->ShowNavigatePanel);
    EXPECT_TRUE(control->ShowImageText);
    EXPECT_EQ(control->GetColorTableId(nullptr), -1); // no model yet
    control->Init();
    EXPECT_TRUE(control->GetModel(ModelDragMove));
    EXPECT_TRUE(SynchronizeModel::Of(control.get()));
    EXPECT_FALSE(control->GetModel(ModelMPR));
    ASSERT_TRUE(control->GetSeriesDataModel());
    EXPECT_EQ(control->GetSeriesDataModel(), control->GetModel(ModelImageData));
    const auto sync = SynchronizeModel::Of(control.get());
    // All five switches are on, including orientation, which a base control leaves off after Init.
    EXPECT_TRUE(sync->SyncEnabled && sync->SyncSlicePosition && sync->SyncZoomPan && sync->SyncWindowing &&
                sync->SyncOrientation);
    // The grid has the one scroll bar.
    EXPECT_FALSE(control->HasCellScrollBar(0));
    EXPECT_FALSE(control->HasCellScrollBar(15));
    EXPECT_EQ(control->GetActionManager()->CurrentTool, ToolPage);
    EXPECT_TRUE(std::dynamic_pointer_cast<TDCell>(control->GetOrCreateCell(2)));

    ToolBarContent content;
    control->FillToolBarContent(content);
    using K = ToolBarItem::Kind;
    // The whole list is compared, so a moved, missing or extra entry fails. The three separators,
    // which carry id 0, divide the thirteen buttons into groups of 2, 3, 4 and 4.
    const std::vector<ToolBarItem> expected = {
        {K::Button, 201},     {K::MenuButton, 203}, {K::Separator, 0},    {K::Button, 2000},
        {K::Button, 2001},    {K::Button, 2002},    {K::Separator, 0},    {K::Button, 2004},
        {K::Button, 2101},    {K::Button, 2100},    {K::MenuButton, 204}, {K::Separator, 0},
        {K::MenuButton, 205}, {K::MenuButton, 206}, {K::MenuButton, 230}, {K::MenuButton, 232}};
    EXPECT_EQ(content.GetItems(), expected);
}

TEST(WorkFlowCascadeControl, EveryShownCellOfTheGridShowsTheImageAfterTheOneBefore)
{
    CascadeWindow window(AxialSeries("CT", 40, 0.0, 1.0, "1.2.3.4"), 4, 4);
    // A cell no window shows stays in the map for a larger grid, but takes no image.
    const std::shared_ptr<Cell> hidden = window.control->GetOrCreateCell(16);
    window.model->FirstImageIndex = 8;
    // Setting FirstImageIndex was not announced with Notify, so building the observers again is
    // what carries the 8 to the cells.
    window.control->BuildObservers();
    // Sixteen shown cells, 0 to 15, and the extra one at index 16.
    EXPECT_EQ(window.control->GetCells().size(), 17u);
    EXPECT_EQ(hidden->GetSeries(), nullptr);
    for (std::size_t k = 0; k < window.cells.size(); ++k)
    {
        EXPECT_EQ(window.cells[k]->GetSeries(), window.series) << k;
        // With first image 8, cell 0 shows image 8 and cell 15 shows image 23.
        EXPECT_EQ(window.cells[k]->GetImageIndex(), 8 + static_cast<int>(k)) << k;
        EXPECT_EQ(window.Frames(k), 0) << "binding applies the model without rendering";
    }

    const auto dragModel = window.control->GetDragMoveModel();
    const auto observers = dragModel->GetObservers();
    // Observers are notified as a list, so their order is checked along with their types. The
    // typeid comparison below demands the exact class, and a derived one would fail.
    const std::vector<const std::type_info*> order = {&typeid(CasCadePageObserver),  &typeid(TDZoomObserver),
                                                      &typeid(TDPanObserver),        &typeid(TDRotate2DObserver),
                                                      &typeid(TDWindowingObserver),  &typeid(TDFitWindowObserver),
                                                      &typeid(TDResetObserver)};
    ASSERT_EQ(observers.size(), order.size());
    for (std::size_t i = 0; i < observers.size(); ++i)
    {
        EXPECT_EQ(typeid(*observers[i]), *order[i]) << i;
        const auto observer = std::dynamic_pointer_cast<DragMoveObserver>(observers[i]);
        ASSERT_TRUE(observer);
        // The tool observers hold neither cells nor a synchronize model, only the series model. A
        // tool therefore changes the model once, and the data observer checked below spreads the
        // change over the grid.
        EXPECT_TRUE(observer->GetCells().empty());
        EXPECT_FALSE(observer->GetSynchronizeModel());
        EXPECT_EQ(observer->GetDataModel(), window.model);
    }
    const auto dataObservers = window.model->GetObservers();
    ASSERT_EQ(dataObservers.size(), 1u);
    const auto dataObserver = std::dynamic_pointer_cast<SeriesDataObserver>(dataObservers.front());
    ASSERT_TRUE(dataObserver);
    // Exactly the shown cells in grid order, without the hidden one at index 16.
    EXPECT_EQ(dataObserver->GetCells(), window.cells);

    // A page down the wheel on any cell moves the whole grid by one image, up to the last full grid.
    dragModel->SetCell(window.cells[5]);
    // The cell and the drag must be stored before Notify, because observers read them from the
    // model while being notified. ClearCell then drops the cell so that no later command finds it.
    dragModel->SetDrag(VornDicomArithmetic::Vector2D(0, 0), VornDicomArithmetic::Vector2D(100, 100), DragWheel);
    dragModel->Notify(ToolPage);
    dragModel->ClearCell();
    // The last start that still fills the grid is 40 images - 16 cells = 24, which leaves images
    // 24 to 39 on the cells.
    EXPECT_EQ(window.model->FirstImageIndex, 24);
    for (std::size_t k = 0; k < window.cells.size(); ++k)
    {
        EXPECT_EQ(window.cells[k]->GetImageIndex(), 24 + static_cast<int>(k)) << k;
        // Unlike the binding above, an announced change does render every cell.
        EXPECT_GT(window.Frames(k), 0) << k;
    }
}

TEST(WorkFlowCascadeControl, AColourTableChosenOnOneCellIsTheWholeWindows)
{
    CascadeWindow window(AxialSeries("CT", 20, 0.0, 1.0, "1.2.3.4"), 4, 4);
    // With a model but no table chosen yet, the id is -1, the same answer as without a model.
    for (const auto& cell : window.cells)
        EXPECT_EQ(window.control->GetColorTableId(cell), -1);
    const unsigned char* hotMetal = LUTUtility::GetInstance()->GetLUT(512);
    ASSERT_TRUE(hotMetal);
    // Only cell 5 is named in the call, yet the loop below expects the table, its id and a new
    // frame on every cell.
    ASSERT_TRUE(window.control->SetColorTable(window.cells[5], hotMetal, 512));
    for (std::size_t k = 0; k < window.cells.size(); ++k)
    {
        EXPECT_TRUE(LUTUtility::IsSameTable(window.cells[k]->GetColorTable(), hotMetal)) << k;
        EXPECT_EQ(window.control->GetColorTableId(window.cells[k]), 512) << k;
        EXPECT_GT(window.Frames(k), 0) << k;
    }
    // The default colour: no table on any cell.
    ASSERT_TRUE(window.control->SetColorTable(window.cells[0], nullptr, 205));
    for (const auto& cell : window.cells)
    {
        EXPECT_EQ(cell->GetColorTable(), nullptr);
        // The id is kept apart from the table: after a null table with id 205 each cell answers
        // 205, not the -1 from before any choice.
        EXPECT_EQ(window.control->GetColorTableId(cell), 205);
    }
}

TEST(WorkFlowCascadeControl, ASecondSeriesReplacesTheFirstInEveryCellAtOnce)
{
    CascadeWindow window(AxialSeries("CT", 40, 0.0, 1.0, "1.2.3.4"), 4, 4);
    window.model->FirstImageIndex = 24;
    // The index was only stored, and this announcement moves the cells to it.
    window.model->Notify(ChangeImageIndex);
    // The window and zoom are moved off their starting values, so the checks after the load can
    // tell a reset from a value carried over.
    window.model->SetWindow(10, 20);
    window.model->SetZoom(2.0);
    // Cell 0 has already rendered by now, so its later check needs this count to compare with.
    const int before = window.Frames(0);

    // Dropped on one cell, it goes to the whole window; its last full grid begins at image 4.
    const SeriesPtr second = AxialSeries("MR", 20, 0.0, 1.0, "1.2.3.4");
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    ASSERT_TRUE(window.control->LoadSeriesToCell(window.cells[3], {second}, replaced, error));
    // Sixteen cells showed the old series, but it is handed back once.
    EXPECT_EQ(replaced, IWorkFlowControl::SeriesList{window.series});
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(window.model->GetSeries(), second);
    // The old start of 24 lies beyond the 20 images of the new series. The last full grid starts
    // at 20 - 16 = 4, so the cells show images 4 to 19.
    EXPECT_EQ(window.model->FirstImageIndex, 4);
    EXPECT_DOUBLE_EQ(window.model->GetZoom(), 1.0);
    double width = 0, center = 0;
    window.model->GetWindow(width, center);
    EXPECT_DOUBLE_EQ(width, 400); // the new series' own
    for (std::size_t k = 0; k < window.cells.size(); ++k)
    {
        EXPECT_EQ(window.cells[k]->GetSeries(), second) << k;
        EXPECT_EQ(window.cells[k]->GetImageIndex(), 4 + static_cast<int>(k)) << k;
        EXPECT_GT(window.Frames(k), k == 0 ? before : 0) << k;
    }

    // What cannot be shown leaves the window on its series, with a reason. (A series still
    // loading is shown: its next files may have the pixels its first lack; and so is pixel data
    // that cannot be shown, whose cells say why.)
    auto noPixels = std::make_shared<QevDatapackage::QevDicomSeries>();
    noPixels->AddImage(ImageWithoutPixelData());
    noPixels->SetLoadCompleted(true);
    auto emptyLoaded = std::make_shared<QevDatapackage::QevDicomSeries>();
    emptyLoaded->SetLoadCompleted(true);
    // One load that must fail: a name for the failure message, the list to load, and the error
    // text expected.
    struct Refusal
    {
        const char* name;
        IWorkFlowControl::SeriesList list;
        std::string text;
    };
    // An empty list is refused without a text, while a null series and a series with nothing to
    // show each give a reason.
    const std::vector<Refusal> refusals = {
        {"empty list", {}, ""},
        {"no series", {nullptr}, WorkFlow2DControl::kNoSeriesText},
        {"no pixel data", {noPixels}, WorkFlow2DControl::kNoPixelDataText},
        {"loaded without images", {emptyLoaded}, WorkFlow2DControl::kNoPixelDataText}};
    for (const Refusal& r : refusals)
    {
        // Both outputs are emptied in each round, since the earlier load left a series in replaced
        // and the round before may have left a text in error.
        replaced.clear();
        error.clear();
        EXPECT_FALSE(window.control->LoadSeries(r.list, replaced, error)) << r.name;
        EXPECT_EQ(error, r.text) << r.name;
        EXPECT_TRUE(replaced.empty()) << r.name;
        // A refused load must leave both the model and the cells on the series they had.
        EXPECT_EQ(window.model->GetSeries(), second) << r.name;
        EXPECT_EQ(window.cells[7]->GetSeries(), second) << r.name;
    }
    // This one has pixel data that cannot be decoded. It is accepted, unlike the series without
    // any pixel data above.
    auto undecodable = std::make_shared<QevDatapackage::QevDicomSeries>();
    undecodable->AddImage(UndecodableImage());
    undecodable->SetLoadCompleted(true);
    EXPECT_TRUE(window.control->LoadSeries({undecodable}, replaced, error)) << error;
    EXPECT_EQ(window.model->GetSeries(), undecodable);
    EXPECT_EQ(window.cells[0]->GetSeries(), undecodable);

    // Without its model the control loads nothing.
    auto bare = std::make_shared<WorkFlowCascadeControl>();
    EXPECT_FALSE(bare->LoadSeries({second}, replaced, error));
    EXPECT_FALSE(bare->SetColorTable(nullptr, nullptr, 205));
}
