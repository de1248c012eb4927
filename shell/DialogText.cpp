/*
 * Builds the static text labels of the dialogs and the font they use. The style's cell height is
 * converted to a pixel size first; the label's box is then fitted to the text as measured in that
 * font, so the font must be final before the box is computed.
 */
#include "shell/DialogText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kCentredMargin = 8; // kept free at either side of the window by a grown centred text
}

// A cell height of 14 gives 14 * 2048 / 2288 = 12.53, rounded to 13 pixels. The floor of 6 matches
// the one where CreateDialogText stops shrinking.
QFont DialogTextFont(const DialogTextStyle& style)
{
    QFont font;
    font.setFamilies({"Arial", "Liberation Sans", "Nimbus Sans", "DejaVu Sans"});
    font.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight, 100, 900)));
    // Arial's cell is 2288/2048 of its em.
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(style.cellHeight * 2048.0 / 2288.0))));
    font.setUnderline(style.underline);
    return font;
}

QLabel* CreateDialogText(QWidget* parent, int id, const QString& text, const DialogTextStyle& style, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    QFont font = DialogTextFont(style);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    const auto width = [&text](const QFont& f) { return QFontMetrics(f).horizontalAdvance(text) + 2; };
    QRect box = place;
    if (style.centred)
    {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // A text placed closer to the left edge than the usual margin keeps its own distance, so
        // it is not pushed right.
        const int margin = std::min(place.x(), kCentredMargin);
        const int room = parent ? parent->width() - 2 * margin : place.width();
        while (width(font) > room && font.pixelSize() > 6)
            font.setPixelSize(font.pixelSize() - 1);
        // An odd growth puts the extra pixel on the right: 25 pixels move the left edge by 12 and
        // the right edge by 13.
        const int grow = std::max(0, width(font) - place.width());
        box.adjust(-grow / 2, 0, grow - grow / 2, 0);
        if (box.left() < margin)
            box.translate(margin - box.left(), 0);
        // QRect::right() is the last pixel inside the box, hence the extra 1: with a parent 300
        // wide and a margin of 8 the box ends at 291.
        if (parent && box.right() >= parent->width() - margin)
            box.translate(parent->width() - margin - 1 - box.right(), 0);
    }
    else
        box.setWidth(std::max(place.width(), width(font)));
    label->setFont(font);
    label->setGeometry(box);
    return label;
}
