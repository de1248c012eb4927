#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class Cell;
class NavigateContentPanel;
class QevScrollBar;

namespace QevDatapackage
{
class QevDicomSeries;
}

/// The column at the left of a viewer window that lists what has been loaded as tiles (the
/// content) with a 12 px scroll bar at its right edge. The wheel scrolls 120 px per notch; the
/// wheel events of one turn of the event loop are merged into one scroll and one paint (a
/// touchpad sends hundreds in a burst). The content and the scroll bar exist from construction,
/// so no insertion is lost while the pane is still hidden. UI thread only.
class NavigatePanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kScrollBarWidth = 12;

    explicit NavigatePanel(QWidget* parent = nullptr);
    ~NavigatePanel() override;

    NavigateContentPanel* GetContent() const { return m_pContent; }
    QevScrollBar* GetScrollBar() const { return m_pScrollBar; }

    /// Removes every tile and scrolls back to the top.
    void Clear();
    /// Marks the series (the first as the primary one) and scrolls the first one's tile into view.
    /// Nothing for an empty list.
    void SelectSeries(const std::vector<std::shared_ptr<QevDatapackage::QevDicomSeries>>& list);
    /// Marks the series the cell shows, and its fusion series; nothing without a series.
    void SelectSeriesOf(const Cell& cell);
    /// Lists the series of the series' study and marks the series; nothing is listed for a series
    /// without study, nothing marked without a series.
    void ShowStudyOf(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series);
    /// Makes the content tall enough for every tile (at least as tall as the pane) and sets the
    /// scroll range.
    void UpdateLayout();
    /// Scrolls the content to the scroll bar's position; false for another scroll bar.
    bool OnScrollBarChanged(QevScrollBar* source);
    /// Scrolls by a wheel delta (120 per notch, positive away from the user scrolls up), clamped
    /// to the range, at once (after the wheel events not applied yet); false when the position
    /// stays.
    bool OnMouseWheel(int delta);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void ScrollContentTo(double position);
    /// Where a wheel delta takes the pane from the position the wheel events so far lead to.
    double WheelTarget(int delta) const;
    /// Scrolls to `position` (in the range) and asks the scroll bar for a paint.
    void MoveTo(double position);
    void ApplyWheel();

    NavigateContentPanel* m_pContent; // Qt child
    QevScrollBar* m_pScrollBar;       // Qt child
    std::optional<double> m_wheelTarget; // where the wheel events not applied yet lead
};
