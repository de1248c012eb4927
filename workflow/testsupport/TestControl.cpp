/*
 * Stands in for a window's control: tests preset its answers, and it records the cells it is asked
 * to load. Both load calls end in LoadSeriesToCell, so the same preset fields steer them. The
 * scroll bar and colour table queries go to the base class until a test sets a value.
 */
#include "workflow/testsupport/TestControl.h"

#include "cells/Cell.h"
#include "cells/CommandIds.h"
#include "cells/IAction.h"
#include "cells/MouseButtonKey.h"
#include "foundation/IModel.h"
#include "workflow/ActionManager.h"
#include "workflow/ToolBarContent.h"

namespace KastorinTest
{

void TestControl::FillToolBarContent(ToolBarContent& content)
{
    content.RemoveAllButtons();
    AddToolBarMenuButton(content, ID_OPEN_DICOM_FOLDERS);
    AddToolBarSeparator(content);
    AddToolBarButton(content, ToolPage);
    AddToolBarButton(content, ToolZoom);
}

bool TestControl::LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList&, SeriesList& replaced,
                                   std::string& error)
{
    loadedCells.push_back(cell);
    if (!loadResult)
    {
        error = loadError;
        return false;
    }
    // Reached only on success; a refused load leaves `replaced` untouched.
    replaced = displaced;
    return true;
}

bool TestControl::LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error)
{
    return LoadSeriesToCell(nullptr, series, replaced, error);
}

void TestControl::CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex)
{
    // With refusedIndex at its default of -1 only negative indexes are refused; set to 2, index 2
    // also leaves `cell` as it was, while index 1 still gets a new one.
    if (layoutIndex < 0 || layoutIndex == refusedIndex)
        return;
    cell = std::make_shared<Cell>();
    if (const std::shared_ptr<ActionManager> manager = GetActionManager())
    {
        InstallTool(cell, manager->CurrentTool);
        cell->SetAction(MouseRight, manager->CreateAction(ToolZoom));
    }
}

bool TestControl::HasCellScrollBar(const int& layoutIndex) const
{
    // Tests whether a value is present, not what it is, so a stored false still overrides the
    // base.
    return cellScrollBars ? *cellScrollBars : WorkFlowControlBase::HasCellScrollBar(layoutIndex);
}

int TestControl::GetColorTableId(const std::shared_ptr<Cell>& cell) const
{
    return colorTableId ? *colorTableId : WorkFlowControlBase::GetColorTableId(cell);
}

void TestControl::SetModel(int modelId, std::shared_ptr<VornDicomCommon::IModel> model)
{
    m_models[modelId] = std::move(model);
}

} // namespace KastorinTest
