#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

class CCellControl;
class QevScrollBar;

/// One place of the viewer grid: the cell window (CCellControl) inside a one-pixel frame, blue
/// while its cell is the active one, with an optional 12-pixel image scroll bar along the right
/// inner edge that pages through the cell's images. Owns both child windows. UI thread only.
class CellPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kScrollBarWidth = 12;
    static const QColor kActiveFrameColor;   ///< RGB(77, 165, 255)
    static const QColor kInactiveFrameColor; ///< black

    explicit CellPanel(QWidget* parent = nullptr);
    ~CellPanel() override;

    CCellControl* GetCellControl() const { return m_cellControl; }
    QevScrollBar* GetScrollBar() const { return m_scrollBar; }

    /// Shows or hides the image scroll bar (shown after construction) and lays the children out.
    void SetScrollBarShown(bool shown);
    bool IsScrollBarShown() const;

    /// The client rectangle less the one-pixel frame, less the scroll bar when it is shown.
    QRect GetCellControlRect() const;
    /// The scroll bar along the right inner edge, also while it is hidden.
    void LayoutScrollBar();
    void LayoutCellControl();

    /// Puts the scroll bar on the cell's image index and count (not while the user drags its
    /// thumb), then lets the viewer panel update its own. Called after every repaint of a frame.
    void SyncScrollBar();

    /// Paints the frame at once (its colour follows the cell window's active flag).
    void RedrawFrame();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnScrollBarChanged();

    QevScrollBar* m_scrollBar;   // Qt child
    CCellControl* m_cellControl; // Qt child
};
