#pragma once

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "cells/CCellDropTarget.h"
#include "cells/CellMouseEvent.h"
#include "cells/CommandIds.h"
#include "platform/MessageReceiver.h"
#include "platform/WheelAccumulator.h"

class Cell;
class IAction;

/// The window that shows one Cell inside a cell panel: the scene's last frame with the cell's
/// overlays over it, drawn straight into the window where a paint asks; mouse input routed to the
/// cell's graphic selection and to the action of the held buttons; wheel paging through the
/// window's DragMoveModel; the cursor of the action or of the hovered graphic; a dropped series
/// opens in the cell.
///
/// The frame window (ICellFrame, among the ancestors) assigns the cell with BindCell and takes it
/// away with UnbindCell. A bound cell's scene repaints the window through its ImageDelegate, which
/// posts WM_CELL_REDRAW to GetMessageHandle(), one at a time. UI thread only.
class CCellControl : public QWidget
{
    Q_OBJECT

public:
    /// Tool id of paging on the drag bus.
    static constexpr int kToolPage = ToolPage;
    /// The text shown for an image without pixel data.
    static constexpr const char* kUnsupportedText = "Unsupported Image Type";
    /// The text shown instead for an image whose pixels were refused for want of memory.
    static constexpr const char* kMemoryShortText = "Not Enough Memory";
    /// The font of the line below it that says why the image has none.
    static QFont ReasonFont();

    explicit CCellControl(QWidget* parent = nullptr);
    ~CCellControl() override;

    /// A copy of the cell shown; empty when none.
    std::shared_ptr<Cell> GetCell() const { return m_cell; }
    /// Writes the cell member only (the frame's half of binding).
    void SetCell(const std::shared_ptr<Cell>& cell);
    /// Shows `cell` and makes a new ImageDelegate for this window the only observer of its scene.
    void BindCell(const std::shared_ptr<Cell>& cell);
    /// Detaches the cell's delegate (its scene stops rendering) and shows no cell.
    void UnbindCell();
    /// Where the image delegate posts WM_CELL_REDRAW; valid as long as the window.
    ReceiverHandle GetMessageHandle() const { return m_receiver.Handle(); }

    /// Asks the window's paging tool to show image `index` of the cell: a DragWheel step of
    /// index - current on the DragMoveModel, announced with kToolPage. The observer clamps and
    /// renders; nothing without cell, frame, workflow control or drag model.
    void ScrollToImage(int index);

    /// Marks the control as showing the frame's active cell or not; false when unchanged. Turning
    /// it off deselects every graphic of the cell (and repaints when one was selected).
    bool SetActive(bool active);
    /// Sets the flag only; the viewer panel does this when the control becomes the active one.
    void SetActiveFlag(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }

    /// Asks for a paint: however often it is asked, the window paints once on the event loop's
    /// next turn (a frame of a drag shows one turn after it was drawn).
    void Redraw();

    /// MouseButtonKey of the held buttons: left+right 4, right 2, left 1, middle 3, else 0.
    int GetButtonKey() const;
    /// Key of the action that got the last button down; 0 when none runs.
    int GetCurrentKey() const { return m_currentKey; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnMessage(unsigned int message);
    void OnCellRedraw();

    void OnButtonDown(const QPoint& point);
    void OnButtonUp(const QPoint& point);
    void OnLButtonDblClk(const QPoint& point);
    void OnButtonDoubleClick(const QPoint& point);
    void OnMouseWheel(int delta, const QPoint& point);
    void UpdateCursor();

    std::shared_ptr<IAction> GetCurrentAction() const;
    CellMouseEvent MakeMouseEvent(const QPoint& point) const;

    // Each forwards one call to an action of the cell and returns its IsChanged afterwards; false
    // when the cell or the action is missing.
    bool CurrentDown(const QPoint& point);
    bool CurrentMove(const QPoint& point);
    bool CurrentUp(const QPoint& point);
    bool CurrentDoubleClick(const QPoint& point);
    bool CurrentLeave();
    bool ResetCurrentAction(); // only an active action is reset
    bool LeftMove(const QPoint& point);
    bool LeftLeave();
    bool ResetLeftAction(); // always reset
    bool HoverMove(const QPoint& point);
    bool HoverLeave();

    std::shared_ptr<Cell> m_cell;
    int m_currentKey = 0;
    bool m_leftHeld = false;
    bool m_rightHeld = false;
    bool m_middleHeld = false;
    bool m_active = false;
    CCellDropTarget m_dropTarget{this};
    WheelAccumulator m_wheel;
    // Last: destroyed first, so no redraw message reaches a half-destroyed window.
    MessageReceiver m_receiver;
};
