#pragma once

#include <QColor>
#include <QRect>
#include <QStatusBar>
#include <QString>

#include <vector>

/// The frame's status bar: grey, its panes sharing the width evenly inside a 5 px margin, except
/// the last one, which (when it has text) sits at the right margin exactly as wide as its text.
/// No size grip. Pane 0 carries the status texts of the whole window. UI thread only.
class CQevMFCStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    static constexpr int kMargin = 5;

    explicit CQevMFCStatusBar(QWidget* parent = nullptr);

    /// Makes `count` empty panes.
    void SetIndicators(int count);
    int GetPaneCount() const { return static_cast<int>(m_panes.size()); }
    /// Each does nothing for an index without pane.
    void SetPaneText(int index, const QString& text);
    QString GetPaneText(int index) const;
    /// What the pane shows: pane 0 shows the status tip of the widget under the mouse
    /// (QStatusBar::showMessage) over its own text while there is one.
    QString GetShownText(int index) const;
    void SetPaneWidth(int index, int width);
    void SetPaneTextColor(int index, const QColor& color);
    void SetPaneBackgroundColor(int index, const QColor& color);

    /// Where pane `index` is painted at the present size; empty for an index without pane.
    QRect GetPaneRect(int index) const;
    /// The pane layout of a bar: `client` is the bar's rectangle, `lastTextWidth` the width of the
    /// last pane's text in the bar's font (0 when it has none).
    static std::vector<QRect> ComputePaneRects(const QRect& client, int paneCount, int lastTextWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Pane
    {
        QString text;
        int width = 0; // kept as given; the even layout decides
        QColor textColor;
        QColor backgroundColor;
    };
    std::vector<QRect> PaneRects() const;

    std::vector<Pane> m_panes;
};
