#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

/// A vertical scroll bar with a floating-point range and position and a rounded thumb. A click on
/// the track pages by one page towards the click, a thumb drag moves in proportion; either emits
/// ScrollBarChanged when the position moved. Programmatic changes through the setters never emit
/// and never repaint (owners call Redraw); while the user drags the thumb the setters are ignored,
/// so a layout pass cannot move the thumb under the hand. UI thread only.
class QevScrollBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kEpsilon = 1e-15;
    /// The thumb is never shorter than this.
    static constexpr int kMinimumThumb = 20;

    explicit QevScrollBar(QWidget* parent = nullptr);

    // Each setter stores its value, a value below 1e-15 (negatives too) as 0, unless the thumb is
    // being dragged.
    void SetPage(double page);
    void SetPageSize(double page) { SetPage(page); }
    void SetMaximum(double maximum);
    void SetPosition(double position);
    /// The track colour; black unless the owner sets another.
    void SetBackgroundColor(const QColor& color);

    double GetPage() const { return m_page; }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    double GetPosition() const { return m_position; }
    bool IsDragging() const { return m_dragging; }
    bool IsHovered() const { return m_hover; }
    /// Where the last paint put the thumb; empty when it drew none.
    QRect GetThumbRect() const { return m_thumb; }

    /// Repaints at once (not through the event loop).
    void Redraw();

signals:
    /// The user moved the position by more than 1e-15. Connect it queued, as a posted message: the
    /// receiver reads the position that holds when it handles the signal.
    void ScrollBarChanged(QevScrollBar* source);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    /// The thumb for the current state and size; empty when there is nothing to scroll.
    QRect ComputeThumb() const;
    void MoveTo(double position);

    double m_page = 0.0;
    double m_minimum = 0.0; // nothing sets it
    double m_maximum = 0.0;
    double m_position = 0.0;
    bool m_hover = false;
    bool m_dragging = false;
    QRect m_thumb;
    QPoint m_lastPoint;
    QColor m_background = Qt::black;
};
