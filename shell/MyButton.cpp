/*
 * Paints a picture button over a cut of its dialog's background, half transparent at rest and
 * opaque under the mouse. LoadImage loads both pictures by the ids in the members, so these must
 * be set first. enterEvent and leaveEvent keep the hover flag that paintEvent reads.
 */
#include "shell/MyButton.h"

#include <QEnterEvent>
#include <QPainter>

#include "platform/ResourceUtility.h"
#include "shell/SkinColors.h"

CMyButton::CMyButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// The result speaks for the button's own picture only; a missing background is simply not drawn.
// The geometry is set either way.
bool CMyButton::LoadImage(int x, int y, int width, int height)
{
    QImage background;
    ResourceUtility::LoadPNG(m_backgroundId, background);
    m_background = background.isNull() ? QImage() : background.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    QImage image;
    const bool loaded = ResourceUtility::LoadPNG(m_imageId, image) && !image.isNull();
    m_image = loaded ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
    setGeometry(x, y, width, height);
    update();
    return loaded;
}

QSize CMyButton::sizeHint() const
{
    return m_image.isNull() ? QSize(16, 16) : m_image.size();
}

void CMyButton::paintEvent(QPaintEvent*)
{
    // Composed off-screen, then copied in one piece.
    QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        if (!m_background.isNull())
        {
            // The dialog's picture behind the button, so the button needs no transparency of its own.
            const QPoint place = parentWidget() ? pos() : QPoint();
            // The background is in the parent's coordinates: a 16 by 16 button at (30, 10) copies
            // the 16 by 16 pixels starting there.
            painter.drawImage(QPoint(0, 0), m_background, QRect(place, size()));
        }
        if (!m_image.isNull())
        {
            painter.setOpacity(m_hover ? 1.0 : 128.0 / 255.0);
            // Source and target have the same size, so a larger picture is cropped and not scaled.
            painter.drawImage(QRect(QPoint(0, 0), size()), m_image, QRect(QPoint(0, 0), size()));
            painter.setOpacity(1.0);
        }
        if (m_hover && width() > kFrameMinimumWidth)
        {
            painter.setPen(QPen(SkinColors::Highlight, 1));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel outline reaches one pixel beyond the given size, hence the -1: a width
            // of 20 covers columns 0 to 19.
            painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
        }
    }
    QPainter(this).drawImage(0, 0, canvas);
}

void CMyButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // A disabled button does not light up, but leaveEvent clears the flag regardless, in case it
    // was disabled while hovered.
    if (!isEnabled())
        return;
    m_hover = true;
    update();
}

void CMyButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    update();
}
