#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "workflow/WorkFlowControlBase.h"

namespace KastorinTest
{

/// A window's control for tests of the workflow layer and what sits on it: the base's models,
/// tools and cells, with plain cells that get the current tool under the left button and zoom
/// under the right one, as a real window's cells do; a toolbar of an Open menu, a separator, Page
/// and Zoom; loads that answer as the test sets them. It records what it was asked.
class TestControl : public WorkFlowControlBase
{
public:
    void BuildObservers() override { ++buildObserversCalls; }
    void FillToolBarContent(ToolBarContent& content) override;
    /// Records the cell; then fails with `loadError` unless `loadResult`, else hands back
    /// `displaced` as the replaced series.
    bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                          std::string& error) override;
    /// LoadSeriesToCell without a cell.
    bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) override;
    /// None for a negative index or `refusedIndex`.
    void CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex) override;
    /// `cellScrollBars` once set, the base's answer before.
    bool HasCellScrollBar(const int& layoutIndex) const override;
    /// `colorTableId` once set, the base's answer before.
    int GetColorTableId(const std::shared_ptr<Cell>& cell) const override;

    /// Stores a model under a ModelId, as Init would.
    void SetModel(int modelId, std::shared_ptr<VornDicomCommon::IModel> model);

    // What the test sets.
    bool loadResult = true;
    std::string loadError = "refused";
    SeriesList displaced;
    int refusedIndex = -1;
    std::optional<bool> cellScrollBars;
    std::optional<int> colorTableId;

    // What the control was asked.
    int buildObserversCalls = 0;
    std::vector<std::shared_ptr<Cell>> loadedCells;
};

} // namespace KastorinTest
