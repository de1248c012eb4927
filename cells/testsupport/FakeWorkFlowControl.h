#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cells/IWorkFlowControl.h"

namespace KastorinTest
{

/// A window's workflow control for tests of cells and what sits on them: it makes the cells a test
/// asks for, holds the models it is given, answers loads as told and records every call. Its own
/// cells and models live in the base's maps, so the base operations work on them as usual.
class FakeWorkFlowControl : public IWorkFlowControl
{
public:
    void Init() override;
    /// Records the tool; false, as without action manager.
    bool SetCurrentTool(int toolId) override;
    void BuildObservers() override;
    void FillToolBar(CQevMFCToolBar& toolBar) override;
    /// Records the cell and the series; then fails with `loadError` unless `loadResult`, else
    /// hands back `displaced` as the replaced series.
    bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                          std::string& error) override;
    /// LoadSeriesToCell without a cell.
    bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) override;
    /// The cell `makeCell` gives for the index; none without `makeCell`.
    void CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex) override;
    void InstallTool(const std::shared_ptr<Cell>& cell, int toolId) override;

    /// Stores a model under a ModelId, as Init would.
    void SetModel(int modelId, std::shared_ptr<VornDicomCommon::IModel> model);

    // What the test sets.
    std::function<std::shared_ptr<Cell>(int layoutIndex)> makeCell;
    bool loadResult = true;
    std::string loadError = "refused";
    SeriesList displaced;

    // What the control was asked.
    int initCalls = 0;
    int buildObserversCalls = 0;
    int fillToolBarCalls = 0;
    int createCellCalls = 0;
    std::vector<int> currentTools;
    std::vector<std::shared_ptr<Cell>> loadedCells;
    std::vector<SeriesList> loadedSeries;
    std::vector<std::pair<std::shared_ptr<Cell>, int>> installedTools;
};

} // namespace KastorinTest
