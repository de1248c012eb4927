#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cells/ICommandTarget.h"

class ActionManager;
class CQevMFCToolBar;
class Cell;

namespace QevDatapackage
{
class QevDicomSeries;
}

namespace VornDicomCommon
{
class IModel;
}

/// The controller of one viewer window: its cells by layout index, its models by ModelId, its
/// action manager and the window's display switches. Declared here so that cells, graphics and
/// the cell window can reach it; the workflow layer supplies the operations that need its own
/// classes (the action manager, the models, the tools) by overriding the pure slots.
/// The link of the window's command chain between the active cell and the frame.
/// Must be owned by a std::shared_ptr before Init. UI thread only.
class IWorkFlowControl : public std::enable_shared_from_this<IWorkFlowControl>, public ICommandTarget
{
public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;
    using SeriesList = std::vector<SeriesPtr>;

    IWorkFlowControl();
    virtual ~IWorkFlowControl();
    IWorkFlowControl(const IWorkFlowControl&) = delete;
    IWorkFlowControl& operator=(const IWorkFlowControl&) = delete;

    /// Nothing in the base.
    virtual void OnFrameDestroyed();
    /// Creates the action manager, the shared models and the tool generators; current tool ToolPage.
    virtual void Init() = 0;
    /// Makes `toolId` the current tool and installs it on every cell; false without action manager.
    virtual bool SetCurrentTool(int toolId) = 0;
    /// False in the base.
    virtual bool HasCellScrollBar(const int& layoutIndex) const;
    virtual void BuildObservers() = 0;
    virtual void FillToolBar(CQevMFCToolBar& toolBar) = 0;
    /// Puts the series into the cell; `replaced` gets the series the load displaced, `error` a
    /// text when it fails and has something to say.
    virtual bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                                  std::string& error) = 0;
    virtual bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) = 0;
    /// The cell of the index, then LoadSeriesToCell; false without that cell.
    virtual bool LoadSeriesToCellAt(const int& layoutIndex, const SeriesList& series, SeriesList& replaced,
                                    std::string& error);
    /// One series through LoadSeriesToCell; `replaced` becomes the first displaced series, if any.
    virtual bool LoadOneSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series, SeriesPtr& replaced,
                                     std::string& error);
    virtual bool LoadOneSeriesToCellAt(const int& layoutIndex, const SeriesPtr& series, SeriesPtr& replaced,
                                       std::string& error);
    /// One series through LoadSeries.
    virtual bool LoadOneSeries(const SeriesPtr& series, SeriesPtr& replaced, std::string& error);
    /// A 768-byte table or null for grey; false in the base (nothing changes).
    virtual bool SetColorTable(const std::shared_ptr<Cell>& cell, const unsigned char* table, int colorTableId);
    /// Gray in the base.
    virtual int GetColorTableId(const std::shared_ptr<Cell>& cell) const;
    /// Makes the cell of a layout index; `cell` stays empty when this window has none there.
    virtual void CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex) = 0;
    /// Gives the cell a new action of the tool under MouseLeft.
    virtual void InstallTool(const std::shared_ptr<Cell>& cell, int toolId) = 0;

    /// Empty before Init.
    std::shared_ptr<ActionManager> GetActionManager() const;
    /// A copy of the map from layout index to cell.
    std::map<int, std::shared_ptr<Cell>> GetCells() const;
    /// The cell of the index, made by CreateCell on first use (its index field set to the key);
    /// empty, nothing stored, when CreateCell makes none.
    std::shared_ptr<Cell> GetOrCreateCell(const int& layoutIndex);
    /// The model stored under a ModelId; empty when none.
    std::shared_ptr<VornDicomCommon::IModel> GetModel(int modelId) const;
    /// Empty when none was set or it has gone.
    std::shared_ptr<Cell> GetActiveCell() const;
    void ClearCells();

    // Display switches; the frame's commands read and toggle them, then apply them to the cells.
    bool ShowNavigatePanel = false;
    bool ShowViewerScrollBar = false;
    bool ShowImageText = true;
    bool ShowCrossHair = true;
    bool ShowReferenceLine = false;
    bool ShowGraphics = true;
    /// The cell the user last activated; written by the frame.
    std::weak_ptr<Cell> ActiveCell;

protected:
    std::shared_ptr<ActionManager> m_actionManager;
    std::map<int, std::shared_ptr<Cell>> m_cells;
    std::map<int, std::shared_ptr<VornDicomCommon::IModel>> m_models;
};
