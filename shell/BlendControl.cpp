/*
 * Implements the blend slider popup: mouse input changes one ratio, and the thumb, the texts and
 * the tooltip are derived from it. Clicks and drags go through Apply, which clamps the ratio,
 * ignores tiny changes and calls the setter; Refresh then updates the tooltip and asks for a
 * repaint. Toggle and SetRatio bring a value in from outside and do not call the setter, so
 * nothing is echoed back. Painting and hit testing share GetThumbRect, so the thumb is caught
 * where it is drawn.
 */
#include "shell/BlendControl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "workflow/WorkFlow3DControl.h"

#include <algorithm>
#include <cmath>

namespace
{
const QColor kBackground(64, 64, 64);
const QColor kTrackFill(150, 150, 150);
const QColor kTrackOutline(112, 112, 112);
const QColor kThumbIdle(170, 170, 170);
const QColor kHighlight(255, 255, 255);
const QColor kArrowIdle(150, 150, 150);

int Percent(double ratio)
{
    return static_cast<int>(ratio * 100.0);
}

// A change that rounds to less than one percent is neither applied nor shown.
bool IsVisibleChange(double from, double to)
{
    // Rounding sets the real limit near half a percent: a change of 0.004 gives 0 and is dropped,
    // one of 0.006 gives 1 and counts. It also lets a 0.01 step through when floating point makes
    // it slightly smaller.
    return std::round(std::fabs(to - from) * 100.0) >= 1.0;
}
} // namespace

CBlendControl::CBlendControl(QWidget* owner, RatioSetter setRatio)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), m_setRatio(std::move(setRatio))
{
    // paintEvent fills the whole widget first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keeps the press that closes the popup from being replayed to the widget beneath, which could
    // be the button that toggles it.
    setAttribute(Qt::WA_NoMouseReplay);
    // Without tracking, move events would arrive only while a button is held, and the hover
    // highlights would not work.
    setMouseTracking(true);
    resize(kWidth, kHeight);
    hide();
}

void CBlendControl::Toggle(const QRect& place, double ratio)
{
    if (isVisible())
    {
        hide();
        return;
    }
    if (!WorkFlow3DControl::SameBlendRatio(ratio, m_ratio))
        SetRatio(ratio);
    Refresh();
    setGeometry(place);
    show();
    raise();
}

void CBlendControl::SetRatio(double ratio)
{
    m_ratio = std::clamp(ratio, 0.0, 1.0);
}

void CBlendControl::Refresh()
{
    setToolTip(QString::number(Percent(m_ratio)));
    update();
}

QString CBlendControl::GetLeftText() const
{
    return QStringLiteral("%1%").arg(100 - Percent(m_ratio));
}

QString CBlendControl::GetRightText() const
{
    return QStringLiteral("%1%").arg(Percent(m_ratio));
}

QRect CBlendControl::GetThumbRect() const
{
    const int w = width(), h = height();
    const int half = kThumbSize / 2;
    // The thumb's centre travels the track less one thumb width. At width 240 the travel is 240 -
    // 90 - 8 = 142, so ratio 0 gives x = 49, 0.5 gives 120 and 1 gives 191.
    int x = static_cast<int>((w - 2 * kHorizontalMargin - kThumbSize) * m_ratio + kHorizontalMargin + half);
    // The inner max keeps the upper bound from falling below the lower one in a very narrow
    // widget, which std::clamp does not allow.
    x = std::clamp(x, kHorizontalMargin + half, std::max(kHorizontalMargin + half, w - kHorizontalMargin - half));
    return QRect(QPoint(x - half, 8), QPoint(x + half, h - 8));
}

QRect CBlendControl::GetLeftArrowRect() const
{
    return QRect(QPoint(35, 10), QPoint(42, height() - 10));
}

QRect CBlendControl::GetRightArrowRect() const
{
    return QRect(QPoint(width() - 42, 10), QPoint(width() - 35, height() - 10));
}

bool CBlendControl::Apply(double ratio)
{
    // Clamping comes before the comparison, so a step past an end becomes no change and returns
    // false: at ratio 1, adding 0.01 never reaches the setter.
    ratio = std::clamp(ratio, 0.0, 1.0);
    if (!IsVisibleChange(m_ratio, ratio))
        return false;
    m_ratio = ratio;
    if (m_setRatio)
        m_setRatio(m_ratio);
    return true;
}

void CBlendControl::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
    {
        // A popup also receives presses made outside it, so the position can lie beyond the
        // widget. Inside, buttons other than the left one do nothing.
        if (!rect().contains(event->position().toPoint()))
            hide();
        return;
    }
    const QPoint point = event->position().toPoint();
    const QRect zone = rect().adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin, -kVerticalMargin);
    // A press on the popup's own margins, such as on a percentage text, closes it too.
    if (!zone.contains(point) && !GetLeftArrowRect().contains(point) && !GetRightArrowRect().contains(point))
    {
        hide();
        return;
    }
    if (GetThumbRect().contains(point))
    {
        m_dragging = true;
        m_lastX = point.x();
        return;
    }
    // The left arrow lies left of the thumb's range and the right arrow right of it, so this one
    // comparison serves the arrows and the track alike.
    const double step = point.x() > GetThumbRect().left() ? 0.01 : -0.01;
    if (Apply(m_ratio + step))
        Refresh();
}

void CBlendControl::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint point = event->position().toPoint();
    bool hoverChanged = false;
    const auto track = [&](bool& flag, const QRect& box) {
        const bool now = !box.isEmpty() && box.contains(point);
        // Accumulates over the three calls, so an unchanged box does not cancel a change found
        // before it.
        hoverChanged = hoverChanged || now != flag;
        flag = now;
    };
    track(m_thumbHover, GetThumbRect());
    track(m_leftArrowHover, GetLeftArrowRect());
    track(m_rightArrowHover, GetRightArrowRect());
    if (m_dragging)
    {
        const int free = width() - 2 * kHorizontalMargin - kThumbSize;
        // Smaller moves keep the last point, so they add up.
        if (free > 0 && Apply(m_ratio + static_cast<double>(point.x() - m_lastX) / free))
        {
            m_lastX = point.x();
            Refresh();
        }
        return;
    }
    if (hoverChanged)
        Refresh();
}

void CBlendControl::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_dragging)
        return;
    m_dragging = false;
    m_thumbHover = GetThumbRect().contains(event->position().toPoint());
    Refresh();
}

void CBlendControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width(), h = height();
    painter.fillRect(rect(), kBackground);
    if (w - 2 * kHorizontalMargin <= 0 || h <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QRectF bar(QPointF(kHorizontalMargin, kVerticalMargin), QPointF(w - kHorizontalMargin, h - kVerticalMargin));
    painter.setPen(QPen(kTrackOutline, 1));
    painter.setBrush(kTrackFill);
    painter.drawRoundedRect(bar, 2.0, bar.height() / 2.0);

    const QRect thumb = GetThumbRect();
    const int x = thumb.center().x();
    // Where the thumb's straight sides end and its tip begins: at height 30 this is 8 + 10 = 18,
    // with the tip at 22.
    const int m = 8 + static_cast<int>((h - 16) * 0.75);
    // The pointer may leave the thumb during a drag, so dragging alone keeps it lit.
    const QColor thumbColor = m_thumbHover || m_dragging ? kHighlight : kThumbIdle;
    painter.setPen(QPen(thumbColor, 1));
    painter.setBrush(thumbColor);
    painter.drawPolygon(
        QPolygon({QPoint(x - 4, 8), QPoint(x + 4, 8), QPoint(x + 4, m), QPoint(x, h - 8), QPoint(x - 4, m)}));

    const int c = h / 2;
    const QColor left = m_leftArrowHover ? kHighlight : kArrowIdle;
    painter.setPen(QPen(left, 1));
    painter.setBrush(left);
    painter.drawPolygon(QPolygon({QPoint(35, c), QPoint(42, 10), QPoint(42, h - 10)}));
    const QColor right = m_rightArrowHover ? kHighlight : kArrowIdle;
    painter.setPen(QPen(right, 1));
    painter.setBrush(right);
    painter.drawPolygon(QPolygon({QPoint(w - 35, c), QPoint(w - 42, 10), QPoint(w - 42, h - 10)}));

    QFont font;
    font.setFamilies({"Arial", "Liberation Sans", "Nimbus Sans", "DejaVu Sans"});
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(kHighlight);
    const QFontMetrics metrics(font);
    const auto drawCentred = [&](const QString& text, int centreX) {
        const int cx = metrics.horizontalAdvance(text), cy = metrics.height();
        const QRect box(centreX - cx / 2 - 1, static_cast<int>(h * 0.5) - cy / 2 - 1, cx + 2, cy + 2);
        painter.drawText(box, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, box.width()));
    };
    // Each text is centred between the popup's edge and the outer side of its arrow: at width 240
    // around x = 17 and x = 222.
    drawCentred(GetLeftText(), static_cast<int>((kHorizontalMargin - 10) * 0.5));
    drawCentred(GetRightText(), static_cast<int>((w - kHorizontalMargin + w + 10) * 0.5));
}
