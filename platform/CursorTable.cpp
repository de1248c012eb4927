/*
 * Turns a numeric cursor id into a QCursor. An id is first looked up among Qt's stock shapes, then
 * in a table of painter functions with hot spots, and falls back to the arrow if neither knows it.
 * A painted cursor is rendered into a transparent pixmap on its first request and kept in a cache
 * by id, so later requests skip the drawing.
 */
#include "platform/CursorTable.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>
#include <functional>
#include <map>

namespace
{
// The painters and hot spots use absolute coordinates in this square, so another size would crop
// or pad the pictures, not scale them.
constexpr int kSize = 32;

// On false, shape is left unset, so callers must test the result before reading it.
bool StandardShape(int id, Qt::CursorShape& shape)
{
    switch (id)
    {
    case 1501: shape = Qt::ArrowCursor; return true;
    case 1505: shape = Qt::SizeHorCursor; return true;
    case 1506: shape = Qt::SizeBDiagCursor; return true; // north-east to south-west
    case 1507: shape = Qt::SizeFDiagCursor; return true; // north-west to south-east
    case 1508: shape = Qt::SizeVerCursor; return true;
    case 1515: shape = Qt::SizeAllCursor; return true;
    case 1517: shape = Qt::OpenHandCursor; return true;
    case 1521: shape = Qt::CrossCursor; return true;
    default: return false;
    }
}

// Every drawn cursor is white strokes with a black rim, so it shows on dark images and light panels.
void StrokeWithRim(QPainter& painter, const QPainterPath& path, double width = 1.6)
{
    painter.strokePath(path, QPen(Qt::black, width + 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(path, QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// The 3-pixel pen is centred on the outline and the fill then covers its inner half, which leaves
// a rim 1.5 pixels wide outside the shape.
void FillWithRim(QPainter& painter, const QPainterPath& path, const QColor& fill = Qt::white)
{
    painter.strokePath(path, QPen(Qt::black, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, fill);
}

// (dx, dy) needs no unit length but must not be zero, because it is divided by its length. With y
// growing downwards, tip (16, 1.5), direction (0, -1) and size 4 put the base corners at (20, 6.7)
// and (12, 6.7).
QPainterPath ArrowHead(QPointF tip, double dx, double dy, double size = 4.0)
{
    // A triangle whose tip points along (dx, dy).
    const double length = std::hypot(dx, dy);
    const double ux = dx / length, uy = dy / length;
    const QPointF base(tip.x() - ux * size * 1.3, tip.y() - uy * size * 1.3);
    QPainterPath path;
    path.addPolygon(QPolygonF({tip, QPointF(base.x() - uy * size, base.y() + ux * size),
                               QPointF(base.x() + uy * size, base.y() - ux * size), tip}));
    return path;
}

void DrawPages(QPainter& p) // 1513: paging
{
    QPainterPath back;
    back.addRect(QRectF(12.5, 10.5, 10, 12));
    FillWithRim(p, back, QColor(200, 200, 200));
    QPainterPath front;
    front.addRect(QRectF(9.5, 13.5, 10, 12));
    FillWithRim(p, front);
    // The tips stand 1.5 pixels inside the top and bottom edges, just enough for the rim.
    FillWithRim(p, ArrowHead(QPointF(16, 1.5), 0, -1, 4));
    FillWithRim(p, ArrowHead(QPointF(16, 30.5), 0, 1, 4));
}

void DrawPencil(QPainter& p) // 1519: measuring tools; tip at (10, 27)
{
    QPainterPath body;
    body.addPolygon(QPolygonF({QPointF(10, 27), QPointF(12, 20), QPointF(26, 6), QPointF(31, 11), QPointF(17, 25),
                               QPointF(10, 27)}));
    FillWithRim(p, body);
    QPainterPath tip;
    tip.addPolygon(QPolygonF({QPointF(10, 27), QPointF(11.2, 23), QPointF(14, 25.8), QPointF(10, 27)}));
    p.fillPath(tip, Qt::black);
}

void DrawCircularArrow(QPainter& p) // 1528: rotation in the plane
{
    QPainterPath arc;
    arc.arcMoveTo(QRectF(6, 6, 20, 20), 60);
    // Qt measures arc angles counter-clockwise from three o'clock: from 60 the sweep of 290 ends
    // at 350, leaving a gap of 70 degrees for the head.
    arc.arcTo(QRectF(6, 6, 20, 20), 60, 290);
    StrokeWithRim(p, arc, 2.2);
    // Head at the arc's start, pointing along the direction of travel (counter-clockwise).
    const double a = 60.0 * M_PI / 180.0;
    FillWithRim(p, ArrowHead(QPointF(16 + 10 * std::cos(a) + 2.5, 16 - 10 * std::sin(a) + 1.5), 1.0, 0.7, 4));
}

void DrawBallWithArrows(QPainter& p) // 1529: rotation in 3D
{
    QPainterPath ball;
    ball.addEllipse(QPointF(16, 16), 6, 6);
    FillWithRim(p, ball);
    QPainterPath upper;
    upper.arcMoveTo(QRectF(3, 9, 26, 14), 160);
    // Negative sweeps run clockwise: this arc goes over the top from 160 to 20 degrees, the lower
    // one under the ball from 340 to 200. The heads sit in the 40-degree gaps at the right and
    // left.
    upper.arcTo(QRectF(3, 9, 26, 14), 160, -140);
    StrokeWithRim(p, upper);
    QPainterPath lower;
    lower.arcMoveTo(QRectF(3, 9, 26, 14), 340);
    lower.arcTo(QRectF(3, 9, 26, 14), 340, -140);
    StrokeWithRim(p, lower);
    FillWithRim(p, ArrowHead(QPointF(29, 15.5), 0.3, 1, 3.5));
    FillWithRim(p, ArrowHead(QPointF(3, 16.5), -0.3, -1, 3.5));
}

void DrawContrast(QPainter& p) // 1539: windowing
{
    QPainterPath drop;
    drop.moveTo(16, 7);
    drop.cubicTo(QPointF(16, 7), QPointF(9, 15), QPointF(9, 19));
    drop.arcTo(QRectF(9, 12, 14, 14), 180, 180);
    drop.cubicTo(QPointF(23, 15), QPointF(16, 7), QPointF(16, 7));
    FillWithRim(p, drop);
    QPainterPath half;
    half.moveTo(16, 7);
    half.cubicTo(QPointF(16, 7), QPointF(23, 15), QPointF(23, 19));
    // Runs from (23, 19) down to the drop's lowest point (16, 26); closing the path then draws the
    // straight middle line, so just the right half turns black.
    half.arcTo(QRectF(9, 12, 14, 14), 0, -90);
    half.closeSubpath();
    p.fillPath(half, Qt::black);
    FillWithRim(p, ArrowHead(QPointF(27, 2), 0, -1, 3.5));
    FillWithRim(p, ArrowHead(QPointF(27, 30), 0, 1, 3.5));
}

void DrawMagnifier(QPainter& p) // 1540: zoom; lens centre at the hot spot (15, 12)
{
    QPainterPath handle;
    handle.moveTo(21, 18);
    handle.lineTo(29, 27);
    StrokeWithRim(p, handle, 3.0);
    QPainterPath lens;
    lens.addEllipse(QPointF(15, 12), 8, 8);
    // Stroked but not filled, so the image stays visible through the lens. Drawn after the handle,
    // the ring covers the handle's inner end.
    StrokeWithRim(p, lens, 2.0);
}

struct Drawn
{
    std::function<void(QPainter&)> draw;
    int hotX;
    int hotY;
};

bool DrawnShape(int id, Drawn& drawn)
{
    static const std::map<int, Drawn> table = {
        {1513, {DrawPages, 16, 16}},          {1519, {DrawPencil, 10, 27}},   {1528, {DrawCircularArrow, 16, 16}},
        {1529, {DrawBallWithArrows, 16, 16}}, {1539, {DrawContrast, 16, 16}}, {1540, {DrawMagnifier, 15, 12}},
    };
    auto it = table.find(id);
    if (it == table.end())
        return false;
    drawn = it->second;
    return true;
}

QCursor MakeDrawnCursor(const Drawn& drawn)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the cursor.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        drawn.draw(painter);
    }
    return QCursor(pixmap, drawn.hotX, drawn.hotY);
}
} // namespace

QCursor CursorTable::GetCursor(int id)
{
    Qt::CursorShape shape;
    if (StandardShape(id, shape))
        return QCursor(shape);
    Drawn drawn;
    if (!DrawnShape(id, drawn))
        return QCursor(Qt::ArrowCursor);
    // Never destroyed: pixmaps must not outlive the GUI application in static destruction.
    static auto* made = new std::map<int, QCursor>; // UI thread only
    auto it = made->find(id);
    if (it == made->end())
        it = made->emplace(id, MakeDrawnCursor(drawn)).first;
    return it->second;
}

// Tells a known id from the fallback: 1501 gives true although it is the same arrow an unknown id
// gets. Nothing is drawn or cached here.
bool CursorTable::HasOwnShape(int id)
{
    Qt::CursorShape shape;
    Drawn drawn;
    return StandardShape(id, shape) || DrawnShape(id, drawn);
}
