#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/IObserver.h"
#include "workflow/WorkFlowControlBase.h"

namespace WorkflowTest
{

/// The image of these tests: 4 x 4 axial, 1 mm pixels, stored values 0 to 15, in a series and a
/// study of its own.
KastorinTest::ImageRecipe RampImage();

/// A cell without scene: what the bus and the actions need of a cell.
class PlainCell : public Cell
{
};

/// Counts the updates it receives (from any thread).
class CountingObserver : public VornDicomCommon::IObserver
{
public:
    void Update(int) override { ++updates; }
    std::atomic<int> updates{0};
};

/// A window control with plain cells: each new cell gets the current tool under the left button
/// and zoom under the right one. Loads answer as the test sets them.
class TestControl : public WorkFlowControlBase
{
public:
    void BuildObservers() override { ++buildCount; }
    void FillToolBarContent(ToolBarContent& content) override;
    bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                          std::string& error) override;
    bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) override;
    void CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex) override;

    int buildCount = 0;
    bool loadResult = true;
    SeriesList displaced;             ///< handed back as replaced by a load
    std::vector<std::shared_ptr<Cell>> loadedCells; ///< the cells LoadSeriesToCell was given
};

/// Waits until the render thread has run everything posted before this call.
void DrainRenderThread();

} // namespace WorkflowTest
