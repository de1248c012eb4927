#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Cell;
class IWorkFlowControl;
class WindowKind;

namespace QevDatapackage
{
class IDataNotifier;
class QevDicomSeries;
}

/// A viewer window as the series-loading scheduler sees it: its kind, its controller and cells,
/// status pane 0 and, for the main window, the navigation pane. The frames implement it; the
/// scheduler's tests use fakes. UI thread only.
class ILoadingWindow
{
public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

    virtual ~ILoadingWindow() = default;

    virtual const WindowKind& GetWindowKind() const = 0;
    /// Empty when the window has none.
    virtual std::shared_ptr<IWorkFlowControl> GetWorkFlowControl() const = 0;
    /// The cell of the active cell window; empty when none.
    virtual std::shared_ptr<Cell> GetActiveCell() const = 0;
    /// The cells bound to the grid, in panel order.
    virtual std::vector<std::shared_ptr<Cell>> GetCells() const = 0;
    /// After series went into cells: the reference lines of every cell follow the active cell.
    virtual void RefreshReferenceLines() = 0;
    /// Replaces the text of status pane 0.
    virtual void ShowStatus(const std::string& text) = 0;
    /// Replaces it with the progress of reading `series`, named by its `description`: while patient
    /// data is hidden the description shows masked by the series' patient (the viewer's own words
    /// and the figure never), and it follows the switch at once.
    virtual void ShowSeriesStatus(const std::string& description, std::uint64_t percent, const SeriesPtr& series) = 0;

    /// Shows the navigation pane if the controller keeps it hidden (the first series arrived).
    virtual void ShowNavigatePanel() = 0;
    /// Marks the series in the navigation pane.
    virtual void SelectSeries(const std::vector<SeriesPtr>& series) = 0;
    /// Keeps the navigation pane in step while images are added to the data tree.
    virtual std::shared_ptr<QevDatapackage::IDataNotifier> CreateDataNotifier() = 0;
};
