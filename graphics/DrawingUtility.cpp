/*
 * Paints outlined strokes and shadowed label text through a QPainter and picks a text size for a
 * viewport. Each stroke function hands a lambda to DrawTwice, which opens a StrokeScope, sets the
 * pen and runs the lambda once with the offset of the black pass and once with that of the
 * coloured pass. The lambda must add that offset to its coordinates and leave the pen alone.
 * MeasureLabelText and DrawLabelText build the font from the same face and size and use the
 * metrics of the painter's device, so measured line heights match the drawn ones.
 */
#include "graphics/DrawingUtility.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>

#include "foundation/Angle.h"
#include "graphics/GraphicFont.h"

using VornDicomArithmetic::kRadiansToDegrees;
using VornDicomArithmetic::Vector2D;

namespace
{
// Pixel centres of the graphics' coordinates lie on whole numbers, Qt's on halves.
class StrokeScope
{
public:
    // Saves the painter before changing it, and the destructor restores it, so strokes can return
    // early without leaking the half-pixel shift into the next figure. Copying is disabled because
    // a copy would restore the painter a second time.
    explicit StrokeScope(QPainter& painter) : m_painter(painter)
    {
        m_painter.save();
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        // Without this a brush set by the caller would fill closed polygons, ellipses and the arc
        // path.
        m_painter.setBrush(Qt::NoBrush);
        m_painter.translate(0.5, 0.5);
    }
    ~StrokeScope() { m_painter.restore(); }
    StrokeScope(const StrokeScope&) = delete;
    StrokeScope& operator=(const StrokeScope&) = delete;

private:
    QPainter& m_painter;
};

QPen MakePen(const QColor& color, double width)
{
    QPen pen(color);
    pen.setWidthF(width);
    // A flat cap ends the stroke exactly at its end point, whereas Qt's default square cap would
    // lengthen it by half the width at both ends.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QPointF ToPoint(const Vector2D& v, double shift)
{
    return QPointF(v.x + shift, v.y + shift);
}

// The two passes of a stroke: black shifted by half a pixel, then the colour in place.
template <class DrawPass>
void DrawTwice(QPainter& painter, ColorRef color, double width, DrawPass drawPass)
{
    StrokeScope scope(painter);
    painter.setPen(MakePen(QColor(0, 0, 0), width));
    drawPass(0.5);
    painter.setPen(MakePen(ToOpaqueColor(color), width));
    drawPass(0.0);
}

std::vector<QString> NonEmptyLines(const std::string& text)
{
    // Splits at "\n" and drops empty lines, so text that is empty or holds just line breaks gives
    // an empty list.
    std::vector<QString> lines;
    for (const QString& line : QString::fromUtf8(text.data(), static_cast<int>(text.size())).split('\n'))
        if (!line.isEmpty())
            lines.push_back(line);
    return lines;
}

int RoundHalfAwayFromZero(double v)
{
    const double r = std::round(v);
    // The test is negated so that NaN, which fails both comparisons, also lands here and never
    // reaches the cast, which would be undefined for it. Values out of range are pinned to
    // 2147483647 or -2147483647; NaN gives the latter. In range, 2.5 becomes 3 and -2.5 becomes
    // -3.
    if (!(r > -2147483648.0 && r < 2147483647.0))
        return r > 0 ? 2147483647 : -2147483647;
    return static_cast<int>(r);
}
} // namespace

QColor ToOpaqueColor(ColorRef color)
{
    // Red sits in the low byte, so 0x008000FF unpacks to red 255, green 0 and blue 128.
    return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                  static_cast<int>((color >> 16) & 0xFFu), 255);
}

void DrawSegments(QPainter& painter, const std::vector<DrawSegment>& segments, ColorRef color, double width)
{
    // The loop is inside the pass, so the black of all segments is down before any colour; a later
    // segment's shadow cannot darken an earlier segment where they cross.
    DrawTwice(painter, color, width, [&](double shift) {
        for (const DrawSegment& s : segments)
            painter.drawLine(QPointF(s.x1 + shift, s.y1 + shift), QPointF(s.x2 + shift, s.y2 + shift));
    });
}

void DrawLine(QPainter& painter, const Vector2D& start, const Vector2D& end, ColorRef color, double width)
{
    DrawTwice(painter, color, width,
              [&](double shift) { painter.drawLine(ToPoint(start, shift), ToPoint(end, shift)); });
}

void DrawRectangle(QPainter& painter, const Vector2D& a, const Vector2D& b, const Vector2D& c, const Vector2D& d,
                   ColorRef color, double width)
{
    DrawTwice(painter, color, width, [&](double shift) {
        painter.drawLine(ToPoint(a, shift), ToPoint(b, shift));
        painter.drawLine(ToPoint(b, shift), ToPoint(c, shift));
        painter.drawLine(ToPoint(c, shift), ToPoint(d, shift));
        painter.drawLine(ToPoint(d, shift), ToPoint(a, shift));
    });
}

void DrawPolyline(QPainter& painter, const std::vector<Vector2D>& points, bool closed, ColorRef color, double width)
{
    // A single point has no stroke, so the painter is not touched at all.
    if (points.size() < 2)
        return;
    DrawTwice(painter, color, width, [&](double shift) {
        QPolygonF polygon;
        polygon.reserve(static_cast<int>(points.size()));
        for (const Vector2D& p : points)
            polygon << QPointF(static_cast<float>(p.x) + shift, static_cast<float>(p.y) + shift);
        if (closed)
            painter.drawPolygon(polygon);
        else
            painter.drawPolyline(polygon);
    });
}

void DrawRotatedEllipse(QPainter& painter, const Vector2D& p1, const Vector2D& p2, const Vector2D& p3, ColorRef color,
                        double width)
{
    // P1 and P2 are opposite ends of one axis. With P1 (0, 0) and P2 (6, 8) the centre is (3, 4),
    // the semi-axis a is 5 and the angle about 53.13 degrees. P3 counts just by its distance from
    // the centre; its direction is not used.
    const Vector2D centre = (p1 + p2) * 0.5;
    const double a = (centre - p1).Length();
    const double b = (centre - p3).Length();
    const Vector2D axis = centre - p1;
    // Degrees clockwise on the screen (y grows downwards), which is also Qt's rotation sense.
    const double angle = std::atan2(axis.y, axis.x) * kRadiansToDegrees;
    DrawTwice(painter, color, width, [&](double shift) {
        // The inner save and restore keep the first pass's rotation out of the second. The shift
        // goes into the translation, before the rotation, so the shadow falls down and right on
        // the screen whatever the ellipse's angle.
        painter.save();
        painter.translate(centre.x + shift, centre.y + shift);
        painter.rotate(angle);
        painter.drawEllipse(QRectF(-a, -b, 2.0 * a, 2.0 * b));
        painter.restore();
    });
}

void DrawAngleArms(QPainter& painter, const Vector2D& vertex, const Vector2D& end1, const Vector2D& end2, double radius,
                   double startDegrees, double sweepDegrees, ColorRef color, double width)
{
    DrawTwice(painter, color, width, [&](double shift) {
        painter.drawLine(ToPoint(vertex, shift), ToPoint(end1, shift));
        painter.drawLine(ToPoint(vertex, shift), ToPoint(end2, shift));
        const QRectF box(vertex.x + shift - radius, vertex.y + shift - radius, 2.0 * radius, 2.0 * radius);
        // Qt's angles run counter-clockwise on the screen.
        QPainterPath arc;
        // Moving to the arc's start first keeps arcTo from joining it to the path's origin with a
        // line. Both angles are negated: a start of 30 and a sweep of 60 become -30 and -60, and
        // the arc ends at -90, straight below the vertex.
        arc.arcMoveTo(box, -startDegrees);
        arc.arcTo(box, -startDegrees, -sweepDegrees);
        painter.drawPath(arc);
    });
}

QSize MeasureLabelText(QPainter& painter, const std::string& face, int size, const std::string& text)
{
    const std::vector<QString> lines = NonEmptyLines(text);
    if (lines.empty())
        return QSize(0, 0);
    const QFontMetrics metrics(GraphicFont::Make(face, size), painter.device());
    // The widest line in pixels: in a proportional font the line with the most characters need
    // not be the widest, and a box narrower than its text would cut the text off.
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSize(width, metrics.height() * static_cast<int>(lines.size()));
}

void DrawLabelText(QPainter& painter, const Vector2D& topLeft, const Vector2D& bottomRight, const std::string& face,
                   int size, ColorRef color, const std::string& text)
{
    const int left = RoundHalfAwayFromZero(topLeft.x);
    const int top = RoundHalfAwayFromZero(topLeft.y);
    const int right = RoundHalfAwayFromZero(bottomRight.x);
    const QFont font = GraphicFont::Make(face, size);
    const QFontMetrics metrics(font, painter.device());
    const int lineHeight = metrics.height();
    // A right edge left of the left edge gives width 0 instead of a negative one. The text still
    // shows in full, because TextDontClip lets it run past the box.
    const int boxWidth = std::max(right - left, 0);

    painter.save();
    painter.setFont(font);
    painter.setBrush(Qt::NoBrush);
    const QStringList lines = QString::fromUtf8(text.data(), static_cast<int>(text.size())).split('\n');
    const auto pass = [&](int dx, const QColor& colour) {
        painter.setPen(colour);
        int row = 0;
        for (const QString& line : lines)
        {
            if (!line.isEmpty())
                painter.drawText(QRect(left + dx, top + dx + row * lineHeight, boxWidth, lineHeight),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, line);
            // The row advances for an empty line too, so in "A\n\nB" the B stands two line heights
            // below A.
            ++row;
        }
    };
    pass(1, QColor(0, 0, 0));
    pass(0, ToOpaqueColor(color));
    painter.restore();
}

bool GetViewportFontSize(const QRect& clientRect, unsigned short& fontSize)
{
    // QRect::width() and height() are the exclusive extents (right - left of a Win32 RECT).
    const double h = static_cast<double>(clientRect.height()) / 741.0;
    const double w = static_cast<double>(clientRect.width()) / 1246.0;
    // The size is set even when the result is false. A client of 1000 x 700 has ratios of about
    // 0.80 and 0.94 and gets 12; 400 x 200 gets 10 through its width ratio of about 0.32; 300 x
    // 200, at about 0.24 and 0.27, gets 8 and false.
    if (h >= 1.0 && w >= 1.0)
        fontSize = 14;
    else if (w >= 0.5 || h >= 0.5)
        fontSize = 12;
    else if (w >= 0.3 || h >= 0.3)
        fontSize = 10;
    else
    {
        fontSize = 8;
        return false;
    }
    return true;
}
