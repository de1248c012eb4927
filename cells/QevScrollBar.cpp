/*
 * Draws a vertical scroll bar and turns mouse input into position changes. paintEvent computes the
 * thumb and stores it in m_thumb, and the mouse handlers test against that stored rectangle, so
 * they act on what was last drawn. Paging and dragging both end in MoveTo, which repaints and then
 * emits. While m_dragging is set, the page, maximum and position setters do nothing.
 */
#include "cells/QevScrollBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
double Stored(double value)
{
    return value < QevScrollBar::kEpsilon ? 0.0 : value;
}

const QColor kThumbIdle(121, 121, 121);
const QColor kThumbActive(150, 150, 150);
} // namespace

QevScrollBar::QevScrollBar(QWidget* parent) : QWidget(parent)
{
    setObjectName("QevScrollBar");
    // Qt then skips erasing the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // hover over the thumb
    setCursor(Qt::ArrowCursor);
}

void QevScrollBar::SetPage(double page)
{
    if (!m_dragging)
        m_page = Stored(page);
}

void QevScrollBar::SetMaximum(double maximum)
{
    if (!m_dragging)
        m_maximum = Stored(maximum);
}

void QevScrollBar::SetPosition(double position)
{
    if (!m_dragging)
        m_position = Stored(position);
}

void QevScrollBar::SetBackgroundColor(const QColor& color)
{
    m_background = color;
}

void QevScrollBar::Redraw()
{
    repaint();
}

QRect QevScrollBar::ComputeThumb() const
{
    const double range = m_maximum - m_minimum;
    const int w = width();
    const int h = height();
    if (!(range > kEpsilon) || !(m_page > kEpsilon) || w <= 0 || h <= 0)
        return QRect();
    // With page 50, range 150 and height 400 the thumb is 50 / 200 * 400 = 100 high, and position
    // 75 puts its top at 75 / 150 * 300 = 150.
    const double thumb = std::max(m_page / (m_page + range) * h, static_cast<double>(kMinimumThumb));
    const int top = static_cast<int>((m_position - m_minimum) / range * (h - thumb));
    const int bottom = static_cast<int>(top + thumb);
    // Right and bottom one past the last pixel: columns 1 .. w - 2.
    return QRect(QPoint(1, top), QPoint(w - 2, bottom - 1));
}

void QevScrollBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    m_thumb = ComputeThumb();
    if (m_thumb.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dragging || m_hover ? kThumbActive : kThumbIdle);
    painter.drawRoundedRect(QRectF(m_thumb.left(), m_thumb.top(), m_thumb.width(), m_thumb.height()), 5.0, 5.0);
}

void QevScrollBar::MoveTo(double position)
{
    // Written directly, since SetPosition ignores calls during a drag. The repaint comes before
    // the signal, so that a receiver finds the thumb of a visible bar up to date.
    m_position = position;
    Redraw();
    emit ScrollBarChanged(this);
}

void QevScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    if (!m_thumb.isEmpty() && m_thumb.contains(point))
    {
        // Qt keeps delivering moves to this widget while the button is held (implicit grab).
        m_dragging = true;
        m_lastPoint = point;
        return;
    }
    double position = point.y() < m_thumb.top() ? m_position - m_page : m_position + m_page;
    // Paging further at an end clamps back to the old position, so nothing is emitted.
    position = std::clamp(position, m_minimum, std::max(m_minimum, m_maximum));
    if (std::fabs(position - m_position) > kEpsilon)
        MoveTo(position);
}

void QevScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const bool hover = !m_thumb.isEmpty() && m_thumb.contains(point);
    const bool hoverChanged = hover != m_hover;
    m_hover = hover;
    if (m_dragging)
    {
        const int span = height() - m_thumb.height();
        if (span <= 0) // a bar shorter than its thumb cannot move it
            return;
        // The inverse of ComputeThumb: with a thumb of 100 in a bar of 400, a move by 30 of the
        // 300 free pixels shifts a range of 150 by 15.
        double position = m_position + static_cast<double>(point.y() - m_lastPoint.y()) / span * (m_maximum - m_minimum);
        position = std::clamp(position, m_minimum, std::max(m_minimum, m_maximum));
        // The reference point stays put while the drag runs against an end.
        if (std::fabs(position - m_position) > kEpsilon)
        {
            m_lastPoint = point;
            MoveTo(position);
        }
        return;
    }
    if (hoverChanged)
        Redraw();
}

void QevScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    // From here on the setters work again. Hover is tested anew because the drag may have ended
    // off the thumb.
    m_dragging = false;
    m_hover = !m_thumb.isEmpty() && m_thumb.contains(event->position().toPoint());
    Redraw();
}

// The override has to stay, as QWidget's default handler calls mousePressEvent.
void QevScrollBar::mouseDoubleClickEvent(QMouseEvent*)
{
    // The second press of a double click does not page again.
}

void QevScrollBar::leaveEvent(QEvent*)
{
    m_hover = false;
    // During a drag the thumb has the active colour whatever m_hover says.
    if (!m_dragging)
        Redraw();
}
