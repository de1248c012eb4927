#include "graphics/ShadowedText.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>

void DrawShadowedText(QPainter& painter, const QFont& font, const std::string& text, const QRect& box,
                      ColorRef color)
{
    const QString string = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    // Several lines cannot be centred vertically as a block: the text starts at the box's top.
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip;
    painter.save();
    painter.setFont(font);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(box.translated(1, 1), flags, string);
    painter.setPen(ToOpaqueColor(color));
    painter.drawText(box, flags, string);
    painter.restore();
}
