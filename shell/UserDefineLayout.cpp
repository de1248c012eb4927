/*
 * Lets the user choose a cell layout by pointing into a grid of squares. Mouse moves and presses
 * both go through Track, which turns the point into the row and column counts that paintEvent
 * draws and a click hands to the setter. The counts outlive hiding, so the picker reopens with the
 * last selection until the mouse moves over it.
 */
#include "shell/UserDefineLayout.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
const QColor kIdle(180, 180, 180);
const QColor kSelected(150, 150, 150); // also the texts

// Rounds up, so the gap before a square counts with that square: 0 gives 0, 1 to 35 give 1, 36
// gives 2. The limit catches the margin past the last square, where 354 would give 11.
int Count(int coordinate, int limit)
{
    return std::min(static_cast<int>(std::ceil(static_cast<double>(coordinate) / CUserDefineLayout::kPitch)), limit);
}
} // namespace

CUserDefineLayout::CUserDefineLayout(QWidget* owner, LayoutSetter setLayout)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), m_setLayout(std::move(setLayout))
{
    // Qt does not clear the background first, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click outside only closes the picker: it must not reach the button that opens it again.
    setAttribute(Qt::WA_NoMouseReplay);
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    resize(kWidth, kHeight);
    hide();
}

void CUserDefineLayout::Toggle(const QRect& place)
{
    if (isVisible())
    {
        hide();
        return;
    }
    setGeometry(place);
    show();
    raise();
}

bool CUserDefineLayout::Track(const QPoint& point)
{
    if (!rect().contains(point))
        return false;
    const int columns = Count(point.x(), kMaxColumns);
    const int rows = Count(point.y(), kMaxRows);
    if (rows == m_nRows && columns == m_nColumns)
        return false;
    m_nRows = rows;
    m_nColumns = columns;
    return true;
}

void CUserDefineLayout::mouseMoveEvent(QMouseEvent* event)
{
    if (Track(event->position().toPoint()))
        update();
    event->accept();
}

void CUserDefineLayout::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint point = event->position().toPoint();
    // The press may come without a move before it: it counts where it lands.
    Track(point);
    // Hidden first, so the popup is gone before the setter changes the layout. Track ignores a
    // point outside and keeps the old counts, hence the second check of the rectangle.
    hide();
    if (rect().contains(point) && m_nRows > 0 && m_nColumns > 0 && m_setLayout)
        m_setLayout(m_nRows, m_nColumns);
}

void CUserDefineLayout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black); // shows in the gaps
    for (int i = 0; i < kMaxColumns; ++i)
    {
        for (int j = 0; j < kMaxRows; ++j)
        {
            const bool selected = i < m_nColumns && j < m_nRows;
            painter.fillRect(5 + kPitch * i, 5 + kPitch * j, kSquare, kSquare, selected ? kSelected : kIdle);
        }
    }

    QFont font;
    font.setFamilies({"Arial", "Liberation Sans", "Nimbus Sans", "DejaVu Sans"});
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int w = width();
    const int h = height();
    const auto drawCentred = [&](const QString& text, int centreX) {
        const int cy = metrics.height();
        const int cx = metrics.horizontalAdvance(text);
        // The text ends about 5 pixels above the bottom edge: with a height of 385 and a line of
        // 16, the centre is at 372, below the last squares, which end at 349.
        const int centreY = static_cast<int>((h - 5) - cy * 0.5);
        const QRect box(centreX - cx / 2 - 1, centreY - cy / 2 - 1, cx + 2, cy + 2);
        // A black copy one pixel down and right serves as the shadow, so it is drawn before the
        // text.
        painter.setPen(Qt::black);
        painter.drawText(box.translated(1, 1), Qt::AlignCenter, text);
        painter.setPen(kSelected);
        painter.drawText(box, Qt::AlignCenter, text);
    };
    drawCentred(QStringLiteral("Rows: %1").arg(m_nRows), static_cast<int>(w * 0.25));
    drawCentred(QStringLiteral("Columns: %1").arg(m_nColumns), static_cast<int>(w * 0.75));
}
