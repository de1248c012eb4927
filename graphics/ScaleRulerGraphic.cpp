/*
 * Turns the cell's vertical millimetres per screen pixel into a round-length ruler and paints it
 * with ticks and a length label. Draw asks the cell for its spacing, has ComputeGeometry work out
 * positions in floating-point pixels without touching a painter, then truncates them to whole
 * pixels for the lines and the label. The geometry is stored once everything is painted, so a Draw
 * that returns false leaves the previous one in place.
 */
#include "graphics/ScaleRulerGraphic.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cmath>

#include "cells/Cell.h"
#include "foundation/StringUtility.h"
#include "graphics/GraphicFont.h"
#include "graphics/ShadowedText.h"

namespace
{

constexpr double kRightGap = 10.0;
// Lets a ratio that rounding left just under a limit, such as 2.9999999 for 3, still count as
// having reached it.
constexpr double kTolerance = 1e-6;
// Far more steps than a finite double has decades; ends the unit search for any input.
constexpr int kMaxUnitSteps = 700;

// A line as GDI draws it: from the first point up to, not including, the last (axis-aligned).
void DrawGdiLine(QPainter& painter, int x0, int y0, int x1, int y1)
{
    // Without this an empty line would enter the next branch, have its end moved by one and paint
    // two pixels.
    if (x0 == x1 && y0 == y1)
        return;
    // QPainter includes the end point, so the end moves one pixel back towards the start: 10 to 5
    // paints columns 10 down to 6.
    if (y0 == y1)
        x1 += x1 > x0 ? -1 : 1;
    else if (x0 == x1)
        y1 += y1 > y0 ? -1 : 1;
    painter.drawLine(x0, y0, x1, y1);
}

std::string LengthLabel(double millimetres, int decimals)
{
    const std::string number = VornDicomCommon::FormatFixed(millimetres, decimals);
    return number.empty() ? std::string() : number + "mm";
}

} // namespace

ScaleRulerGraphic::ScaleRulerGraphic() = default;

ScaleRulerGraphic::~ScaleRulerGraphic() = default;

bool ScaleRulerGraphic::ComputeGeometry(const QRect& clientRect, double mmPerPixel, Geometry& geometry)
{
    const int right = clientRect.x() + clientRect.width();
    const int bottom = clientRect.y() + clientRect.height();
    const double width = clientRect.width();
    const double height = clientRect.height();
    // The room for the ruler is about the middle 40 percent: a bottom of 741 gives 518 - 222 = 296
    // pixels, at 0.5 mm per pixel 148 mm.
    const int span = static_cast<int>(bottom * 0.7) - static_cast<int>(bottom * 0.3);
    const double extent = span * mmPerPixel; // millimetres the span covers
    // The negated comparison also rejects NaN; the extent is tested separately because the product
    // can overflow or shrink to zero.
    if (span <= 0 || !(mmPerPixel > 0.0) || !std::isfinite(extent) || !(extent > 0.0))
        return false;

    // The unit is the power of ten of which 1 to 10 fit into the span.
    int exponent = 1;
    double n = extent / std::pow(10.0, exponent);
    if (n > 10.0 || n < 1.0)
    {
        // The search goes on from the neighbouring power: 148 mm is 14.8 tens, so 100 mm is tried
        // and fits 1.48 times. Both limits are inclusive, so exactly 100 mm stays with tens.
        exponent = n > 10.0 ? 2 : 0;
        for (int step = 0; step < kMaxUnitSteps; ++step)
        {
            n = extent / std::pow(10.0, exponent);
            if (n > 10.0)
                ++exponent;
            else if (n < 1.0)
                --exponent;
            else
                break;
        }
        // The loop can also end by running out of steps, so the ratio is checked again.
        if (!(n >= 1.0 && n <= 10.0))
            return false;
    }

    Geometry g;
    g.unitExponent = exponent;
    g.unit = std::pow(10.0, exponent);
    n = extent / g.unit;
    // 148 mm gives one unit of 100 mm in 10 steps, 200 pixels long at 0.5 mm per pixel; 59.2 mm
    // gives five units of 10 mm.
    if (n < 2.1 - kTolerance)
        g.units = 1, g.subdivisions = 10;
    else if (n < 3.0 - kTolerance)
        g.units = 2, g.subdivisions = 10;
    else if (n < 5.0 - kTolerance)
        g.units = 3, g.subdivisions = 5;
    else
        g.units = 5, g.subdivisions = 5;

    g.length = g.units * g.unit / mmPerPixel;
    g.x = right - kRightGap;
    g.top = (height - g.length) / 2.0;
    g.bottom = (height + g.length) / 2.0;
    g.majorTickLength = std::max(2.0, (0.02 * height + 0.02 * width) / 2.0);
    g.minorTickLength = std::max(1.0, (0.012 * height + 0.012 * width) / 2.0);
    for (int j = 0; j <= g.units; ++j)
        g.majorTicks.push_back(g.top + j * g.length / g.units);
    const int steps = g.units * g.subdivisions;
    // Multiples of the subdivision count are skipped because a major tick already stands there.
    for (int j = 1; j <= steps; ++j)
        if (j % g.subdivisions != 0)
            g.minorTicks.push_back(g.top + j * g.length / steps);
    // Below a millimetre the label keeps the decimals the unit needs (0.1mm, 0.05mm...).
    g.label = LengthLabel(g.units * g.unit, std::max(0, -exponent));
    if (g.label.empty())
        return false;
    // The caller's geometry is written on success alone.
    geometry = std::move(g);
    return true;
}

int ScaleRulerGraphic::GetLabelFontSize(const QRect& clientRect)
{
    const double h = clientRect.height() / 741.0;
    const double w = clientRect.width() / 1246.0;
    // Both sides must reach a limit, so the relatively smaller one decides: 1246 x 400 gives 12.
    if (h >= 1.0 && w >= 1.0)
        return 14;
    if (h >= 0.5 && w >= 0.5)
        return 12;
    if (h >= 0.3 && w >= 0.3)
        return 10;
    return 8; // also below a tenth of the reference: a ruler without its length says nothing
}

bool ScaleRulerGraphic::Draw(QPainter& painter, const QRect& clientRect)
{
    const std::shared_ptr<Cell> cell = GetCell();
    if (!cell || !cell->HasValidImage())
        return false;
    double spacingX = 0.0, spacingY = 0.0;
    if (!cell->GetPixelSpacing(spacingX, spacingY))
        return false;
    Geometry g;
    if (!ComputeGeometry(clientRect, spacingY, g))
        return false;

    struct Segment
    {
        double x0, y0, x1, y1;
    };
    std::vector<Segment> segments;
    for (double y : g.majorTicks)
        segments.push_back({g.x, y, g.x - g.majorTickLength, y});
    for (double y : g.minorTicks)
        segments.push_back({g.x, y, g.x - g.minorTickLength, y});
    // The ruler line goes last so that its white covers the dark pixels the tick shadows leave in
    // its column.
    segments.push_back({g.x, g.top, g.x, g.bottom});

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen black(QColor(0, 0, 0));
    black.setWidth(1);
    QPen white(QColor(255, 255, 255));
    white.setWidth(1);
    const auto whole = [](double v) { return static_cast<int>(v); };
    for (const Segment& s : segments)
    {
        painter.setPen(black);
        DrawGdiLine(painter, whole(s.x0 + 1), whole(s.y0 + 1), whole(s.x1 + 1), whole(s.y1 + 1));
        painter.setPen(white);
        DrawGdiLine(painter, whole(s.x0), whole(s.y0), whole(s.x1), whole(s.y1));
    }
    painter.restore();

    const QFont font = GraphicFont::Make(GraphicFont::kLabelFace, GetLabelFontSize(clientRect));
    // Measured for the painter's device, so that the width matches the text as drawn there.
    const QFontMetrics metrics(font, painter.device());
    const int textWidth = metrics.horizontalAdvance(QString::fromStdString(g.label));
    const int textHeight = metrics.height();
    // Above and to the left of the ruler's top end.
    const int left = whole(g.x - textWidth);
    const int top = whole(g.top - textHeight);
    const int right = whole(g.x - 1);
    const int bottom = whole(g.top - 2);
    // The box is slightly smaller than the measured text, which is harmless as DrawShadowedText
    // does not clip.
    DrawShadowedText(painter, font, g.label, QRect(left, top, right - left, bottom - top), MakeColorRef(255, 255, 255));

    // Moved from last, since the label is read until here.
    m_lastGeometry = std::move(g);
    return true;
}
