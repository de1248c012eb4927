/*
 * Exercises the behaviour a window's control inherits, using a test control whose load result and
 * displaced series can be set from outside. Init makes the action manager, the drag model and the
 * synchronize model, and calls made before it answer with false, zero or nothing. Choosing a tool
 * places new actions in the cells, while cell commands travel through the drag model to its
 * observers. Switches on the control and on the synchronize model are read back directly, through
 * the graphics of the cells, and as the states of commands. The toolbar writer is shared by the
 * whole process, so the test that sets it also takes it away again.
 */
#include "workflow/WorkFlowControlBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/IGraphicObject.h"
#include "cells/MouseButtonKey.h"
#include "cells/OverlayType.h"
#include "graphics/ImageTextOverlay.h"
#include "workflow/ActionDragMove.h"
#include "workflow/ActionManager.h"
#include "workflow/ModelId.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"
#include "workflow/testsupport/TestControl.h"
#include "workflow/testsupport/TestWindows.h"

using KastorinTest::TestControl;

namespace
{

using PageDrag = ActionDragMove<1513, ToolPage, 1, 0>;
using PanDrag = ActionDragMove<1517, ToolPan, 0, 0>;

// The control is owned by a shared_ptr before Init runs, because Init throws for a control without
// an owner.
std::shared_ptr<TestControl> MakeControl()
{
    auto control = std::make_shared<TestControl>();
    control->Init();
    return control;
}

// Hears the drag model's announcements: the code and the cell of each.
class CommandRecorder : public VornDicomCommon::IObserver
{
public:
    explicit CommandRecorder(const std::shared_ptr<DragMoveModel>& model) : m_model(model) {}
    // The cell has to be read during the announcement, since the model forgets it afterwards. The
    // result of GetDrag is not looked at, so a command sent without a cell is recorded with a null
    // one.
    void Update(int code) override
    {
        std::shared_ptr<Cell> cell;
        int phase = 0;
        VornDicomArithmetic::Vector2D start, current;
        m_model.lock()->GetDrag(cell, phase, start, current);
        heard.emplace_back(code, cell);
    }
    std::vector<std::pair<int, std::shared_ptr<Cell>>> heard;

private:
    std::weak_ptr<DragMoveModel> m_model; // the model holds its observers
};

// Restores the process-wide toolbar writer after a test.
struct WriterScope
{
    // A destructor does this because a failed ASSERT returns from the test early and would skip a
    // plain call at its end.
    ~WriterScope() { WorkFlowControlBase::SetToolBarWriter(nullptr); }
};

} // namespace

TEST(WorkFlowControlBase, InitMakesTheSharedModelsAndViewToolsWithPagingCurrent)
{
    auto control = std::make_shared<TestControl>();
    EXPECT_FALSE(control->GetActionManager());
    // There is no action manager yet to hold the tool, so the choice is refused.
    EXPECT_FALSE(control->SetCurrentTool(ToolPan)); // before Init
    control->Init();

    const std::shared_ptr<ActionManager> manager = control->GetActionManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->CurrentTool, ToolPage);
    // These six tools can be turned into a mouse action for a cell right after Init.
    for (int tool : {ToolPage, ToolZoom, ToolPan, ToolWindowing, ToolPlaneRotate, ToolRotate})
        EXPECT_TRUE(manager->HasGenerator(tool)) << tool;
    // These ids have no generator in a base control. Choosing such an id is still possible, but
    // gives the cells no left action.
    for (int tool : {2006, int(ToolPage3D), int(ToolRotate3D), int(ToolLocate), int(ToolBlendRatio)})
        EXPECT_FALSE(manager->HasGenerator(tool)) << tool;

    EXPECT_TRUE(std::dynamic_pointer_cast<DragMoveModel>(control->GetModel(ModelDragMove)));
    EXPECT_TRUE(std::dynamic_pointer_cast<SynchronizeModel>(control->GetModel(ModelSynchronize)));
    // The MPR and image data models are not part of the base. Asking for a model that was not
    // added gives null.
    EXPECT_FALSE(control->GetModel(ModelMPR));
    EXPECT_FALSE(control->GetModel(ModelImageData));
    EXPECT_EQ(control->GetDragMoveModel(), control->GetModel(ModelDragMove));

    const std::shared_ptr<SynchronizeModel> sync = control->GetSynchronizeModel();
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync->SyncEnabled);
    EXPECT_TRUE(sync->SyncSlicePosition);
    EXPECT_TRUE(sync->SyncZoomPan);
    EXPECT_TRUE(sync->SyncWindowing);
    // Orientation is the one synchronisation that starts switched off.
    EXPECT_FALSE(sync->SyncOrientation);

    // The switches of a window start as the base's; nothing else.
    EXPECT_FALSE(control->ShowNavigatePanel);
    EXPECT_FALSE(control->ShowViewerScrollBar);
    EXPECT_TRUE(control->ShowImageText);
    EXPECT_TRUE(control->ShowCrossHair);
    EXPECT_FALSE(control->ShowReferenceLine);
    EXPECT_TRUE(control->ShowGraphics);
    EXPECT_FALSE(control->GetActiveCell());
}

TEST(WorkFlowControlBase, InitOfAControlNobodyOwnsCreatesNothing)
{
    TestControl control;
    // No shared_ptr owns this local control, so asking it for one throws std::bad_weak_ptr. The
    // checks below show that this happens before anything is stored, which leaves no half-made
    // control behind.
    EXPECT_THROW(control.Init(), std::bad_weak_ptr);
    EXPECT_FALSE(control.GetActionManager());
    EXPECT_FALSE(control.GetModel(ModelDragMove));
    EXPECT_FALSE(control.GetModel(ModelSynchronize));
}

TEST(WorkFlowControlBase, SetCurrentToolGivesEveryCellItsOwnNewLeftAction)
{
    auto control = MakeControl();
    // The cells are made out of order, so nothing here can depend on index 0 coming first.
    for (int index : {3, 0, 2, 1})
        ASSERT_TRUE(control->GetOrCreateCell(index));
    // This copies the container but not the cells. Both loops below walk the same copy, so their
    // order agrees.
    const auto cells = control->GetCells();
    ASSERT_EQ(cells.size(), 4u);

    std::vector<std::shared_ptr<IAction>> rightBefore;
    for (const auto& [index, cell] : cells)
    {
        // New cells got the tool that was current when they were made.
        EXPECT_TRUE(std::dynamic_pointer_cast<PageDrag>(cell->GetAction(MouseLeft)));
        // Kept in loop order, to be compared one by one after the tool has changed.
        rightBefore.push_back(cell->GetAction(MouseRight));
    }

    ASSERT_TRUE(control->SetCurrentTool(ToolPan));
    EXPECT_EQ(control->GetActionManager()->CurrentTool, ToolPan);
    // Collects the addresses of the left actions. Every cell keeps its action alive meanwhile, so
    // two cells with the same address would really be sharing one action.
    std::set<IAction*> distinct;
    std::size_t k = 0;
    for (const auto& [index, cell] : cells)
    {
        const std::shared_ptr<IAction> left = cell->GetAction(MouseLeft);
        EXPECT_TRUE(std::dynamic_pointer_cast<PanDrag>(left)) << index;
        ASSERT_TRUE(left);
        // Each new action is tied to the control that made it.
        EXPECT_EQ(left->GetWorkFlowControl(), control);
        distinct.insert(left.get());
        // k advances once per cell, in step with the order in which rightBefore was filled. The
        // pointers must be the same, so a tool change may not even replace the right action with
        // an equal one.
        EXPECT_EQ(cell->GetAction(MouseRight), rightBefore[k++]) << "other keys stay";
        EXPECT_FALSE(cell->GetAction(MouseMiddle));
    }
    EXPECT_EQ(distinct.size(), 4u);

    // A cell made afterwards starts with the new current tool.
    const std::shared_ptr<Cell> late = control->GetOrCreateCell(9);
    EXPECT_TRUE(std::dynamic_pointer_cast<PanDrag>(late->GetAction(MouseLeft)));

    // An id without generator is accepted and leaves every cell without a left action.
    EXPECT_TRUE(control->SetCurrentTool(2006));
    // The id becomes current even though no action can be made for it.
    EXPECT_EQ(control->GetActionManager()->CurrentTool, 2006);
    // The cells are fetched anew, so cell 9, which the copy above lacks, is checked too.
    for (const auto& [index, cell] : control->GetCells())
    {
        EXPECT_FALSE(cell->GetAction(MouseLeft)) << index;
        EXPECT_TRUE(cell->GetAction(MouseRight)) << index;
    }
}

TEST(WorkFlowControlBase, CellsAreMadeOncePerLayoutIndex)
{
    auto control = MakeControl();
    const std::shared_ptr<Cell> five = control->GetOrCreateCell(5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->m_index, 5);
    // A second request for the same index gives back the same object.
    EXPECT_EQ(control->GetOrCreateCell(5), five);
    EXPECT_FALSE(control->GetOrCreateCell(-1)); // this window has no cell there
    // The refused index -1 left no empty entry behind.
    EXPECT_EQ(control->GetCells().size(), 1u);
    control->ClearCells();
    EXPECT_TRUE(control->GetCells().empty());
    // The variable five still owns the old cell, so its address cannot be reused and a different
    // pointer proves a new cell.
    EXPECT_NE(control->GetOrCreateCell(5), five);
}

TEST(WorkFlowControlBase, OneSeriesLoadsHandBackTheFirstDisplacedSeries)
{
    auto control = MakeControl();
    // Three separate series of equal content, so the checks below can only tell them apart by
    // pointer.
    const auto shown = KastorinTest::MakeSeries({KastorinTest::RampImage()});
    const auto earlier = KastorinTest::MakeSeries({KastorinTest::RampImage()});
    const auto other = KastorinTest::MakeSeries({KastorinTest::RampImage()});
    const std::shared_ptr<Cell> cell = control->GetOrCreateCell(0);
    std::string error;

    // Nothing displaced: the caller's value stays.
    IWorkFlowControl::SeriesPtr replaced = other;
    EXPECT_TRUE(control->LoadOneSeriesToCell(cell, shown, replaced, error));
    EXPECT_EQ(replaced, other);

    // Two displaced series are offered, but the calls for one series have room for one: the first
    // is handed back and the second is dropped.
    control->displaced = {earlier, other};
    EXPECT_TRUE(control->LoadOneSeriesToCellAt(0, shown, replaced, error));
    EXPECT_EQ(replaced, earlier);
    // The assignment yields the variable itself, so this resets replaced to null and passes it as
    // the output in one step. The next check then cannot pass on the value left by the call
    // before.
    EXPECT_TRUE(control->LoadOneSeries(shown, replaced = nullptr, error));
    EXPECT_EQ(replaced, earlier);

    // A failure or a place without cell leaves the output alone.
    control->loadResult = false;
    replaced = other;
    EXPECT_FALSE(control->LoadOneSeriesToCell(cell, shown, replaced, error));
    EXPECT_EQ(replaced, other);
    // The error text is still passed on when the load fails, although the series output is not
    // touched.
    EXPECT_EQ(error, "refused");
    // Nothing was made at index 7. The count shows that such a call ends before it reaches the
    // actual load.
    const std::size_t calls = control->loadedCells.size();
    EXPECT_FALSE(control->LoadOneSeriesToCellAt(7, shown, replaced, error));
    IWorkFlowControl::SeriesList list{other};
    // The call that takes a list follows the same rule: false, no load, and the caller's list
    // unchanged.
    EXPECT_FALSE(control->LoadSeriesToCellAt(7, {shown}, list, error));
    EXPECT_EQ(control->loadedCells.size(), calls);
    EXPECT_EQ(list, IWorkFlowControl::SeriesList{other});
}

TEST(WorkFlowControlBase, BaseColourTableAnswersGrayAndChangesNothing)
{
    auto control = MakeControl();
    const std::shared_ptr<Cell> cell = control->GetOrCreateCell(0);
    const unsigned char table[768] = {};
    EXPECT_FALSE(control->SetColorTable(cell, table, 512));
    // The answer is 507 although 512 was just passed in, so the base keeps no id from the refused
    // call.
    EXPECT_EQ(control->GetColorTableId(cell), 507);
    EXPECT_EQ(cell->GetColorTable(), nullptr);
}

TEST(WorkFlowControlBase, ToolBarIsDescribedAsDataAndHandedToTheShellsWriter)
{
    // Declared first and therefore destroyed last, whichever way the test ends.
    WriterScope restore;
    auto control = MakeControl();
    ToolBarContent content;
    content.InsertButton(1); // a fill starts from an empty bar
    control->FillToolBarContent(content);
    // The exact order is checked, and the button with id 1 inserted above must be gone.
    const std::vector<ToolBarItem> expected = {{ToolBarItem::MenuButton, ID_OPEN_DICOM_FOLDERS},
                                               {ToolBarItem::Separator, 0},
                                               {ToolBarItem::Button, ToolPage},
                                               {ToolBarItem::Button, ToolZoom}};
    EXPECT_EQ(content.GetItems(), expected);

    std::vector<ToolBarItem> written;
    CQevMFCToolBar* target = nullptr;
    // The writer refers to local variables of this test, so it must not stay installed after the
    // test returns.
    WorkFlowControlBase::SetToolBarWriter([&](CQevMFCToolBar& toolBar, const ToolBarContent& filled) {
        target = &toolBar;
        written = filled.GetItems();
    });
    // The writer gets the toolbar it is given; the test never dereferences it.
    auto* toolBar = reinterpret_cast<CQevMFCToolBar*>(&written);
    // FillToolBar fills a content of its own and passes it to the writer together with the
    // toolbar, so the list must equal the one from the direct call above.
    control->FillToolBar(*toolBar);
    EXPECT_EQ(target, toolBar);
    EXPECT_EQ(written, expected);
}

TEST(WorkFlowControlBase, ToolCommandsGoBackToPagingAndCellCommandsGoOverTheDragModel)
{
    auto control = MakeControl();
    // ToggleTool returns the tool that is current afterwards, not the one before.
    EXPECT_EQ(control->ToggleTool(ToolZoom), ToolZoom);
    EXPECT_EQ(control->ToggleTool(ToolZoom), ToolPage); // again: back to paging
    // Paging is what every toggle falls back to, so toggling paging itself changes nothing.
    EXPECT_EQ(control->ToggleTool(ToolPage), ToolPage);
    control->ToggleRotate();
    EXPECT_EQ(control->GetCurrentTool(), ToolRotate);
    control->ToggleRotate();
    EXPECT_EQ(control->GetCurrentTool(), ToolPage);
    control->SetCurrentTool(ToolPlaneRotate);
    control->ToggleRotate();
    // From another tool, even plane rotation, ToggleRotate goes to ToolRotate. It goes back to
    // paging when ToolRotate is already the current tool.
    EXPECT_EQ(control->GetCurrentTool(), ToolRotate);

    // Every cell command reaches the observers with its cell, which the model forgets afterwards.
    const std::shared_ptr<DragMoveModel> model = control->GetDragMoveModel();
    const auto recorder = std::make_shared<CommandRecorder>(model);
    model->Attach(recorder);
    const std::shared_ptr<Cell> cell = control->GetOrCreateCell(0);
    control->SendCellCommand(cell, ToolFitWindow);
    // A preset may arrive as a menu id: ID_HOME_WINDOWING is announced as ToolWindowHome, while
    // ToolWindowLung in the next call goes through unchanged. A null cell does not stop the
    // announcement.
    control->ApplyWindowPreset(cell, ID_HOME_WINDOWING);
    control->ApplyWindowPreset(nullptr, ToolWindowLung);
    using Heard = std::vector<std::pair<int, std::shared_ptr<Cell>>>;
    EXPECT_EQ(recorder->heard, (Heard{{ToolFitWindow, cell}, {ToolWindowHome, cell}, {ToolWindowLung, nullptr}}));
    std::shared_ptr<Cell> left;
    int phase = 0;
    VornDicomArithmetic::Vector2D start, current;
    // False means that no drag is left: the last command cleaned up after itself.
    EXPECT_FALSE(model->GetDrag(left, phase, start, current));

    // Before Init there is nothing to choose or to announce on.
    auto bare = std::make_shared<TestControl>();
    // Zero stands for no tool, the answer of a control that has no action manager.
    EXPECT_EQ(bare->ToggleTool(ToolZoom), 0);
    EXPECT_EQ(bare->GetCurrentTool(), 0);
    // Without a drag model the command simply ends, even though a cell is given.
    bare->SendCellCommand(cell, ToolFitWindow);
    EXPECT_EQ(recorder->heard.size(), 3u);
}

TEST(WorkFlowControlBase, SwitchesFlipAndShowOrHideTheirGraphicsInEveryCell)
{
    auto control = MakeControl();
    std::vector<std::shared_ptr<Cell>> cells;
    std::vector<std::shared_ptr<KastorinTest::CountingObserver>> windows;
    for (int index : {0, 1, 2})
    {
        cells.push_back(control->GetOrCreateCell(index));
        // Kept in the same order as the cells, so windows[i] counts the updates of cell i.
        windows.push_back(std::make_shared<KastorinTest::CountingObserver>());
        cells.back()->SetImageDelegate(windows.back());
    }
    // Cell 2 has no corner texts.
    for (int index : {0, 1})
    {
        const auto texts = std::make_shared<ImageTextOverlay>();
        // Creates the graphics before the overlay is added, because textShown below reads the
        // first of them.
        texts->CreateGraphics();
        cells[index]->AddOverlay(texts);
    }
    // Meant for cells 0 and 1, as cell 2 has no overlay to look into.
    const auto textShown = [&](int index) {
        return cells[index]->GetOverlay(OverlayImageText)->GetGraphics()[0]->IsVisible();
    };

    control->ToggleImageText();
    EXPECT_FALSE(control->ShowImageText);
    EXPECT_FALSE(textShown(0));
    EXPECT_FALSE(textShown(1));
    // One toggle gives one update in a cell that has the overlay, and none in cell 2, which has
    // nothing to redraw.
    EXPECT_EQ(windows[0]->updates, 1);
    EXPECT_EQ(windows[2]->updates, 0);
    control->ToggleImageText();
    EXPECT_TRUE(control->ShowImageText);
    EXPECT_TRUE(textShown(1));
    // These two switches flip although no cell has a matching overlay, and they cause no redraw.
    // The count of 2 below comes from the two text toggles alone.
    control->ToggleCrossHair();
    control->ToggleReferenceLine();
    EXPECT_FALSE(control->ShowCrossHair);
    EXPECT_TRUE(control->ShowReferenceLine);
    EXPECT_EQ(windows[0]->updates, 2); // neither overlay is there

    // Hiding the measurements leaves a measurement tool for paging, not a view tool.
    control->SetCurrentTool(ToolLine);
    control->ToggleMeasurements();
    EXPECT_FALSE(control->ShowGraphics);
    // The line tool would have nothing visible to draw, so hiding the measurements falls back to
    // paging.
    EXPECT_EQ(control->GetCurrentTool(), ToolPage);
    control->SetCurrentTool(ToolLine);
    control->ToggleMeasurements(); // showing them again keeps the tool
    EXPECT_TRUE(control->ShowGraphics);
    EXPECT_EQ(control->GetCurrentTool(), ToolLine);
    control->SetCurrentTool(ToolZoom);
    // This hides the measurements again, since the call before had shown them. Zoom does not
    // depend on them and stays current.
    control->ToggleMeasurements();
    EXPECT_EQ(control->GetCurrentTool(), ToolZoom);

    // The synchronisation switches flip one at a time.
    const std::shared_ptr<SynchronizeModel> sync = control->GetSynchronizeModel();
    // The switch is named by a pointer to member, so one method serves every synchronisation flag.
    control->ToggleSynchronization(&SynchronizeModel::SyncZoomPan);
    EXPECT_FALSE(sync->SyncZoomPan);
    EXPECT_TRUE(sync->SyncEnabled && sync->SyncSlicePosition && sync->SyncWindowing);
    control->ToggleSynchronization(&SynchronizeModel::SyncZoomPan);
    EXPECT_TRUE(sync->SyncZoomPan);
}

TEST(WorkFlowControlBase, CommandStatesFollowTheWindowsToolsAndSwitches)
{
    auto control = MakeControl();
    control->SetCurrentTool(ToolZoom);
    // This flag and the next are moved off their starting values, so a state that merely repeated
    // the defaults would fail in the table below.
    control->ShowReferenceLine = true;
    control->GetSynchronizeModel()->SyncZoomPan = false;
    // The ROI button would choose paging, which this window has; the line tool it has not.
    const WorkFlowControlBase::CommandContext shown{true, true, ToolPage};
    const WorkFlowControlBase::CommandContext empty{false, false, ToolPage};
    // One command with its expected state for each of the two contexts. A state lists enabled
    // first, then checked.
    struct Case
    {
        CommandId id;
        CommandState withImage;
        CommandState without;
    };
    // Losing the image takes away enabled but never checked: zoom goes from {true, true} to
    // {false, true}. ToolLine is disabled in both columns because this window has no such tool.
    // ID_SYNC_ZOOM_PAN is unchecked because its flag was cleared above.
    const Case cases[] = {
        {ToolZoom, {true, true}, {false, true}},
        {ToolPan, {true, false}, {false, false}},
        {ToolLine, {false, false}, {false, false}},
        {ID_ROI, {true, false}, {false, false}},
        {ID_ROTATE, {true, false}, {false, false}},
        {ToolFitWindow, {true, false}, {false, false}},
        {ToolResetCell, {true, false}, {false, false}},
        {ID_SERIES_SYNCHRONIZATION, {true, true}, {false, true}},
        {ID_SYNC_ZOOM_PAN, {true, false}, {false, false}},
        {ID_SYNC_WINDOWING, {true, true}, {false, true}},
        {ID_SHOW_IMAGE_TEXT, {true, true}, {false, true}},
        {ID_SHOW_REFERENCE_LINE, {true, true}, {false, true}},
        {ID_SHOW_CROSSHAIR, {true, true}, {false, true}},
        {ID_HIDE_MEASUREMENTS, {true, false}, {false, false}},
        {ID_DELETE_GRAPHICS, {true, false}, {false, false}},
    };
    for (const Case& c : cases)
    {
        CommandState state;
        // The return value tells whether the command belongs to this control, not whether it can
        // be used, so it is true for disabled commands as well.
        EXPECT_TRUE(control->GetCommandState(c.id, shown, state)) << c.id;
        EXPECT_TRUE(state == c.withImage) << c.id;
        // The same state variable is passed again, so the call has to overwrite both members.
        EXPECT_TRUE(control->GetCommandState(c.id, empty, state)) << c.id;
        EXPECT_TRUE(state == c.without) << c.id;
    }

    // With the measurements hidden there is nothing to measure or delete; a measurement tool
    // checks the ROI button.
    control->ShowGraphics = false;
    CommandState state;
    control->GetCommandState(ID_ROI, shown, state);
    // The same context enabled the ROI button in the table above, so the hidden graphics alone
    // disable it here.
    EXPECT_TRUE(state == (CommandState{false, false}));
    control->GetCommandState(ID_DELETE_GRAPHICS, shown, state);
    EXPECT_FALSE(state.enabled);
    // The tool is accepted without a generator, and the check mark follows the current tool id,
    // not an action in a cell.
    control->SetCurrentTool(ToolLine);
    control->GetCommandState(ID_ROI, shown, state);
    EXPECT_TRUE(state.checked);

    // Another window's command is not the control's: the state stays as it was.
    for (const CommandId other : {ID_FUSION, ID_BLEND_RATIO, CommandId(ToolResetMPR), ID_DEFAULT_COLOR})
    {
        // Both members start as true, so a call that cleared either of them before returning false
        // would be noticed.
        state = CommandState{true, true};
        EXPECT_FALSE(control->GetCommandState(other, shown, state)) << other;
        EXPECT_TRUE(state == (CommandState{true, true})) << other;
    }
}
