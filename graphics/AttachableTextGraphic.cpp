/*
 * Places, draws and hit-tests a text label that belongs to another graphic. DrawShape drives the
 * work: it takes the text from GetText, measures it, chooses a place and writes the box back as
 * fractions of the client size. IsOnShape, GetAnchorPoints and DragHandle then scale those stored
 * fractions by the size of the cell's scene, so they answer for the box as last drawn or dragged.
 * A drag clears the docked flag, after which DrawShape stops asking GetDockedPosition and works
 * from the stored box.
 */
#include "graphics/AttachableTextGraphic.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "cells/Cell.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "graphics/DrawingUtility.h"
#include "graphics/DynamicGraphicBase.h"
#include "graphics/GraphicFont.h"
#include "graphics/ResultText.h"
#include "scene/SceneBase.h"

using VornDicomArithmetic::Vector2D;

namespace
{
// In pixels and added after the fractions are scaled, so the gap stays the same at any viewport
// size.
constexpr double kAnchorOffset = 5.5;

bool GetViewportSize(const std::shared_ptr<Cell>& cell, int& width, int& height)
{
    // Zeroed first so that a missing cell or scene ends as 0 by 0 and returns false; callers may
    // divide by the sizes only after true.
    width = height = 0;
    if (const std::shared_ptr<VornDicomScene::SceneBase> scene = cell ? cell->GetScene() : nullptr)
        scene->GetSize(width, height);
    return width >= 1 && height >= 1;
}
} // namespace

AttachableTextGraphic::AttachableTextGraphic() = default;

AttachableTextGraphic::~AttachableTextGraphic() = default;

bool AttachableTextGraphic::DragHandle(const int&, const int& previousX, const int& previousY, const int& currentX,
                                       const int& currentY)
{
    int w = 0, h = 0;
    if (!GetViewportSize(GetCell(), w, h))
        return false;
    // The casts prevent integer division, which would turn most steps into 0: a drag of 30 pixels
    // in a 600 pixel wide view is 0.05.
    const Vector2D step(static_cast<double>(currentX - previousX) / w, static_cast<double>(currentY - previousY) / h);
    m_boxTopLeft = m_boxTopLeft + step;
    m_boxBottomRight = m_boxBottomRight + step;
    m_docked = false;
    return true;
}

bool AttachableTextGraphic::IsOnShape(const int& x, const int& y) const
{
    int w = 0, h = 0;
    if (!GetViewportSize(GetCell(), w, h))
        return false;
    // Edges are rounded to whole pixels before the test. In an 800 pixel wide view, fractions 0.25
    // and 0.375 give 200 and 300, so x from 200 to 299 hits.
    const double left = std::round(w * m_boxTopLeft.x);
    const double top = std::round(h * m_boxTopLeft.y);
    const double right = std::round(w * m_boxBottomRight.x);
    const double bottom = std::round(h * m_boxBottomRight.y);
    return x >= left && x < right && y >= top && y < bottom;
}

bool AttachableTextGraphic::DrawShape(QPainter& painter, const QRect& clientRect)
{
    const std::shared_ptr<DynamicGraphicBase> target = GetTarget();
    const std::string text = GetText();
    const double clientWidth = clientRect.width();
    const double clientHeight = clientRect.height();
    // The size test also guards the divisions below. On this return the stored box keeps its
    // former fractions.
    if (text.empty() || !target || clientWidth < 1.0 || clientHeight < 1.0)
        return false;
    unsigned short fontSize = 8;
    // Labels stay readable at the smallest size rather than vanish.
    GetViewportFontSize(clientRect, fontSize);
    const QSize size = MeasureLabelText(painter, GraphicFont::kLabelFace, fontSize, text);
    const Vector2D half(size.width() / 2.0, size.height() / 2.0);
    Vector2D centre;
    // A dragged label keeps its centre, not its corner, so a longer text grows to both sides. With
    // a box from 0.4 to 0.6 in 1000 pixels the centre is 500; a text now 260 wide spans 370 to 630
    // and is stored as 0.37 and 0.63.
    if (m_docked)
        centre = GetDockedPosition(size, clientRect) + half;
    else
        centre = Vector2D((m_boxTopLeft.x + m_boxBottomRight.x) / 2.0 * clientWidth,
                          (m_boxTopLeft.y + m_boxBottomRight.y) / 2.0 * clientHeight);
    const Vector2D topLeft = centre - half;
    const Vector2D bottomRight = centre + half;
    m_boxTopLeft = Vector2D(topLeft.x / clientWidth, topLeft.y / clientHeight);
    m_boxBottomRight = Vector2D(bottomRight.x / clientWidth, bottomRight.y / clientHeight);
    DrawLabelText(painter, topLeft, bottomRight, GraphicFont::kLabelFace, fontSize, target->GetLabelColor(), text);
    return true;
}

std::vector<Vector2D> AttachableTextGraphic::GetAnchorPoints() const
{
    int w = 0, h = 0;
    if (!GetViewportSize(GetCell(), w, h))
        return {};
    const double x0 = w * m_boxTopLeft.x, y0 = h * m_boxTopLeft.y;
    const double x1 = w * m_boxBottomRight.x, y1 = h * m_boxBottomRight.y;
    return {Vector2D((x0 + x1) / 2.0, y0 - kAnchorOffset), Vector2D(x1 + kAnchorOffset, (y0 + y1) / 2.0),
            Vector2D((x0 + x1) / 2.0, (y0 + y1) / 2.0), Vector2D(x0 - kAnchorOffset, (y0 + y1) / 2.0)};
}

std::string AttachableTextGraphic::GetText() const
{
    const std::shared_ptr<Cell> cell = GetCell();
    const std::shared_ptr<DynamicGraphicBase> target = GetTarget();
    if (!cell || !target)
        return std::string();
    const DynamicGraphicBase::ResultMap results = target->GetResults();
    std::vector<std::shared_ptr<ROIResultFormat>> records;
    // A null key counts as not found. The return value matters just for the first key; later keys
    // without a result are skipped.
    const auto addRecord = [&](const DynamicGraphicBase::ImageKey& image) {
        const auto found = image ? results.find(image) : results.end();
        if (found == results.end())
            return false;
        auto record = std::make_shared<ROIResultFormat>();
        PrepareResultFormat(image, found->second, *record);
        records.push_back(record);
        return true;
    };
    // The image's or main volume's result first; a fused volume's alone shows nothing.
    const std::vector<DynamicGraphicBase::ImageKey> keys = DynamicGraphicBase::GetMeasuredKeys(*cell);
    if (keys.empty() || !addRecord(keys.front()))
        return std::string();
    for (std::size_t i = 1; i < keys.size(); ++i)
        addRecord(keys[i]);
    return FormatResultText(records);
}

Vector2D AttachableTextGraphic::GetDockedPosition(const QSize& size, const QRect& clientRect) const
{
    // Exclusive right and bottom, as the client rectangle of the window.
    const double left = clientRect.x();
    const double top = clientRect.y();
    const double right = clientRect.x() + clientRect.width();
    const double bottom = clientRect.y() + clientRect.height();
    const double w = size.width();
    const double h = size.height();

    Vector2D minimum, maximum;
    if (const std::shared_ptr<DynamicGraphicBase> target = GetTarget())
        target->GetLabelBounds(minimum, maximum);

    // Six pixels right of the bounds and centred on their height. For bounds (100, 100) to (200,
    // 140) and an 80 by 20 label this is (206, 110), and the place on the left starts at x = 100 -
    // 6 - 88 = 6.
    const Vector2D ideal(maximum.x + 6.0, (maximum.y - minimum.y) / 2.0 + minimum.y - h / 2.0);
    const double leftPlaceX = minimum.x - 6.0 - (w + 8.0);
    // A label too tall for the view goes to the top margin instead of starting above the view.
    const auto lowRow = [&]() {
        const double y = bottom - h - 14.0;
        return y < top ? top + 6.0 : y;
    };

    // The tests below look at the ideal place, not at the corrected one, so a later correction
    // overrides an earlier one on the same axis.
    Vector2D r = ideal;
    bool rightMoved = false;
    if (ideal.x + w + 8.0 > right)
    {
        r.x = leftPlaceX < left ? left + 6.0 : leftPlaceX;
        rightMoved = true;
    }
    if (ideal.y + h + 8.0 > bottom)
    {
        r.y = lowRow();
        rightMoved = true;
    }
    if (ideal.x < left)
    {
        r.x = left + 6.0;
        rightMoved = true;
    }
    if (ideal.y < top)
    {
        r.y = top + 6.0;
        rightMoved = true;
    }

    // The second candidate: same row, left of the bounds, with its own record of whether it had to
    // be corrected.
    Vector2D l(leftPlaceX, ideal.y);
    bool leftMoved = false;
    if (leftPlaceX < left)
    {
        l.x = left + 6.0;
        leftMoved = true;
    }
    if (ideal.y < top)
    {
        l.y = top + 6.0;
        leftMoved = true;
    }
    // This holds when the bounds start more than 6 pixels beyond the right edge. The candidate is
    // just marked here; the limits at the end pull it back inside.
    if (leftPlaceX + w + 8.0 > right)
        leftMoved = true;
    if (ideal.y + h + 8.0 > bottom)
    {
        l.y = lowRow();
        leftMoved = true;
    }

    // An uncorrected right place wins, then an uncorrected left one. Otherwise the candidate
    // nearer to the ideal is taken, the left one on a tie.
    if (!rightMoved)
        return r;
    if (!leftMoved)
        return l;
    Vector2D p = (l - ideal).Length() <= (r - ideal).Length() ? l : r;
    // The lower limit is applied last on both axes, so a label larger than the view keeps its left
    // and top margins and overflows right and bottom.
    p.x = std::min(p.x, right - w - 14.0);
    p.x = std::max(p.x, left + 6.0);
    p.y = std::min(p.y, bottom - h - 14.0);
    p.y = std::max(p.y, top + 6.0);
    return p;
}
