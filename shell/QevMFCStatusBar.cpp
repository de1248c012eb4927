/*
 * Paints a row of text panes off screen and copies the result to the widget. The setters change
 * the pane records, while the layout is worked out afresh from the present size, font and last
 * text at each paint or query, so no stored geometry can go stale. SetIndicators has to come
 * first, since the setters ignore an index that has no pane yet.
 */
#include "shell/QevMFCStatusBar.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "shell/SkinColors.h"

CQevMFCStatusBar::CQevMFCStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    setFixedHeight(fontMetrics().height() + 10);
}

void CQevMFCStatusBar::SetIndicators(int count)
{
    // Replaces the old panes with their texts and colours; a negative count gives none.
    m_panes.assign(static_cast<size_t>(count > 0 ? count : 0),
                   Pane{QString(), 0, SkinColors::StatusText, SkinColors::StatusBarBackground});
    update();
}

void CQevMFCStatusBar::SetPaneText(int index, const QString& text)
{
    if (index < 0 || index >= GetPaneCount())
        return;
    if (m_panes[static_cast<size_t>(index)].text == text)
        return;
    m_panes[static_cast<size_t>(index)].text = text;
    // On the next turn of the event loop, which the loading reports leave within a stretch: a
    // paint now would also flush every cell waiting for its merged paint.
    update();
}

QString CQevMFCStatusBar::GetPaneText(int index) const
{
    return index >= 0 && index < GetPaneCount() ? m_panes[static_cast<size_t>(index)].text : QString();
}

QString CQevMFCStatusBar::GetShownText(int index) const
{
    if (index == 0 && !currentMessage().isEmpty())
        return currentMessage();
    return GetPaneText(index);
}

void CQevMFCStatusBar::SetPaneWidth(int index, int width)
{
    if (index >= 0 && index < GetPaneCount())
        m_panes[static_cast<size_t>(index)].width = width;
}

void CQevMFCStatusBar::SetPaneTextColor(int index, const QColor& color)
{
    if (index >= 0 && index < GetPaneCount())
        m_panes[static_cast<size_t>(index)].textColor = color;
}

void CQevMFCStatusBar::SetPaneBackgroundColor(int index, const QColor& color)
{
    if (index >= 0 && index < GetPaneCount())
        m_panes[static_cast<size_t>(index)].backgroundColor = color;
}

// A client 1010 wide at x 0 with 4 panes gives (1010 - 10) / 4 = 250 each, starting at 5, 255, 505
// and 755. A last text 100 wide moves the last pane to 905, ending at the margin at 1005. The
// division rounds down, so a few pixels may stay unused on the right.
std::vector<QRect> CQevMFCStatusBar::ComputePaneRects(const QRect& client, int paneCount, int lastTextWidth)
{
    std::vector<QRect> rects;
    if (paneCount <= 0)
        return rects;
    const int innerLeft = client.left() + kMargin;
    const int innerRight = client.left() + client.width() - kMargin; // exclusive right edge
    const int paneWidth = (client.width() - 2 * kMargin) / paneCount;
    for (int i = 0; i < paneCount; ++i)
        rects.emplace_back(innerLeft + i * paneWidth, client.top(), paneWidth, client.height());
    if (lastTextWidth > 0)
        rects.back() = QRect(innerRight - lastTextWidth, client.top(), lastTextWidth, client.height());
    return rects;
}

std::vector<QRect> CQevMFCStatusBar::PaneRects() const
{
    // Without panes the index is -1, for which GetShownText gives an empty text.
    const QString lastText = GetShownText(GetPaneCount() - 1);
    const int lastTextWidth = lastText.isEmpty() ? 0 : fontMetrics().horizontalAdvance(lastText);
    return ComputePaneRects(rect(), GetPaneCount(), lastTextWidth);
}

QRect CQevMFCStatusBar::GetPaneRect(int index) const
{
    const std::vector<QRect> rects = PaneRects();
    return index >= 0 && index < static_cast<int>(rects.size()) ? rects[static_cast<size_t>(index)] : QRect();
}

void CQevMFCStatusBar::paintEvent(QPaintEvent*)
{
    QImage canvas(size(), QImage::Format_RGB32);
    canvas.fill(SkinColors::StatusBarBackground);
    {
        // The inner block ends this painter before the canvas is drawn onto the widget.
        QPainter painter(&canvas);
        painter.setFont(font());
        const std::vector<QRect> rects = PaneRects();
        for (size_t i = 0; i < rects.size(); ++i)
        {
            const Pane& pane = m_panes[i];
            painter.fillRect(rects[i], pane.backgroundColor);
            painter.setPen(pane.textColor);
            const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
            const QString text = GetShownText(static_cast<int>(i));
            if (i + 1 == rects.size())
                painter.drawText(rects[i], flags, text); // exactly as wide as its text
            else
            {
                // Two pixels of padding on each side keep neighbouring texts apart; the text is
                // shortened to what remains.
                const QRect textRect = rects[i].adjusted(2, 0, -2, 0);
                painter.drawText(textRect, flags,
                                 painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
            }
        }
    }
    QPainter(this).drawImage(0, 0, canvas);
}
