#pragma once

#include <memory>
#include <string>

#include "workflow/WorkFlow2DControl.h"

class SeriesDataModel;

/// The workflow control of a "Cascade Window": one series paged across a grid of TDCells, cell k
/// showing image first + k. Every cell shares the window's SeriesDataModel (model 3): the
/// series, the first visible image, the grid, and one window, colour table, zoom, pan and
/// orientation. The drag observers write a change into that model and its SeriesDataObserver
/// applies it to every cell. Cells, button bindings and overlays are those of the 2D window; the
/// cells have no scroll bars of their own (the grid has one). Must be owned by a std::shared_ptr
/// before Init. UI thread only.
class WorkFlowCascadeControl : public WorkFlow2DControl
{
public:
    /// The grid's scroll bar and reference lines shown.
    WorkFlowCascadeControl();
    ~WorkFlowCascadeControl() override;

    /// The 2D Init, then the SeriesDataModel as model 3 and every synchronisation switch on.
    void Init() override;
    /// The grid pages with one scroll bar; no cell has its own.
    bool HasCellScrollBar(const int& layoutIndex) const override;
    /// Attaches to the drag model, in this order, the cascade page, zoom, pan, rotate, windowing,
    /// fit and reset observers (writing into the SeriesDataModel), then a SeriesDataObserver over
    /// the shown cells to the SeriesDataModel, which hands every cell the model's state without
    /// rendering. Cells no cell window shows stay in the map, so a larger grid reuses them.
    void BuildObservers() override;
    void FillToolBarContent(ToolBarContent& content) override;
    /// LoadSeries: the cell does not matter, the whole window shows one series.
    bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                          std::string& error) override;
    /// The first series of the list becomes the window's series (its default window, zoom 1, no
    /// pan, upright); the one shown before goes to `replaced`. The first visible image is kept in
    /// the new series' range and every cell takes the new series at once. False for an empty
    /// list or without model; false with kNoSeriesText for an empty first series and with
    /// kNoPixelDataText for one that has finished loading without any file holding pixel data;
    /// the window is then left as it was. Pixel data that cannot be shown shows its reason.
    bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) override;
    /// The table (null: grey) and id for the whole window, whichever cell asked; false without
    /// model.
    bool SetColorTable(const std::shared_ptr<Cell>& cell, const unsigned char* table, int colorTableId) override;
    /// The window's colour-table id for every cell; -1 until one was chosen.
    int GetColorTableId(const std::shared_ptr<Cell>& cell) const override;

    /// Model 3 as its class; empty before Init.
    std::shared_ptr<SeriesDataModel> GetSeriesDataModel() const;
};
