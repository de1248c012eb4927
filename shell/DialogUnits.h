#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include <cmath>

// The dialogs are laid out in the dialog units of an 8-point "MS Shell Dlg" template: a horizontal
// unit is 1.5 pixels, a vertical one 1.625.

/// A rectangle of the template in pixels.
inline QRect DialogRect(int x, int y, int width, int height)
{
    const auto px = [](double value) { return static_cast<int>(std::lround(value)); };
    return QRect(px(x * 1.5), px(y * 1.625), px(width * 1.5), px(height * 1.625));
}

/// The size of a template in pixels.
inline QSize DialogSize(int width, int height)
{
    return DialogRect(0, 0, width, height).size();
}

/// The templates' font, 8 points, or the nearest the system has: the controls keep the sizes
/// the templates give them.
inline QFont DialogFont()
{
    QFont font;
    font.setFamilies({"MS Shell Dlg 2", "Tahoma", "Segoe UI", "Liberation Sans", "Arial", "DejaVu Sans"});
    font.setPointSize(8);
    return font;
}
