#include "shell/TileFonts.h"

#include <QFontMetrics>
#include <QStringList>

namespace
{
QFont Make(const QStringList& families, int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
} // namespace

namespace TileFonts
{
QFont Bold(int pixelSize)
{
    return Make({"Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans CJK SC", "DejaVu Sans"}, pixelSize, QFont::Bold);
}

QFont Regular(int pixelSize)
{
    return Make({"Microsoft YaHei", "Noto Sans CJK SC", "DejaVu Sans"}, pixelSize, QFont::Normal);
}

QFont Narrowed(QFont font, const QString& text, int width)
{
    for (const int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed})
    {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    return font;
}

QString FitText(const QFontMetrics& metrics, const QString& text, int boxWidth)
{
    // Eliding a text sized to its box would cut it anyway: the box holds the rounded width, the
    // elider compares the exact one, and "1000" would read "10...".
    if (metrics.horizontalAdvance(text) <= boxWidth)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, boxWidth);
}
} // namespace TileFonts
