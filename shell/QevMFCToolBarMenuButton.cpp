/*
 * Splits a toolbar button into a face on the left and an arrow column of fixed width on the right.
 * The size hint, the face and the arrow are worked out from that one width, so they stay in step
 * when it changes. A left press in the column opens the menu here; other presses go to the base
 * class.
 */
#include "shell/QevMFCToolBarMenuButton.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

QevMFCToolBarMenuButton::QevMFCToolBarMenuButton(unsigned int commandId, int imageIndex, const QPixmap& image,
                                                 QMenu* menu, bool popupOnly, QWidget* parent)
    : QevMFCToolBarButton(commandId, imageIndex, image, parent)
{
    if (menu)
    {
        setMenu(menu);
        setPopupMode(popupOnly ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
        // The cursor is usually elsewhere when the menu goes.
        connect(menu, &QMenu::aboutToHide, this, [this] { update(); });
    }
}

QRect QevMFCToolBarMenuButton::ArrowRect() const
{
    return QRect(width() - kArrowWidth, 0, kArrowWidth, height());
}

QSize QevMFCToolBarMenuButton::sizeHint() const
{
    return QSize(kWidth + kArrowWidth, kHeight);
}

QRect QevMFCToolBarMenuButton::FaceRect() const
{
    return QRect(0, 0, width() - kArrowWidth, height());
}

void QevMFCToolBarMenuButton::PaintExtras(QPainter& painter)
{
    if (!isEnabled())
        return;
    const QRectF arrow = ArrowRect();
    const QPointF centre = arrow.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 200, 200));
    painter.drawPolygon(QPolygonF({centre + QPointF(-3.5, -1.5), centre + QPointF(3.5, -1.5), centre + QPointF(0, 2.5)}));
}

void QevMFCToolBarMenuButton::mousePressEvent(QMouseEvent* event)
{
    // Anywhere in the arrow's column opens the menu, whatever the style thinks the arrow is.
    if (menu() && event->button() == Qt::LeftButton && ArrowRect().contains(event->position().toPoint()))
    {
        // The call returns once the menu is closed. The base class does not see this press, so
        // opening the menu does not also start a click of the face.
        showMenu();
        return;
    }
    QevMFCToolBarButton::mousePressEvent(event);
}
