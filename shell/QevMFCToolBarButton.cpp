/*
 * Draws a toolbar button from its own picture, with a frame chosen by one draw state.
 * SetCommandState feeds the command's rule into Qt's enabled and checked flags and into the tips;
 * at paint time GetDrawState combines those flags with the cursor position, and ComputeState picks
 * the state. ComputeState depends on its arguments alone.
 */
#include "shell/QevMFCToolBarButton.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QStatusTipEvent>

#include "shell/SkinColors.h"
#include "shell/StringTable.h"

QevMFCToolBarButton::QevMFCToolBarButton(unsigned int commandId, int imageIndex, const QPixmap& image, QWidget* parent)
    : QToolButton(parent), m_commandId(commandId), m_imageIndex(imageIndex), m_image(image)
{
    setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void QevMFCToolBarButton::SetCommandState(const CommandState& state)
{
    setEnabled(state.enabled);
    setChecked(isCheckable() && state.checked);
    // A grey button that can say why tells it in its tooltip, and in the status bar while the
    // mouse is on it.
    const QString reason = state.enabled ? QString() : QString::fromStdString(state.reason);
    const QString text = StringTable::Load(m_commandId);
    setToolTip(reason.isEmpty() ? text : text + '\n' + reason);
    // The status tip doubles as the memory of the last reason, so repeated updates with the same
    // reason end here.
    if (reason == statusTip())
        return;
    setStatusTip(reason);
    if (underMouse())
    {
        // Qt sends a status tip when the mouse enters, so a reason that changes under a resting
        // mouse has to be sent by hand. An empty one clears the old message.
        QStatusTipEvent tip(reason);
        QCoreApplication::sendEvent(this, &tip);
    }
}

QevMFCToolBarButton::DrawState QevMFCToolBarButton::ComputeState(bool enabled, bool pressed, bool checked,
                                                                  bool highlighted)
{
    // The order decides: disabled hides everything else, and a press counts only while the cursor
    // is on the button. Dragged off while held, a checked button shows StateChecked.
    if (!enabled)
        return StateDisabled;
    if (pressed && highlighted)
        return StatePressed;
    if (checked)
        return highlighted ? StateCheckedHighlighted : StateChecked;
    return highlighted ? StateHighlighted : StateNormal;
}

QevMFCToolBarButton::DrawState QevMFCToolBarButton::GetDrawState() const
{
    // Where the cursor is now: a menu that was open, or the button being disabled under the
    // cursor, can swallow the leave event and leave the button lit.
    const bool highlighted = underMouse() && rect().contains(mapFromGlobal(QCursor::pos()));
    return ComputeState(isEnabled(), isDown(), isChecked(), highlighted);
}

QSize QevMFCToolBarButton::sizeHint() const
{
    return QSize(kWidth, kHeight);
}

void QevMFCToolBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DrawState state = GetDrawState();
    // The half pixels put the one pixel pen on pixel centres, so straight edges stay sharp under
    // antialiasing.
    const QRectF outline = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -2.5);
    if (state == StatePressed || state == StateChecked || state == StateCheckedHighlighted)
    {
        painter.setPen(QPen(SkinColors::Highlight, 1));
        painter.setBrush(SkinColors::ToolBarBackground);
        painter.drawRoundedRect(outline, 2.5, 2.5);
    }
    else if (state == StateHighlighted)
    {
        painter.setPen(QPen(QColor(96, 96, 96), 1));
        painter.setBrush(QColor(80, 80, 80));
        painter.drawRoundedRect(outline, 2.5, 2.5);
    }
    if (!m_image.isNull())
    {
        const QRect face = FaceRect();
        // The logical size is used, so that a picture with a higher pixel ratio is centred
        // correctly too.
        const QSize size = m_image.deviceIndependentSize().toSize();
        const QPoint topLeft(face.x() + (face.width() - size.width()) / 2, face.y() + (face.height() - size.height()) / 2);
        painter.setOpacity(state == StateDisabled ? 0.35 : 1.0);
        painter.drawPixmap(topLeft, m_image);
        painter.setOpacity(1.0);
    }
    // Comes last and at full opacity, so its drawing lies over frame and picture.
    PaintExtras(painter);
}
