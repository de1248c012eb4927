#pragma once

#include <QFont>
#include <QString>

class QFontMetrics;

/// The fonts of the navigation tiles: the designed faces first, then what Linux usually has.
namespace TileFonts
{
/// "Microsoft YaHei UI Bold" 14 px (patient) or 12 px (study).
QFont Bold(int pixelSize);
/// "Microsoft YaHei" 10 px (series).
QFont Regular(int pixelSize);
/// `font`, semi-condensed or condensed when that makes `text` fit `width` pixels; condensed when
/// nothing does.
QFont Narrowed(QFont font, const QString& text, int width);
/// `text` whole when it fits `boxWidth`, else cut with an ellipsis.
QString FitText(const QFontMetrics& metrics, const QString& text, int boxWidth);
} // namespace TileFonts
