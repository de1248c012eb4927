/*
 * Answers workflow calls from fields the test sets and notes them in counters and lists the test
 * reads afterwards. Both load calls end in LoadSeriesToCell, so loadedCells and loadedSeries match
 * index by index.
 */
#include "cells/testsupport/FakeWorkFlowControl.h"

#include "foundation/IModel.h"

namespace KastorinTest
{

void FakeWorkFlowControl::Init()
{
    ++initCalls;
}

bool FakeWorkFlowControl::SetCurrentTool(int toolId)
{
    currentTools.push_back(toolId);
    return false;
}

void FakeWorkFlowControl::BuildObservers()
{
    ++buildObserversCalls;
}

void FakeWorkFlowControl::FillToolBar(CQevMFCToolBar&)
{
    ++fillToolBarCalls;
}

bool FakeWorkFlowControl::LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series,
                                           SeriesList& replaced, std::string& error)
{
    // Recorded before the outcome is chosen, so refused loads appear too. A refusal leaves
    // `replaced` untouched, a success leaves `error` untouched.
    loadedCells.push_back(cell);
    loadedSeries.push_back(series);
    if (!loadResult)
    {
        error = loadError;
        return false;
    }
    replaced = displaced;
    return true;
}

bool FakeWorkFlowControl::LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error)
{
    return LoadSeriesToCell(nullptr, series, replaced, error);
}

void FakeWorkFlowControl::CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex)
{
    ++createCellCalls;
    // Without makeCell the caller's pointer keeps its old value, though the call is counted.
    if (makeCell)
        cell = makeCell(layoutIndex);
}

void FakeWorkFlowControl::InstallTool(const std::shared_ptr<Cell>& cell, int toolId)
{
    installedTools.emplace_back(cell, toolId);
}

void FakeWorkFlowControl::SetModel(int modelId, std::shared_ptr<VornDicomCommon::IModel> model)
{
    // Replaces a model already stored under this id.
    m_models[modelId] = std::move(model);
}

} // namespace KastorinTest
