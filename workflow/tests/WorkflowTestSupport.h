#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomSeries.h"
#include "foundation/IObserver.h"
#include "workflow/WorkFlowControlBase.h"

namespace WorkflowTest
{

/// A synthetic 4 x 4 axial image, 1 mm pixels, stored values 0 to 15.
struct ImageSpec
{
    std::string modality = "CT";
    int instanceNumber = 1;
    int samplesPerPixel = 1;
    double z = 0.0;
    std::string orientation = "1\\0\\0\\0\\1\\0";
    std::string position; ///< empty: (0, 0, z)
    std::string frameOfReference = "1.2.3.4";
    std::string windowCenter; ///< empty: no stored window
    std::string windowWidth;
};

std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const ImageSpec& recipe);
std::shared_ptr<QevDatapackage::QevDicomSeries> MakeSeries(const std::vector<ImageSpec>& specs);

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
