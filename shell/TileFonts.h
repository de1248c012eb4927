#pragma once

#include <QFont>

/// The fonts of the navigation tiles: the designed faces first, then what Linux usually has.
namespace TileFonts
{
/// "Microsoft YaHei UI Bold" 14 px (patient) or 12 px (study).
QFont Bold(int pixelSize);
/// "Microsoft YaHei" 10 px (series).
QFont Regular(int pixelSize);
} // namespace TileFonts
