/*
 * Writes two direction labels on a cell, one centred at the top and one centred at the left. Draw
 * asks the cell for the two view directions, turns each into a main text and a smaller rest text,
 * measures both texts and derives a box from the sizes. DrawLabel then paints each box twice. The
 * placed labels are stored at the end, so a Draw that returns early leaves the labels of the
 * previous one in place.
 */
#include "graphics/OrientationGraphic.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <algorithm>

#include "cells/Cell.h"
#include "foundation/Vector3D.h"
#include "graphics/GeometryUtility.h"
#include "graphics/GraphicFont.h"

using VornDicomArithmetic::Vector3D;

namespace
{

// Text sizes of one label. The rest text stands to the right of the main text, so the widths add
// up, while the height is that of the taller part.
struct Extent
{
    int mainWidth = 0;
    int mainHeight = 0;
    int restWidth = 0;
    int restHeight = 0;
    int Width() const { return mainWidth + restWidth; }
    int Height() const { return std::max(mainHeight, restHeight); }
};

// Measures with the painter's device, so the sizes match the resolution the text is drawn at.
Extent Measure(QPainter& painter, const QFont& mainFont, const QFont& smallFont, const std::string& main,
               const std::string& rest)
{
    Extent extent;
    const QFontMetrics mainMetrics(mainFont, painter.device());
    extent.mainWidth = mainMetrics.horizontalAdvance(QString::fromStdString(main));
    extent.mainHeight = mainMetrics.height();
    // With an empty rest both rest sizes stay 0, and the label is exactly as large as its main
    // text.
    if (!rest.empty())
    {
        const QFontMetrics smallMetrics(smallFont, painter.device());
        extent.restWidth = smallMetrics.horizontalAdvance(QString::fromStdString(rest));
        extent.restHeight = smallMetrics.height();
    }
    return extent;
}

// The main letter from the box's top-left; the smaller letters at its right end, bottom-aligned.
void DrawLabel(QPainter& painter, const QFont& mainFont, const QFont& smallFont, const OrientationGraphic::Label& label,
               int restHeight, const QRect& box, const QColor& colour)
{
    painter.setPen(colour);
    painter.setFont(mainFont);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromStdString(label.main));
    if (label.rest.empty())
        return;
    painter.setFont(smallFont);
    // Moves the smaller text down until its bottom meets the box's bottom: a box at y 5 of height
    // 20 with a rest height of 14 starts the text at 11. Right alignment over the full width puts
    // it just behind the main text, because the box is as wide as both parts together.
    const QRect restBox(box.x(), box.y() + box.height() - restHeight, box.width(), restHeight);
    painter.drawText(restBox, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, QString::fromStdString(label.rest));
    painter.setFont(mainFont);
}

} // namespace

OrientationGraphic::OrientationGraphic() = default;

OrientationGraphic::~OrientationGraphic() = default;

bool OrientationGraphic::Draw(QPainter& painter, const QRect& clientRect)
{
    const std::shared_ptr<Cell> cell = GetCell();
    if (!cell || !cell->HasValidImage())
        return false;
    Vector3D up(0.0, 1.0, 0.0);
    Vector3D left(0.0, 1.0, 0.0);
    if (!cell->GetViewOrientation(up, left))
        return false;

    // Drawn at every size, also where the rule calls the text too small to read.
    unsigned short size = 8;
    GetViewportFontSize(clientRect, size);
    const QFont mainFont = GraphicFont::Make(GraphicFont::kLabelFace, size);
    const QFont smallFont = GraphicFont::Make(GraphicFont::kLabelFace, size - 2);

    Label top, side;
    GetOrientationLabels(up, top.main, top.rest);
    GetOrientationLabels(left, side.main, side.rest);
    const Extent topExtent = Measure(painter, mainFont, smallFont, top.main, top.rest);
    const Extent sideExtent = Measure(painter, mainFont, smallFont, side.main, side.rest);

    // Centres the label on the client rectangle: x 0, width 500 and a label width of 20 give 250 -
    // 10 = 240.
    const int topX = static_cast<int>(clientRect.width() * 0.5 + clientRect.x() - topExtent.Width() * 0.5);
    top.box = QRect(topX, 5, topExtent.Width(), topExtent.Height());
    const int sideY = static_cast<int>(clientRect.height() * 0.5 + clientRect.y() - sideExtent.Height() * 0.5);
    side.box = QRect(5, sideY, sideExtent.Width(), sideExtent.Height());

    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (const auto& [label, extent] : {std::make_pair(&top, topExtent), std::make_pair(&side, sideExtent)})
    {
        // The black copy, one pixel right and down, must come first so that the white text lies on
        // top of it and stays readable on bright images.
        DrawLabel(painter, mainFont, smallFont, *label, extent.restHeight, label->box.translated(1, 1),
                  QColor(0, 0, 0));
        DrawLabel(painter, mainFont, smallFont, *label, extent.restHeight, label->box, QColor(255, 255, 255));
    }
    painter.restore();
    m_top = top;
    m_left = side;
    return true;
}
