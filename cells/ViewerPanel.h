#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "cells/CommandIds.h"

class CCellControl;
class Cell;
class CellPanel;
class IWorkFlowControl;
class LayoutManager;
class QevScrollBar;

/// The cell grid of one viewer window: one CellPanel per leaf of its LayoutManager, placed at the
/// leaf's rectangle over a grey background that shows in the one-pixel gaps. Keeps the active
/// cell window, maximises one cell over the whole area and restores the grid, pages the active
/// cell from the keyboard and, in cascade windows, pages the whole grid with a scroll bar of its
/// own through the window's ImageDataModel. The frame (ICellFrame, an ancestor) sets layouts,
/// binds cells and asks for the active cell. UI thread only.
class ViewerPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kScrollBarWidth = 12;
    static const QColor kBackgroundColor; ///< RGB(109, 109, 109)

    /// A 2 by 2 grid of panels; the cascade scroll bar is hidden.
    explicit ViewerPanel(QWidget* parent = nullptr);
    ~ViewerPanel() override;

    const std::shared_ptr<LayoutManager>& GetLayout() const { return m_layout; }
    /// In leaf order.
    std::vector<CellPanel*> GetCellPanels() const { return m_cellPanels; }
    QevScrollBar* GetScrollBar() const { return m_scrollBar; }

    /// Shows or hides the cascade scroll bar; it takes the rightmost 12 pixels when shown.
    void SetScrollBarShown(bool shown);
    bool IsScrollBarShown() const { return m_scrollBarShown; }

    /// Forgets the maximised panel and removes every panel (deleted once control returns to the
    /// event loop, so a panel may ask for this from inside its own handlers).
    void DestroyCellPanels();
    /// DestroyCellPanels, then one hidden panel per leaf of the layout. After a layout change the
    /// frame calls this, binds cells to the new panels, then CreateCellPanelWindows.
    void CreateCellPanels();
    /// Places every panel at its leaf rectangle and shows it.
    void CreateCellPanelWindows();
    /// Takes the cells away, then makes the panels of a grid of rows x columns (with 0 rows the
    /// layout stays as it is) or of the XML layout; the frame binds cells to them next.
    void SetGridLayout(int rows, int columns);
    void SetXmlLayout(const std::string& xml);
    /// Panel i gets the control's cell of indexes[i] when there is one index per panel, else of
    /// index i (made on first use), with the scroll bar the control gives that index; the first
    /// cell bound becomes active when no panel is. Then the panels show, the control builds its
    /// observers, the grid's scroll bar follows and the bound cells render. The cells bound, in
    /// panel order; none without control.
    std::vector<std::shared_ptr<Cell>> BindCells(IWorkFlowControl* control, const std::vector<int>& indexes);
    /// Takes every panel's cell away.
    void UnbindCells();
    /// The cells bound to the panels, in panel order.
    std::vector<std::shared_ptr<Cell>> GetCells() const;

    /// The client rectangle, less the scroll bar when it is shown.
    QRect GetCellArea() const;
    void LayoutScrollBar();
    /// Leaf rectangles for the panels; a maximised panel covers the whole cell area instead.
    void LayoutCellPanels();

    /// The cell of the first panel whose cell window is active; empty when none is.
    std::shared_ptr<Cell> GetActiveCell() const;
    /// Makes `control` the one active cell window; the frame calls this (ICellFrame::SetActiveCellControl).
    void SetActiveCellControl(CCellControl* control);
    /// Shows the control's panel over the whole cell area, or restores the grid when it already is.
    void ToggleMaximize(CCellControl* control);
    CellPanel* GetMaximizedPanel() const { return m_maximizedPanel; }

    /// Puts the cascade scroll bar on the image-data model's grid: page = rows, maximum =
    /// count / columns - rows, position = first / columns (in grid rows, never negative).
    /// Nothing without frame, workflow control or model, or while the grid has no columns.
    void SyncScrollBar();
    /// Makes the grid start at row `position`: first index = columns x position, rounded; the
    /// model's observers hear the change. Nothing under the same conditions as SyncScrollBar.
    void ScrollTo(double position);
    /// The paging commands ID_KEY_PAGE_DOWN .. ID_KEY_RIGHT; any other id does nothing.
    void OnPageKey(CommandId command);
    /// Every bound cell repaints (its image delegate hears an update).
    void RefreshCells();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QRect> LeafRects() const;
    void OnScrollBarChanged();

    QevScrollBar* m_scrollBar; // Qt child
    std::vector<CellPanel*> m_cellPanels; // Qt children
    bool m_scrollBarShown = false;
    CellPanel* m_maximizedPanel = nullptr; // one of m_cellPanels
    std::shared_ptr<LayoutManager> m_layout;
};
