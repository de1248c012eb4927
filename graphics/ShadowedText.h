#pragma once

#include <string>

#include "graphics/DrawingUtility.h"

class QFont;
class QPainter;
class QRect;

/// Draws UTF-8 `text` in `font`, centred horizontally in `box` from its top: black one pixel down
/// and right, then in `color`. Text wider or taller than the box is not cut off. The painter's
/// state is restored afterwards.
void DrawShadowedText(QPainter& painter, const QFont& font, const std::string& text, const QRect& box,
                      ColorRef color);
