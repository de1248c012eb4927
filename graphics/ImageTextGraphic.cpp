/*
 * Writes the layout's items into the four corners on each paint. Draw settles the font size, the
 * box inside the margins and the patient mask once, then hands each corner's panel to DrawCorner.
 * That method gets the texts from ImageTextFormat, measures a whole line, places it and records
 * every piece in m_drawnTexts. The layout itself changes only through LoadLayout.
 */
#include "graphics/ImageTextGraphic.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <utility>

#include "cells/Cell.h"
#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/QevDicomImage.h"
#include "graphics/GraphicFont.h"
#include "graphics/ImageTextFormat.h"
#include "graphics/ShadowedText.h"

namespace
{

// One text of a line between measuring and painting. The line is measured as a whole first,
// because a bottom corner needs the line height before it can place any text. `item` points into
// the layout, so a Piece must not outlive the panel it came from.
struct Piece
{
    const ImageTextLayout::TextItem* item = nullptr;
    std::string text;
    QFont font;
    int width = 0;
    int height = 0;
};

// A separator that a format writes after its value ("{0}, ") stands between that value and the
// next text of the line: the line's last text keeps none, so a sex without age reads "M", not "M,".
void DropTrailingSeparator(std::string& text, const std::string& format)
{
    // Finds the last character of the format that is not a space. For "%s, " that is the comma at
    // index 2, so the separator is ", " and the text "M, " becomes "M".
    const std::size_t comma = format.find_last_not_of(' ');
    if (comma == std::string::npos || format[comma] != ',')
        return;
    const std::string separator = format.substr(comma);
    // The text must be longer than the separator, so one that consists of nothing else is kept. A
    // text that ends differently, for instance because a suffix follows, is also left as it is.
    if (text.size() > separator.size() &&
        text.compare(text.size() - separator.size(), separator.size(), separator) == 0)
        text.erase(text.size() - separator.size());
}

} // namespace

ImageTextGraphic::ImageTextGraphic() = default;

ImageTextGraphic::~ImageTextGraphic() = default;

bool ImageTextGraphic::LoadLayout(const std::string& layoutXml)
{
    return m_layout.Load(layoutXml);
}

bool ImageTextGraphic::Draw(QPainter& painter, const QRect& clientRect)
{
    // Cleared before the checks below, so a paint that draws nothing does not leave the texts of
    // the previous one behind.
    m_drawnTexts.clear();
    const std::shared_ptr<Cell> cell = GetCell();
    if (!cell || !cell->HasValidImage())
        return false;
    unsigned short fontSize = 0;
    if (!GetViewportFontSize(clientRect, fontSize))
        return false;
    m_fontSize = fontSize;

    // Right and bottom edges lie one past the last pixel.
    const int left = clientRect.x() + m_marginLeft;
    const int top = clientRect.y() + m_marginTop;
    const int right = clientRect.x() + clientRect.width() - m_marginRight;
    const int bottom = clientRect.y() + clientRect.height() - m_marginBottom;
    // With a client area at x 0 and 500 wide, left is 5 and right 495, giving a box 490 wide.
    // DrawCorner gets 495 back as x plus width; QRect::right() would give 494.
    const QRect box(left, top, right - left, bottom - top);

    // Read once per paint, so every corner of one paint agrees.
    const bool hide = QevDatapackage::PatientPrivacy::IsHidden();
    QevDatapackage::PatientPrivacy::PatientMask patient;
    // The image is fetched only while patient data is hidden. Otherwise, or without an image, the
    // mask stays default-constructed.
    if (const std::shared_ptr<QevDatapackage::QevDicomImage> image = hide ? cell->GetImage() : nullptr)
        patient = QevDatapackage::PatientPrivacy::PatientMask(image->GetPatientIdentity());
    for (const auto& [position, panel] : m_layout.GetPanels())
    {
        const bool corner = position == ImageTextLayout::TopLeft || position == ImageTextLayout::TopRight ||
                            position == ImageTextLayout::BottomLeft || position == ImageTextLayout::BottomRight;
        if (corner && panel && !panel->empty())
            DrawCorner(painter, *cell, position, *panel, box, hide, patient);
    }
    return true;
}

void ImageTextGraphic::DrawCorner(QPainter& painter, const Cell& cell, int position, const TextItemPanel& panel,
                                  const QRect& box, bool hidePatientData,
                                  const QevDatapackage::PatientPrivacy::PatientMask& patient)
{
    const bool topCorner = position == ImageTextLayout::TopLeft || position == ImageTextLayout::TopRight;
    const bool leftCorner = position == ImageTextLayout::TopLeft || position == ImageTextLayout::BottomLeft;
    const int boxRight = box.x() + box.width();
    const int boxBottom = box.y() + box.height();

    // Top corners stack lines downwards from the first, bottom corners upwards from the last.
    std::vector<const TextItemGroup*> lines;
    for (const auto& line : panel)
        if (line)
            lines.push_back(line.get());
    if (!topCorner)
        std::reverse(lines.begin(), lines.end());

    // The edge that the next line touches: its top in a top corner, its bottom in a bottom corner.
    int y = topCorner ? box.y() : boxBottom;
    for (const TextItemGroup* line : lines)
    {
        std::vector<Piece> pieces;
        int lineHeight = 0;
        for (const auto& item : *line)
        {
            if (!item)
                continue;
            Piece piece;
            piece.item = item.get();
            piece.text = ImageTextFormat::FormatTextItem(cell, *item, patient);
            // A single space counts as no value as well, so it cannot keep an otherwise empty line
            // alive.
            if (piece.text.empty() || piece.text == " ")
                continue;
            pieces.push_back(std::move(piece));
        }
        if (pieces.empty())
            continue; // a line without values takes no room
        // Has to happen here: later the text may be replaced by kHiddenText, its width is
        // measured, and in right corners the order is reversed, after which back() would no longer
        // be the last text in reading order.
        DropTrailingSeparator(pieces.back().text, pieces.back().item->format);
        for (Piece& piece : pieces)
        {
            // Only items that have a value get this far, so the hidden text never appears for a
            // missing one.
            const TextItem* item = piece.item;
            // Hidden in every corner: a layout may put the patient block anywhere (the mammography
            // and other-modality layouts write it top right).
            if (hidePatientData && QevDatapackage::PatientPrivacy::IsIdentifying(item->group, item->element))
                piece.text = kHiddenText;
            piece.font = GraphicFont::Make(item->face, m_fontSize);
            // Measured for the device being painted on, so that widths and heights fit its
            // resolution.
            const QFontMetrics metrics(piece.font, painter.device());
            piece.width = metrics.horizontalAdvance(QString::fromStdString(piece.text));
            piece.height = metrics.height();
            lineHeight = std::max(lineHeight, piece.height);
        }

        // The tallest piece sets the line height. In a bottom corner with y 695 and height 20 the
        // line starts at 675, and 675 is then the lower edge of the line above it.
        const int lineTop = topCorner ? y : y - lineHeight;
        // Right corners are filled from the right edge leftwards, so the last text must be placed
        // first to keep the reading order. With the edge at 495 and widths 30 and 50, the second
        // text starts at 445 and the first at 415.
        if (!leftCorner)
            std::reverse(pieces.begin(), pieces.end());
        int x = leftCorner ? box.x() : boxRight;
        for (const Piece& piece : pieces)
        {
            const int pieceLeft = leftCorner ? x : x - piece.width;
            const QRect pieceBox(pieceLeft, lineTop, piece.width, piece.height);
            DrawShadowedText(painter, piece.font, piece.text, pieceBox, piece.item->color);
            x = leftCorner ? x + piece.width : x - piece.width;

            // Records the text as painted, after masking and hiding, together with the box it was
            // given.
            DrawnText drawn;
            drawn.position = position;
            drawn.group = piece.item->group;
            drawn.element = piece.item->element;
            drawn.text = piece.text;
            drawn.face = piece.item->face;
            drawn.color = piece.item->color;
            drawn.box = pieceBox;
            m_drawnTexts.push_back(std::move(drawn));
        }
        y = topCorner ? y + lineHeight : y - lineHeight;
    }
}
