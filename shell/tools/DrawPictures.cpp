// Draws the viewer's own pictures (toolbar strip and picture, home page background, tiles and
// buttons) and writes them as PNG resources: DrawPictures <res/png folder>.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <vector>

#include "cells/CommandIds.h"

namespace
{
// The painters below take these opaque colours for lines and solid fills. Translucent blue fills
// spell out 77, 165, 255 again with an alpha, so a change to kBlue has to be repeated there.
const QColor kInk(230, 230, 230);
const QColor kBlue(77, 165, 255);
const QColor kDark(64, 64, 64);
const QColor kMuted(150, 150, 150);

// Sizes are in pixels, not points, so text keeps its size in the picture whatever the screen
// resolution. Qt tries the families in order, so the lettering depends on which of them the
// machine that runs the tool has installed.
QFont Font(int pixelSize, int weight = QFont::Normal)
{
    QFont font;
    font.setFamilies({"DejaVu Sans", "Noto Sans", "Nimbus Sans"});
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QImage Canvas(int width, int height)
{
    // A QImage of a given size starts with undefined pixels; the fill gives every picture made
    // here a clear, fully transparent ground. HomeBackground and AboutBackground skip this
    // function because Backdrop paints all their pixels.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPen Pen(const QColor& color, double width = 2.0)
{
    // Round caps reach half the pen width beyond the end points, so a line of width 2 is drawn 1
    // pixel longer at both ends. Coordinates close to a picture's edge have to leave room for
    // that.
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Arrow(QPainter& p, QPointF from, QPointF to, double head = 4.0)
{
    p.drawLine(from, to);
    // Direction of the shaft in radians, with y growing downwards. Both barbs start at the tip and
    // run back along it, turned 0.5 rad (about 29 degrees) to either side. From (10, 6) to (25, 6)
    // with head 3.5 the angle is 0 and the barbs end near (21.9, 7.7) and (21.9, 4.3).
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    const QPointF a = to - QPointF(std::cos(angle - 0.5) * head, std::sin(angle - 0.5) * head);
    const QPointF b = to - QPointF(std::cos(angle + 0.5) * head, std::sin(angle + 0.5) * head);
    p.drawLine(to, a);
    p.drawLine(to, b);
}

// An open arc with an arrow head at its end; angles in degrees, counter-clockwise, Qt style.
void CircularArrow(QPainter& p, QRectF box, double startDegrees, double spanDegrees)
{
    QPainterPath path;
    // Without this move arcTo would first draw a straight line from the path's origin to the start
    // of the arc.
    path.arcMoveTo(box, startDegrees);
    path.arcTo(box, startDegrees, spanDegrees);
    p.drawPath(path);
    const double end = qDegreesToRadians(startDegrees + spanDegrees);
    const QPointF c = box.center();
    // Angles run counter-clockwise while y grows downwards, hence the minus before the sine. For
    // box (8, 8, 19, 19), start 120 and span -280 the end is at -160 degrees and the tip near
    // (8.6, 20.7).
    const QPointF tip(c.x() + box.width() / 2 * std::cos(end), c.y() - box.height() / 2 * std::sin(end));
    // Tangent direction of the arc at its end.
    const double sign = spanDegrees > 0 ? 1.0 : -1.0;
    // Derivative of the point above by its angle, turned round for a clockwise span so that it
    // points the way the arc is travelled. It has unit length and is exact for a circle; all
    // callers pass square boxes.
    const QPointF tangent(-std::sin(end) * sign, -std::cos(end) * sign);
    const QPointF normal(tangent.y(), -tangent.x());
    // Each barb runs 4.5 back along the tangent and 3.5 to one side. These lengths are fixed, so
    // the head stays the same size whatever the box or pen.
    p.drawLine(tip, tip - tangent * 4.5 + normal * 3.5);
    p.drawLine(tip, tip - tangent * 4.5 - normal * 3.5);
}

// Outlines the shape with the caller's pen and scales it to `r`: the upper edge starts 18 % down
// on the left and climbs to the top between 38 % and 46 % of the width. In the 23 x 18 toolbar box
// at (6, 9) the left part lies at y 12.24 and the slope runs from x 14.74 to 16.58.
void Folder(QPainter& p, QRectF r, const QColor& fill)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top() + r.height() * 0.18);
    path.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.18);
    path.lineTo(r.left() + r.width() * 0.46, r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setBrush(fill);
    p.drawPath(path);
    // The brush is cleared, not put back: a caller that had set one must set it again before it
    // fills another shape.
    p.setBrush(Qt::NoBrush);
}

void Page(QPainter& p, QRectF r, const QColor& fill)
{
    // Taken from the width but used in both directions, so the corner is cut at 45 degrees. For
    // the box (70, 38, 44, 58) it is 13.2, and the cut runs from (100.8, 38) to (114, 51.2).
    const double fold = r.width() * 0.3;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setBrush(fill);
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
    // These two lines close the triangle of the folded corner; the outline above has only its
    // slanted side.
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

using IconPainter = std::function<void(QPainter&)>;

// The position in this list is the icon's position in the strip, so an entry inserted in the
// middle moves all later ones. Each painter draws in a cell of 35 x 35 with its origin at the top
// left and sets the pen, brush and font it needs, as ToolbarStrip hands it a painter with default
// ones.
std::vector<IconPainter> ToolbarIcons()
{
    return {
        // 0 open folders
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.8));
            Folder(p, QRectF(6, 9, 23, 18), QColor(77, 165, 255, 90));
        },
        // 1 split viewport
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.8));
            p.drawRect(QRectF(7, 7, 21, 21));
            p.drawLine(QPointF(17.5, 7), QPointF(17.5, 28));
            p.drawLine(QPointF(7, 17.5), QPointF(28, 17.5));
            // Lies between the lines without touching them: the 1.8 wide frame ends at 7.9 and the
            // dividers begin at 16.6, while the fill covers 8 to 16.5.
            p.fillRect(QRectF(8, 8, 8.5, 8.5), QColor(77, 165, 255, 140));
        },
        // 2 series synchronisation
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.8));
            p.drawRect(QRectF(5, 10, 11, 15));
            p.drawRect(QRectF(19, 10, 11, 15));
            p.setPen(Pen(kBlue, 1.8));
            Arrow(p, QPointF(10, 6), QPointF(25, 6), 3.5);
            Arrow(p, QPointF(25, 29), QPointF(10, 29), 3.5);
        },
        // 3 image text
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.drawRect(QRectF(6, 6, 23, 23));
            p.setFont(Font(12, QFont::Bold));
            p.drawText(QRectF(6, 6, 23, 23), Qt::AlignCenter, "Aa");
        },
        // 4 select / page
        [](QPainter& p) {
            QPainterPath path;
            path.moveTo(11, 6);
            path.lineTo(11, 26);
            path.lineTo(16, 21.5);
            path.lineTo(19.5, 29);
            path.lineTo(22.5, 27.5);
            path.lineTo(19, 20.5);
            path.lineTo(25.5, 20);
            path.closeSubpath();
            p.setPen(Pen(kInk, 1.5));
            p.setBrush(kInk);
            p.drawPath(path);
        },
        // 5 zoom
        [](QPainter& p) {
            p.setPen(Pen(kInk, 2.2));
            p.drawEllipse(QRectF(7, 7, 15, 15));
            p.drawLine(QPointF(20, 20), QPointF(28, 28));
            p.setPen(Pen(kBlue, 1.8));
            p.drawLine(QPointF(11, 14.5), QPointF(18, 14.5));
            p.drawLine(QPointF(14.5, 11), QPointF(14.5, 18));
        },
        // 6 pan
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.8));
            const QPointF c(17.5, 17.5);
            Arrow(p, c, QPointF(17.5, 5), 4);
            Arrow(p, c, QPointF(17.5, 30), 4);
            Arrow(p, c, QPointF(5, 17.5), 4);
            Arrow(p, c, QPointF(30, 17.5), 4);
        },
        // 7 rotate
        [](QPainter& p) {
            p.setPen(Pen(kInk, 2.0));
            // The negative span turns clockwise: from the upper left over the top and right to the
            // lower left, leaving a gap of 80 degrees on the left.
            CircularArrow(p, QRectF(8, 8, 19, 19), 120, -280);
        },
        // 8 reset cell
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.8));
            p.drawRect(QRectF(12.5, 12.5, 10, 10));
            p.setPen(Pen(kBlue, 1.8));
            // Counter-clockwise from 60 to 320 degrees, so the gap of 100 degrees is on the right,
            // around the square.
            CircularArrow(p, QRectF(5, 5, 25, 25), 60, 260);
        },
        // 9 fit window
        [](QPainter& p) {
            p.setPen(Pen(kInk, 2.0));
            // Near edge, far edge and arm length of the four corner brackets. The arms end at 12
            // and 23, the very span of the filled square below, so the two need changing together.
            const double a = 6, b = 29, l = 6;
            p.drawPolyline(QPolygonF({QPointF(a, a + l), QPointF(a, a), QPointF(a + l, a)}));
            p.drawPolyline(QPolygonF({QPointF(b - l, a), QPointF(b, a), QPointF(b, a + l)}));
            p.drawPolyline(QPolygonF({QPointF(a, b - l), QPointF(a, b), QPointF(a + l, b)}));
            p.drawPolyline(QPolygonF({QPointF(b - l, b), QPointF(b, b), QPointF(b, b - l)}));
            p.fillRect(QRectF(12, 12, 11, 11), QColor(77, 165, 255, 150));
        },
        // 10 windowing
        [](QPainter& p) {
            const QRectF r(7, 7, 21, 21);
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            // drawPie counts in sixteenths of a degree, counter-clockwise from three o'clock. A
            // start of 90 with a span of 180 fills the left half; the second pie starts at -90 and
            // fills the right half. The outline comes last, since with a pen set both pies would
            // also get a line down the middle.
            p.drawPie(r, 90 * 16, 180 * 16);
            p.setBrush(QColor(30, 30, 30));
            p.drawPie(r, -90 * 16, 180 * 16);
            p.setBrush(Qt::NoBrush);
            p.setPen(Pen(kInk, 1.6));
            p.drawEllipse(r);
        },
        // 11 colour table
        [](QPainter& p) {
            // Runs upwards, from y 28 to y 7, so stop 0 is the bottom of the bar and stop 1 its
            // top. The bar reaches one pixel further at either end, where the end colours simply
            // continue.
            QLinearGradient gradient(QPointF(0, 28), QPointF(0, 7));
            gradient.setColorAt(0.0, QColor(0, 0, 160));
            gradient.setColorAt(0.3, QColor(0, 200, 255));
            gradient.setColorAt(0.5, QColor(60, 220, 60));
            gradient.setColorAt(0.75, QColor(255, 220, 0));
            gradient.setColorAt(1.0, QColor(230, 30, 30));
            p.setPen(Pen(kInk, 1.4));
            p.setBrush(gradient);
            p.drawRoundedRect(QRectF(11, 6, 13, 23), 2, 2);
        },
        // 12 ROI
        [](QPainter& p) {
            // Built directly because Pen gives only solid lines.
            p.setPen(QPen(kInk, 1.8, Qt::DashLine, Qt::RoundCap));
            p.drawEllipse(QRectF(5, 8, 19, 15));
            p.setPen(Pen(kBlue, 2.0));
            p.drawLine(QPointF(15, 26), QPointF(29, 12));
            // Left set on purpose of the dots alone: the restore in ToolbarStrip drops it before
            // the next icon.
            p.setBrush(kBlue);
            p.drawEllipse(QPointF(15, 26), 1.8, 1.8);
            p.drawEllipse(QPointF(29, 12), 1.8, 1.8);
        },
        // 13 change unit
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.4));
            p.setFont(Font(11, QFont::Bold));
            p.drawText(QRectF(0, 5, 35, 14), Qt::AlignCenter, "SUV");
            p.setPen(Pen(kBlue, 1.6));
            Arrow(p, QPointF(9, 25), QPointF(26, 25), 3.5);
        },
        // 14 cascade window
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            // Back to front: the square at (15, 15) comes first and the one at (5, 5) last. The
            // rear two are opaque and hide what they cover; the front one is translucent, so the
            // edge of the square behind shows through.
            for (int i = 2; i >= 0; --i)
            {
                const QRectF r(5 + i * 5, 5 + i * 5, 15, 15);
                p.setBrush(i == 0 ? QColor(77, 165, 255, 130) : QColor(40, 40, 40));
                p.drawRect(r);
            }
            p.setBrush(Qt::NoBrush);
        },
        // 15 3D window
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.7));
            const QPointF f0(7, 13), f1(22, 13), f2(22, 28), f3(7, 28);
            // Offset from the front face to the rear one, up and to the right.
            const QPointF d(6, -6);
            p.setBrush(QColor(77, 165, 255, 90));
            p.drawPolygon(QPolygonF({f0, f1, f2, f3}));
            p.setBrush(Qt::NoBrush);
            // This line draws the top face and the next one the right side. They share the corner
            // f1 + d but no edge, so no line is drawn twice; the rear edges that meet behind f3
            // are left out.
            p.drawPolyline(QPolygonF({f0, f0 + d, f1 + d, f1}));
            p.drawPolyline(QPolygonF({f1 + d, f2 + d, f2}));
        },
        // 16 fusion
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(QColor(230, 230, 230, 70));
            p.drawEllipse(QRectF(5, 9, 17, 17));
            // Translucent over the first circle, so the two colours mix where they overlap,
            // between x 13 and 22.
            p.setBrush(QColor(255, 120, 40, 120));
            p.drawEllipse(QRectF(13, 9, 17, 17));
            p.setBrush(Qt::NoBrush);
        },
        // 17 blend ratio
        [](QPainter& p) {
            p.setPen(Pen(kInk, 2.0));
            p.drawLine(QPointF(6, 17.5), QPointF(29, 17.5));
            p.setPen(Pen(kInk, 1.4));
            p.setBrush(kBlue);
            // Opaque and drawn after the track, so it hides the line beneath it.
            p.drawRoundedRect(QRectF(16, 10, 6, 15), 2, 2);
            p.setBrush(Qt::NoBrush);
        },
        // 18 delete graphics
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.8));
            p.drawLine(QPointF(8, 10), QPointF(27, 10));
            p.drawPolyline(QPolygonF({QPointF(14, 10), QPointF(14, 7), QPointF(21, 7), QPointF(21, 10)}));
            p.drawPolygon(QPolygonF({QPointF(10, 10), QPointF(12, 29), QPointF(23, 29), QPointF(25, 10)}));
            p.drawLine(QPointF(15, 14), QPointF(15.5, 25));
            p.drawLine(QPointF(20, 14), QPointF(19.5, 25));
        },
        // 19 reset MPR
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.5));
            p.drawRect(QRectF(10, 10, 15, 15));
            p.setPen(Pen(kBlue, 1.5));
            p.drawLine(QPointF(17.5, 10), QPointF(17.5, 25));
            p.drawLine(QPointF(10, 17.5), QPointF(25, 17.5));
            p.setPen(Pen(kInk, 1.6));
            CircularArrow(p, QRectF(4, 4, 27, 27), 70, 250);
        },
        // 20 reset VR / MIP
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.5));
            const QPointF f0(11, 14), f1(21, 14), f2(21, 24), f3(11, 24), d(4, -4);
            p.drawPolygon(QPolygonF({f0, f1, f2, f3}));
            p.drawPolyline(QPolygonF({f0, f0 + d, f1 + d, f1}));
            p.drawPolyline(QPolygonF({f1 + d, f2 + d, f2}));
            p.setPen(Pen(kBlue, 1.6));
            CircularArrow(p, QRectF(4, 4, 27, 27), 70, 250);
        },
        // 21 help
        [](QPainter& p) {
            p.setPen(Pen(kInk, 1.8));
            p.drawEllipse(QRectF(6, 6, 23, 23));
            p.setFont(Font(16, QFont::Bold));
            p.drawText(QRectF(6, 6, 23, 23), Qt::AlignCenter, "?");
        },
    };
}

QImage ToolbarStrip()
{
    const std::vector<IconPainter> icons = ToolbarIcons();
    // The width follows the list: 22 icons give 770 x 35.
    QImage strip = Canvas(35 * static_cast<int>(icons.size()), 35);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (size_t i = 0; i < icons.size(); ++i)
    {
        // Save and restore enclose each icon, so its shift, clip, pen, brush and font end with it.
        // Without them the shifts would add up and one icon's brush would fill the next one's
        // shapes.
        p.save();
        p.translate(35.0 * static_cast<double>(i), 0);
        // Set after the shift, so it is the icon's own cell, for icon 5 x 175 to 210. Round caps
        // and arrow heads cannot spill into a neighbour.
        p.setClipRect(0, 0, 35, 35);
        icons[i](p);
        p.restore();
    }
    return strip;
}

// `origin` is the left end of the text's baseline, not a top corner; the square stands on that
// baseline. At size 16 and origin (2, 19) the square is 9.92 wide and the letters start at x
// 16.88.
void Wordmark(QPainter& p, QPointF origin, int pixelSize, const QColor& color)
{
    const double square = pixelSize * 0.62;
    p.fillRect(QRectF(origin.x(), origin.y() - square, square, square), kBlue);
    p.setPen(color);
    QFont font = Font(pixelSize, QFont::Bold);
    font.setLetterSpacing(QFont::PercentageSpacing, 108);
    p.setFont(font);
    p.drawText(QPointF(origin.x() + square * 1.5, origin.y()), "KASTORIN");
}

QImage ToolbarPicture()
{
    QImage image = Canvas(136, 26);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Wordmark(p, QPointF(2, 19), 16, QColor(200, 200, 200));
    return image;
}

// The dark backdrop of the dialogs' pictures: a vertical gradient with a blue glow in `area`.
void Backdrop(QPainter& p, const QImage& image, QPointF glowCentre, double glowRadius, const QRectF& area)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient back(QPointF(0, 0), QPointF(0, image.height()));
    back.setColorAt(0, QColor(52, 52, 56));
    back.setColorAt(1, QColor(32, 32, 35));
    // Opaque and over the whole image, so callers may pass one whose pixels are still undefined.
    // It must come before anything else is drawn.
    p.fillRect(image.rect(), back);

    QRadialGradient glow(glowCentre, glowRadius);
    glow.setColorAt(0, QColor(77, 165, 255, 38));
    glow.setColorAt(1, QColor(77, 165, 255, 0));
    // The glow fades to nothing at its radius, and `area` cuts it off earlier where needed: on the
    // home page it would reach x 285 but stops at 268, where the dividing line is.
    p.fillRect(area, glow);
}

QImage HomeBackground()
{
    QImage image(720, 540, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    Backdrop(p, image, QPointF(135, 170), 150, QRectF(0, 0, 268, 420));

    Wordmark(p, QPointF(40, 190), 30, QColor(235, 235, 235));

    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.drawLine(QPointF(268, 60), QPointF(268, 400));
    // With a pen of width 1, y 420.5 covers exactly pixel row 420; a whole number would smear the
    // line over two rows.
    p.drawLine(QPointF(0, 420.5), QPointF(720, 420.5));

    p.setFont(Font(14));
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRectF(288, 70, 402, 40), Qt::AlignLeft | Qt::AlignVCenter, "Open DICOM images");

    p.setFont(Font(12));
    p.setPen(QColor(235, 190, 90));
    p.drawText(QRectF(288, 340, 402, 24), Qt::AlignLeft | Qt::AlignVCenter, "KASTORIN is not a medical product.");
    p.setPen(kMuted);
    p.drawText(QRectF(288, 362, 402, 24), Qt::AlignLeft | Qt::AlignVCenter,
               "Do not use it for diagnosis or treatment.");
    return image;
}

QImage Tile(bool folders)
{
    QImage image = Canvas(190, 190);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(QColor(120, 120, 128), 1.5));
    p.setBrush(QColor(70, 70, 76));
    // The inset of 1 keeps the outer half of the 1.5 wide border, 0.75, inside the picture.
    p.drawRoundedRect(QRectF(1, 1, 188, 188), 10, 10);

    p.setPen(Pen(QColor(235, 235, 235), 3));
    if (folders)
    {
        // The rear shape first, then the front one, moved and with a stronger fill (alpha 170
        // against 110). Both are translucent, so the rear outline still shows through.
        Folder(p, QRectF(62, 44, 66, 52), QColor(77, 165, 255, 110));
        Folder(p, QRectF(52, 56, 66, 52), QColor(77, 165, 255, 170));
    }
    else
    {
        Page(p, QRectF(70, 38, 44, 58), QColor(77, 165, 255, 110));
        Page(p, QRectF(80, 50, 44, 58), QColor(77, 165, 255, 170));
    }
    p.setFont(Font(15, QFont::DemiBold));
    p.setPen(QColor(235, 235, 235));
    p.drawText(QRectF(0, 124, 190, 28), Qt::AlignCenter, folders ? "Open Dicom Folders" : "Open Dicom Files");
    p.setFont(Font(11));
    p.setPen(QColor(170, 170, 170));
    p.drawText(QRectF(0, 150, 190, 20), Qt::AlignCenter, folders ? "every image below them" : "one or more files");
    return image;
}

QImage TextButton(const QString& text, bool primary)
{
    QImage image = Canvas(120, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // `primary` changes only the border and the fill; size, font and text colour are the same for
    // both kinds of button.
    p.setPen(QPen(primary ? kBlue : QColor(130, 130, 136), 1.5));
    p.setBrush(primary ? QColor(77, 165, 255, 150) : QColor(80, 80, 86));
    p.drawRoundedRect(QRectF(1, 1, 118, 38), 6, 6);
    p.setFont(Font(15, QFont::DemiBold));
    p.setPen(QColor(240, 240, 240));
    p.drawText(QRectF(0, 0, 120, 40), Qt::AlignCenter, text);
    return image;
}

QImage Envelope()
{
    QImage image = Canvas(14, 14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(170, 170, 170), 1.2));
    // The half coordinates centre the thin lines on pixels, which keeps them crisp at this small
    // size.
    p.drawRect(QRectF(1.5, 3.5, 11, 8));
    p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(7, 8), QPointF(12.5, 3.5)}));
    return image;
}

// The About box: 420 x 560. The dialog puts the version at (165, 195), the agreement link at
// (95, 420), the mail picture and the contact line at (106..383, 452..472) and the close button at
// (384, 24).
QImage AboutBackground()
{
    QImage image(420, 560, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    Backdrop(p, image, QPointF(210, 150), 170, QRectF(0, 0, 420, 330));

    // The origin is the baseline, so the letters end at y 160, above the place at y 195 that the
    // dialog uses for the version.
    Wordmark(p, QPointF(112, 160), 30, QColor(235, 235, 235));
    p.setFont(Font(13));
    p.setPen(QColor(170, 170, 170));
    p.drawText(QRectF(0, 240, 420, 22), Qt::AlignCenter, "DICOM viewer");

    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.drawLine(QPointF(40, 290.5), QPointF(380, 290.5));
    p.setFont(Font(12));
    p.setPen(QColor(235, 190, 90));
    p.drawText(QRectF(0, 312, 420, 22), Qt::AlignCenter, "KASTORIN is not a medical product.");
    p.setPen(kMuted);
    p.drawText(QRectF(0, 334, 420, 22), Qt::AlignCenter, "Do not use it for diagnosis or treatment.");
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.drawLine(QPointF(40, 395.5), QPointF(380, 395.5));

    // Frame of the borderless box.
    p.setPen(QPen(QColor(90, 90, 96), 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel in from the edge, a pen of width 1 fills just the outermost rows and columns.
    // With a brush set, the rectangle would cover everything drawn before.
    p.drawRect(QRectF(0.5, 0.5, 419, 559));
    return image;
}

QImage CloseCross()
{
    QImage image = Canvas(12, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Pen(QColor(220, 220, 220), 1.6));
    p.drawLine(QPointF(2, 2), QPointF(10, 10));
    p.drawLine(QPointF(10, 2), QPointF(2, 10));
    return image;
}

// The resource id is the file name, so renumbering an id writes a new file and leaves the old one
// in place. The folder must exist already; a failed write is reported on stderr and returned as
// false.
bool Save(const QImage& image, const QString& folder, int id)
{
    const QString path = QString("%1/%2.png").arg(folder).arg(id);
    if (!image.save(path, "PNG"))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <res/png folder>\n", argv[0]);
        return 2;
    }
    // Must precede the application object, which picks its platform when it is constructed. It
    // lets the tool run without a display and overrides a value from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before any picture is drawn, because Qt's fonts need it.
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = Save(ToolbarStrip(), folder, IDR_MAINFRAME);
    // Save stands to the left of `&& ok`, so it runs even after an earlier failure: one bad file
    // does not keep the others from being written, yet the exit code is still 1.
    ok = Save(ToolbarPicture(), folder, IDB_TOOLBAR_PICTURE) && ok;
    ok = Save(HomeBackground(), folder, IDB_HOME_PAGE) && ok;
    ok = Save(TextButton("Quit", false), folder, IDB_HOME_QUIT) && ok;
    ok = Save(TextButton("Start", true), folder, IDB_HOME_START) && ok;
    ok = Save(Tile(true), folder, IDB_HOME_OPEN_FOLDERS) && ok;
    ok = Save(Tile(false), folder, IDB_HOME_OPEN_FILES) && ok;
    ok = Save(AboutBackground(), folder, IDB_ABOUT) && ok;
    ok = Save(CloseCross(), folder, IDB_ABOUT_CLOSE) && ok;
    ok = Save(Envelope(), folder, IDB_MAIL) && ok;
    return ok ? 0 : 1;
}
