/*
 * Supplies workflow tests with a fixed image, a window control whose loads answer as preset, and a
 * way to wait for the render thread. A test sets the load result first, triggers the load, then
 * reads back the recorded cells. Cells made here get their tools only when an action manager
 * exists.
 */
#include "workflow/tests/WorkflowTestSupport.h"

#include "foundation/ActiveObjectFIFO.h"
#include "foundation/EmptySyncCommand.h"
#include "scene/SceneBase.h"
#include "cells/IAction.h"
#include "cells/MouseButtonKey.h"
#include "workflow/ActionManager.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"

namespace WorkflowTest
{

KastorinTest::ImageRecipe RampImage()
{
    KastorinTest::ImageRecipe recipe;
    recipe.rampStep = 1;
    recipe.seriesUID = KastorinTest::NewUID();
    recipe.studyUID = KastorinTest::NewUID();
    return recipe;
}

void TestControl::FillToolBarContent(ToolBarContent& content)
{
    content.RemoveAllButtons();
    AddToolBarButton(content, ToolPage, 0);
    AddToolBarSeparator(content);
    AddToolBarMenuButton(content, 204, 7);
}

bool TestControl::LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList&, SeriesList& replaced,
                                   std::string& error)
{
    // Recorded before the result is checked, so refused loads count too; a call through LoadSeries
    // adds a null entry.
    loadedCells.push_back(cell);
    if (!loadResult)
    {
        error = "refused";
        return false;
    }
    replaced = displaced;
    return true;
}

bool TestControl::LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error)
{
    return LoadSeriesToCell(nullptr, series, replaced, error);
}

void TestControl::CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex)
{
    // A negative index leaves the caller's pointer as it was.
    if (layoutIndex < 0)
        return;
    cell = std::make_shared<PlainCell>();
    if (const std::shared_ptr<ActionManager> manager = GetActionManager())
    {
        InstallTool(cell, manager->CurrentTool);
        cell->SetAction(MouseRight, manager->CreateAction(ToolZoom));
    }
}

void DrainRenderThread()
{
    const auto thread = VornDicomScene::SceneBase::GetRenderThread();
    if (!thread)
        return;
    // The command serves only as a marker in the queue: Wait returns once the render thread has
    // got to it.
    auto barrier = std::make_shared<VornDicomCommon::EmptySyncCommand>();
    thread->Post(barrier);
    barrier->Wait();
}

} // namespace WorkflowTest
