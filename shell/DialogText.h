#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

/// How a static text of the skinned dialogs looks: "Arial" (or a look-alike) whose character cell
/// (ascent plus descent, as the dialogs give their fonts) is `cellHeight` pixels.
struct DialogTextStyle
{
    int cellHeight = 14;
    int weight = 400; ///< 100 .. 900, as the dialogs give it
    bool underline = false;
    QColor color;
    bool centred = false;
};

/// The font of the style.
QFont DialogTextFont(const DialogTextStyle& style);

/// A transparent static text named `id`, placed at `place` in `parent`. A fallback font that runs
/// wider than Arial never cuts the text: the box grows to the right, or, for a centred text, on
/// both sides up to the parent's width and then the font gets smaller.
QLabel* CreateDialogText(QWidget* parent, int id, const QString& text, const DialogTextStyle& style,
                         const QRect& place);
