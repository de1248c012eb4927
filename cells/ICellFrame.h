#pragma once

#include <memory>

class CCellControl;
class Cell;
class IWorkFlowControl;
class QWidget;

namespace QevDatapackage
{
class QevDicomPackage;
class QevDicomSeries;
}

/// What the cell windows and panels ask of the frame window that holds them. The main frame
/// implements it (it is a QWidget among their ancestors); tests implement it with a plain widget.
/// UI thread only.
class ICellFrame
{
public:
    virtual ~ICellFrame() = default;

    /// Makes the control the active one (viewer panel, the workflow control's active cell,
    /// navigation pane); nothing when it already is.
    virtual void SetActiveCellControl(CCellControl* control) = 0;
    /// Empty when the frame has none.
    virtual std::shared_ptr<IWorkFlowControl> GetWorkFlowControl() const = 0;
    /// Loads the series into the cell through the workflow control; failures go to the status bar.
    virtual void OpenSeriesInCell(const std::shared_ptr<Cell>& cell,
                                  const std::shared_ptr<QevDatapackage::QevDicomSeries>& series) = 0;
    /// The application's current data package; empty when none.
    virtual std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const = 0;

    /// The nearest ancestor of `widget` (the widget itself excluded) that is a frame; null when none.
    static ICellFrame* Of(const QWidget* widget);
};
