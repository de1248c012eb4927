#pragma once

#include <QColor>

/// The shell's skin colours.
namespace SkinColors
{
inline const QColor ToolBarBackground(64, 64, 64);   ///< toolbar, button highlight fill, navigation pane
inline const QColor StatusBarBackground(112, 112, 112);
inline const QColor StatusText(200, 200, 200);
inline const QColor Highlight(77, 165, 255);         ///< pressed or checked buttons, hovered picture buttons
} // namespace SkinColors
