#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workflow/WorkFlowControlBase.h"

namespace QevDatapackage
{
class QevDicomSeries;
}

class DragMoveObserver;

/// The workflow control of the main 2D window: every place of its grid holds a TDCell that shows
/// one series image by image; the tools act through the window's DragMoveModel and the 2D
/// observers, and the cells follow each other by the SynchronizeModel's switches (slice, zoom and
/// pan on; windowing and orientation off). Reference lines are shown. Must be owned by a
/// std::shared_ptr before Init. UI thread only.
class WorkFlow2DControl : public WorkFlowControlBase
{
public:
    /// LoadSeriesToCell's error texts.
    static constexpr const char* kNoSeriesText = "No series to show.";
    static constexpr const char* kNoPixelDataText = "The series has no image with pixel data.";

    WorkFlow2DControl();
    ~WorkFlow2DControl() override;

    /// The base Init, then the 2D window's synchronisation switches.
    void Init() override;
    /// Every cell panel shows its image scroll bar.
    bool HasCellScrollBar(const int& layoutIndex) const override;
    /// Drops the cells no cell window shows, then attaches the 2D observers to the drag model in
    /// this order: page, zoom, pan, rotate, windowing, fit, reset.
    void BuildObservers() override;
    void FillToolBarContent(ToolBarContent& content) override;
    /// Shows the first series of the list in a TDCell; the series shown before goes to
    /// `replaced`. False for any other cell (no text), for an empty list or an empty first series
    /// (kNoSeriesText), and for a series that has finished loading without any file holding pixel
    /// data (kNoPixelDataText); the cell is then left as it was. Pixel data that cannot be shown
    /// (cut short, not decodable) is shown as its reason in the cell.
    bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                          std::string& error) override;
    /// A 2D window has no window-wide load: false.
    bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) override;
    /// A TDCell takes the table (null: the image's own grey) and remembers the id; false for any
    /// other cell.
    bool SetColorTable(const std::shared_ptr<Cell>& cell, const unsigned char* table, int colorTableId) override;
    /// The id the TDCell remembers (ID_DEFAULT_COLOR until a table is chosen or after a new
    /// series); ID_DEFAULT_COLOR for any other cell.
    int GetColorTableId(const std::shared_ptr<Cell>& cell) const override;
    /// A TDCell with the left-button action of the current tool, zoom on the right button, window
    /// on the middle one, pan on both left and right, the pixel readout on hover, and its overlays.
    void CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex) override;
    /// Ends the left-button action the cell had (a shape under construction is finished when it
    /// is valid, else removed; a drag ends as if released) before the new tool takes its place.
    void InstallTool(const std::shared_ptr<Cell>& cell, int toolId) override;

protected:
    /// Pixel data, shown or with the reason it cannot be, or, while the series is still loading,
    /// the hope of some.
    static bool CanBeShown(const QevDatapackage::QevDicomSeries& series);
    /// The observers a 2D grid attaches to its drag model, in this order: the page observer given,
    /// then zoom, pan, rotate, windowing, fit and reset.
    static std::vector<std::shared_ptr<DragMoveObserver>> DragObservers(std::shared_ptr<DragMoveObserver> pageObserver);
    /// Adds the cell's overlays in drawing and hit-testing order.
    virtual void AddOverlays(const std::shared_ptr<Cell>& cell);
    /// The mouse-button bindings of a new cell.
    void InstallActions(const std::shared_ptr<Cell>& cell);
};
