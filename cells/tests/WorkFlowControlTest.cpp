/*
 * Checks what the workflow control base class does for its subclasses: creating and keeping cells,
 * holding models and the active cell, and turning the one-series load calls into the list form. A
 * fake control supplies the cells and records each load, and its settable result and displaced
 * list stand for what a subclass would answer. The last test covers the action base class, which
 * refers back to a control without owning it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cells/Cell.h"
#include "cells/IAction.h"
#include "cells/IWorkFlowControl.h"
#include "cells/testsupport/FakeWorkFlowControl.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/IModel.h"

namespace
{

using SeriesPtr = IWorkFlowControl::SeriesPtr;
using SeriesList = IWorkFlowControl::SeriesList;

// A control whose cells exist only at even indices.
std::shared_ptr<KastorinTest::FakeWorkFlowControl> EvenCellsControl()
{
    auto control = std::make_shared<KastorinTest::FakeWorkFlowControl>();
    // Odd indices return null, so a test can ask for a place that has no cell. The control only
    // exists to be asked through GetOrCreateCell.
    control->makeCell = [](int layoutIndex) { return layoutIndex % 2 == 0 ? std::make_shared<Cell>() : nullptr; };
    return control;
}

class Action : public IAction
{
public:
    // Setting m_pressed is what makes IsActive true. The other handlers are empty because the test
    // needs nothing but the press.
    void OnMouseDown(const CellMouseEvent&) override { m_pressed = true; }
    void OnMouseMove(const CellMouseEvent&) override {}
    void OnMouseUp(const CellMouseEvent&) override {}
    void OnMouseLeave(const CellMouseEvent&) override {}
    void OnDoubleClick(const CellMouseEvent&) override {}
};

} // namespace

TEST(WorkFlowControlBase, CellsAreMadeOnceAndKnowTheirLayoutIndex)
{
    auto control = EvenCellsControl();
    auto cell = control->GetOrCreateCell(4);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->m_index, 4);
    // The second request must return the stored cell. The call count of 1 shows that no spare cell
    // was made and thrown away.
    EXPECT_EQ(control->GetOrCreateCell(4), cell);
    EXPECT_EQ(control->createCellCalls, 1);
    EXPECT_EQ(control->GetOrCreateCell(3), nullptr);
    EXPECT_EQ(control->GetCells().size(), 1u) << "nothing stored for a place without cell";
    control->ClearCells();
    EXPECT_TRUE(control->GetCells().empty());
}

TEST(WorkFlowControlBase, DefaultsModelsAndTheActiveCell)
{
    auto control = EvenCellsControl();
    EXPECT_EQ(control->GetActionManager(), nullptr);
    EXPECT_EQ(control->GetColorTableId(nullptr), 507);
    EXPECT_FALSE(control->SetColorTable(nullptr, nullptr, 205));
    EXPECT_FALSE(control->HasCellScrollBar(0));
    EXPECT_TRUE(control->ShowImageText);
    EXPECT_TRUE(control->ShowCrossHair);
    EXPECT_TRUE(control->ShowGraphics);
    EXPECT_FALSE(control->ShowReferenceLine);
    EXPECT_FALSE(control->ShowNavigatePanel);
    EXPECT_FALSE(control->ShowViewerScrollBar);

    auto model = std::make_shared<VornDicomCommon::IModel>();
    control->SetModel(0, model);
    EXPECT_EQ(control->GetModel(0), model);
    EXPECT_EQ(control->GetModel(1), nullptr);

    auto cell = control->GetOrCreateCell(0);
    control->ActiveCell = cell;
    EXPECT_EQ(control->GetActiveCell(), cell);
    // Both owners have to go, the control's cell store and the local pointer. If either were left,
    // the weak reference would still find the cell.
    control->ClearCells();
    cell.reset();
    EXPECT_EQ(control->GetActiveCell(), nullptr) << "the active cell is held weakly";
}

TEST(WorkFlowControlBase, OneSeriesLoadsReportTheFirstDisplacedSeries)
{
    auto control = EvenCellsControl();
    auto cell = control->GetOrCreateCell(2);
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    auto previous = std::make_shared<QevDatapackage::QevDicomSeries>();
    auto kept = std::make_shared<QevDatapackage::QevDicomSeries>();
    std::string error;

    // replaced goes in with a known series, which tells an untouched value apart from one that was
    // set to null.
    SeriesPtr replaced = kept;
    EXPECT_TRUE(control->LoadOneSeriesToCellAt(2, series, replaced, error));
    EXPECT_EQ(replaced, kept) << "nothing displaced: the caller's value stays";
    ASSERT_EQ(control->loadedCells.size(), 1u);
    // Passing index 2 led to the cell that already existed there. Entries in loadedCells and
    // loadedSeries with the same position belong to the same load.
    EXPECT_EQ(control->loadedCells[0], cell);
    EXPECT_EQ(control->loadedSeries[0], SeriesList{series});

    // Two series are displaced, but the one-series call has room for one and reports the first. It
    // names no target, so the recorded cell is null.
    control->displaced = {previous, kept};
    EXPECT_TRUE(control->LoadOneSeries(series, replaced, error));
    EXPECT_EQ(replaced, previous);
    EXPECT_EQ(control->loadedCells.back(), nullptr);

    control->loadResult = false;
    // replaced still holds previous from the load before, so it is set back first. The displaced
    // list is still filled, which shows that a refused load reports none of it.
    replaced = kept;
    EXPECT_FALSE(control->LoadOneSeriesToCell(cell, series, replaced, error));
    EXPECT_EQ(replaced, kept);
    EXPECT_EQ(error, "refused");

    SeriesList list;
    // Indices 3 and 7 are odd and have no cell, so both the list form and the one-series form must
    // fail.
    EXPECT_FALSE(control->LoadSeriesToCellAt(3, {series}, list, error)) << "no cell there";
    EXPECT_FALSE(control->LoadOneSeriesToCellAt(7, series, replaced, error));
}

TEST(ActionBase, HoldsItsControlWeaklyAndResetEndsThePress)
{
    auto control = EvenCellsControl();
    Action action;
    EXPECT_EQ(action.GetCursorId(), 1501);
    action.SetWorkFlowControl(control);
    EXPECT_EQ(action.GetWorkFlowControl(), control);
    action.OnMouseDown(CellMouseEvent{});
    EXPECT_TRUE(action.IsActive());
    // A press alone makes the action active but does not count as a change.
    EXPECT_FALSE(action.IsChanged());
    action.Reset();
    EXPECT_FALSE(action.IsActive());
    // This was the last owner. Had the action kept a strong reference, the control would live on
    // and the getter would not return null.
    control.reset();
    EXPECT_EQ(action.GetWorkFlowControl(), nullptr);
}
