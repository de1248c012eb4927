#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cells/Cell.h"
#include "cells/IAction.h"
#include "cells/IWorkFlowControl.h"
#include "dicomdata/QevDicomSeries.h"
#include "foundation/IModel.h"

namespace
{

using SeriesPtr = IWorkFlowControl::SeriesPtr;
using SeriesList = IWorkFlowControl::SeriesList;

// A control whose cells exist only at even indices and whose loads displace what `displaced` holds.
class EvenCellsControl : public IWorkFlowControl
{
public:
    void Init() override {}
    bool SetCurrentTool(int) override { return false; }
    void BuildObservers() override {}
    void FillToolBar(CQevMFCToolBar&) override {}
    bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                          std::string& error) override
    {
        lastCell = cell;
        loaded = series;
        if (fail)
        {
            error = "refused";
            return false;
        }
        replaced = displaced;
        return true;
    }
    bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) override
    {
        return LoadSeriesToCell(nullptr, series, replaced, error);
    }
    void CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex) override
    {
        ++created;
        if (layoutIndex % 2 == 0)
            cell = std::make_shared<Cell>();
    }
    void InstallTool(const std::shared_ptr<Cell>&, int) override {}
    void AddModel(int id, const std::shared_ptr<VornDicomCommon::IModel>& model) { m_models[id] = model; }

    int created = 0;
    bool fail = false;
    SeriesList displaced;
    SeriesList loaded;
    std::shared_ptr<Cell> lastCell;
};

class Action : public IAction
{
public:
    void OnMouseDown(const CellMouseEvent&) override { m_pressed = true; }
    void OnMouseMove(const CellMouseEvent&) override {}
    void OnMouseUp(const CellMouseEvent&) override {}
    void OnMouseLeave(const CellMouseEvent&) override {}
    void OnDoubleClick(const CellMouseEvent&) override {}
};

} // namespace

TEST(WorkFlowControlBase, CellsAreMadeOnceAndKnowTheirLayoutIndex)
{
    auto control = std::make_shared<EvenCellsControl>();
    auto cell = control->GetOrCreateCell(4);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->m_index, 4);
    EXPECT_EQ(control->GetOrCreateCell(4), cell);
    EXPECT_EQ(control->created, 1);
    EXPECT_EQ(control->GetOrCreateCell(3), nullptr);
    EXPECT_EQ(control->GetCells().size(), 1u) << "nothing stored for a place without cell";
    control->ClearCells();
    EXPECT_TRUE(control->GetCells().empty());
}

TEST(WorkFlowControlBase, DefaultsModelsAndTheActiveCell)
{
    auto control = std::make_shared<EvenCellsControl>();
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
    control->AddModel(0, model);
    EXPECT_EQ(control->GetModel(0), model);
    EXPECT_EQ(control->GetModel(1), nullptr);

    auto cell = control->GetOrCreateCell(0);
    control->ActiveCell = cell;
    EXPECT_EQ(control->GetActiveCell(), cell);
    control->ClearCells();
    cell.reset();
    EXPECT_EQ(control->GetActiveCell(), nullptr) << "the active cell is held weakly";
}

TEST(WorkFlowControlBase, OneSeriesLoadsReportTheFirstDisplacedSeries)
{
    auto control = std::make_shared<EvenCellsControl>();
    auto cell = control->GetOrCreateCell(2);
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    auto previous = std::make_shared<QevDatapackage::QevDicomSeries>();
    auto kept = std::make_shared<QevDatapackage::QevDicomSeries>();
    std::string error;

    SeriesPtr replaced = kept;
    EXPECT_TRUE(control->LoadOneSeriesToCellAt(2, series, replaced, error));
    EXPECT_EQ(replaced, kept) << "nothing displaced: the caller's value stays";
    EXPECT_EQ(control->lastCell, cell);
    ASSERT_EQ(control->loaded.size(), 1u);
    EXPECT_EQ(control->loaded[0], series);

    control->displaced = {previous, kept};
    EXPECT_TRUE(control->LoadOneSeries(series, replaced, error));
    EXPECT_EQ(replaced, previous);

    control->fail = true;
    replaced = kept;
    EXPECT_FALSE(control->LoadOneSeriesToCell(cell, series, replaced, error));
    EXPECT_EQ(replaced, kept);
    EXPECT_EQ(error, "refused");

    SeriesList list;
    EXPECT_FALSE(control->LoadSeriesToCellAt(3, {series}, list, error)) << "no cell there";
    EXPECT_FALSE(control->LoadOneSeriesToCellAt(7, series, replaced, error));
}

TEST(ActionBase, HoldsItsControlWeaklyAndResetEndsThePress)
{
    auto control = std::make_shared<EvenCellsControl>();
    Action action;
    EXPECT_EQ(action.GetCursorId(), 1501);
    action.SetWorkFlowControl(control);
    EXPECT_EQ(action.GetWorkFlowControl(), control);
    action.OnMouseDown(CellMouseEvent{});
    EXPECT_TRUE(action.IsActive());
    EXPECT_FALSE(action.IsChanged());
    action.Reset();
    EXPECT_FALSE(action.IsActive());
    control.reset();
    EXPECT_EQ(action.GetWorkFlowControl(), nullptr);
}
