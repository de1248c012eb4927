#include "shell/TileFonts.h"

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
} // namespace TileFonts
