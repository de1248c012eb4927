/*
 * Draws one series as a tile and turns mouse input on it into a selection, then a drag or a posted
 * click. SetSeries stores the series and its picture buffer, has the thumbnail rendered and caches
 * the description; paintEvent then works from the buffer and the cached text, and reads the image
 * count and first image from the series anew. The series is held weakly, so each step locks it
 * first and does nothing, or returns an empty result, once it has gone. Press, move and release
 * share m_bPressed and m_ptPress, and one press ends in a drag, a click or neither.
 */
#include "shell/SeriesPanel.h"

#include <QDrag>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "cells/ICellFrame.h"
#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "platform/MessageService.h"
#include "platform/SeriesDragRecord.h"
#include "platform/WindowMessages.h"
#include "scene/RenderThumbnail.h"
#include "shell/MainFrm.h"
#include "shell/SeriesSelectedPayload.h"
#include "shell/TileFonts.h"

namespace
{
// Columns at the left edge that stay background; picture, texts and frame all start to the right
// of them.
constexpr int kIndent = 12;
// The two distances leave a gap: a move of (10, 2) is no drag because y stays below 3, and no
// click on release because x exceeds 1. The tile is then merely selected.
constexpr int kDragDistance = 3;
constexpr int kClickDistance = 1;
const QColor kBackground(64, 64, 64);
const QColor kFrameOuter(77, 165, 255);
} // namespace

// 95 x 95 x 4 gives 36100 bytes, zeroed; the loop then sets each fourth byte, starting at index 3,
// to 255, which makes the black opaque.
SeriesThumbnail::SeriesThumbnail() : pixels(static_cast<size_t>(SeriesPanel::kThumbnailSize) * SeriesPanel::kThumbnailSize * 4, 0)
{
    for (size_t alpha = 3; alpha < pixels.size(); alpha += 4)
        pixels[alpha] = 255;
}

SeriesPanel::SeriesPanel(QWidget* parent) : QWidget(parent), m_thumbnail(std::make_shared<SeriesThumbnail>())
{
    // Qt no longer clears the widget before a paint, so paintEvent has to fill the whole rectangle
    // itself, also when the series has gone.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SeriesPanel::~SeriesPanel() = default;

void SeriesPanel::SetSeries(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series)
{
    // A fresh buffer each time: the old one may be shared with its supplier and still hold the
    // previous series' picture.
    SetSeries(series, std::make_shared<SeriesThumbnail>());
}

void SeriesPanel::SetSeries(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series,
                            std::shared_ptr<SeriesThumbnail> thumbnail)
{
    // Must come before the two refresh calls, which read the series through GetSeries.
    m_wpSeries = series;
    // A null argument is replaced, so m_thumbnail is never null; painting and GetThumbnail
    // dereference it unchecked.
    m_thumbnail = thumbnail ? std::move(thumbnail) : std::make_shared<SeriesThumbnail>();
    RefreshThumbnail(); // nothing when it was drawn from pixels already
    Refresh();
}

void SeriesPanel::RefreshThumbnail()
{
    const auto series = GetSeries();
    if (m_thumbnail->hasPixels || !series)
        return;
    // The middle image, or the nearest one that has pixels when it has none.
    const int withPixels = series->IndexOfImageWithPixels(series->GetImageCount() / 2);
    // A negative index means no image has pixels yet. The middle image is rendered all the same,
    // but hasPixels stays false, so a later call tries again.
    const auto image = withPixels >= 0 ? series->GetImage(withPixels) : series->GetMiddleImage();
    if (!image)
        return;
    VornDicomScene::RenderThumbnail(image, m_thumbnail->pixels.data());
    // The flag lives in the shared buffer, so a tile given the same thumbnail later skips the
    // rendering too.
    m_thumbnail->hasPixels = image->GetPixelData() != nullptr;
}

void SeriesPanel::Refresh()
{
    // Painting uses this cached text, so a changed description or privacy setting shows only after
    // another Refresh.
    m_description = QString::fromStdString(GetDescriptionText());
    setToolTip(m_description);
    update();
}

std::shared_ptr<QevDatapackage::QevDicomSeries> SeriesPanel::GetSeries() const
{
    return m_wpSeries.lock();
}

std::string SeriesPanel::GetDescriptionText() const
{
    const auto series = GetSeries();
    if (!series)
        return std::string();
    return QevDatapackage::PatientPrivacy::ShownText(series->GetSeriesDescription(), series->GetPatientIdentity());
}

std::string SeriesPanel::GetTooltipText() const
{
    return GetDescriptionText();
}

int SeriesPanel::GetImageCountShown() const
{
    const auto series = GetSeries();
    if (!series)
        return 0;
    // With 120 headers pre-read and 40 images loaded the tile shows 120, so the number does not
    // drop when loading starts.
    return std::max(static_cast<int>(series->GetKnownPreInfoCount()), static_cast<int>(series->GetImageCount()));
}

void SeriesPanel::SetSelected(bool selected)
{
    if (selected == m_bSelected)
        return;
    m_bSelected = selected;
    update();
}

void SeriesPanel::SetSecondary(bool secondary)
{
    if (secondary == m_bSecondary)
        return;
    m_bSecondary = secondary;
    update();
}

QMimeData* SeriesPanel::CreateDragData() const
{
    const auto series = GetSeries();
    if (!series)
        return nullptr;
    auto* data = new QMimeData;
    // The record names the series by patient, study and series identifiers, not by pointer.
    data->setData(SeriesDragRecord::kMimeType,
                  SeriesDragRecord::Write(series->GetPatientID(), series->GetStudyInstanceUID(),
                                          series->GetSeriesInstanceUID()));
    return data;
}

void SeriesPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    const auto series = GetSeries();
    if (!series)
        return;
    const QRect working(kIndent, 0, width() - kIndent, height() - 1);
    const auto first = series->GetImage(0);
    // An inverted image with one sample per pixel gets a white surround instead of black; only the
    // first image decides.
    const bool whiteFace = first && first->IsInverted() && first->GetSamplesPerPixel() == 1;
    painter.fillRect(working, whiteFace ? Qt::white : Qt::black);

    // QImage wraps the buffer without copying it, so the buffer must stay alive and unchanged in
    // size until the picture is drawn.
    const QImage thumbnail(m_thumbnail->pixels.data(), kThumbnailSize, kThumbnailSize, kThumbnailSize * 4, QImage::Format_RGB32);
    const int x = kIndent + static_cast<int>((working.width() - kThumbnailSize) * 0.5);
    // Two thirds of the spare height go above the picture: at a tile height of 119, 118 - 95
    // leaves 23, so y is 15 and 8 rows remain below.
    const int y = static_cast<int>((working.height() - kThumbnailSize) / 3.0 * 2);
    painter.drawImage(QPoint(x, y), thumbnail);

    painter.setFont(TileFonts::Regular(10));
    const QFontMetrics metrics(painter.font());
    const int cy = metrics.height();
    const auto drawText = [&](QRect box, const QString& text) {
        const QString elided = TileFonts::FitText(metrics, text, box.width());
        // Never clipped: the text fits the box's width already (a box sized to its text may be a
        // fraction of a pixel narrower than the glyphs), and a box one line high cuts what lies
        // below the descent, such as an underscore, which then reads as a space.
        const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip;
        // The black copy, one pixel right and down, is drawn first so that the white text lies on
        // top of its shadow.
        painter.setPen(Qt::black);
        painter.drawText(box.translated(1, 1), flags, elided);
        painter.setPen(Qt::white);
        painter.drawText(box, flags, elided);
    };

    // The title keeps clear of the selection's two-pixel frame (and its own shadow), or a title
    // just as wide as the tile loses its first and last letters when the tile is selected.
    const QRect titleArea = working.adjusted(3, 0, -3, 0);
    const QString& description = m_description;
    const int descriptionWidth = metrics.horizontalAdvance(description);
    QRect descriptionBox(titleArea.left(), 5, titleArea.width(), cy);
    // A title that fits gets a box of its own width, centred; a wider one keeps the full title
    // area, and drawText shortens it to that width.
    if (descriptionWidth <= titleArea.width())
    {
        const int left = titleArea.center().x() + 1 - static_cast<int>(descriptionWidth * 0.5);
        descriptionBox = QRect(left, 5, descriptionWidth, cy);
    }
    drawText(descriptionBox, description);

    const int bottom = height() - 5;
    const QString count = QString::number(GetImageCountShown());
    const int countWidth = metrics.horizontalAdvance(count);
    drawText(QRect(width() - 4 - countWidth, bottom - cy, countWidth, cy), count);
    if (m_bSecondary)
    {
        const QString up = QStringLiteral("up");
        drawText(QRect(working.left() + 4, bottom - cy, metrics.horizontalAdvance(up), cy), up);
    }

    if (m_bSelected)
    {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(kFrameOuter);
        // drawRect with a one-pixel pen covers one column and row more than the size given, so
        // this frame ends exactly at the last column, width() - 1. The black one lies one pixel
        // inside it.
        painter.drawRect(kIndent, 0, width() - 1 - kIndent, height() - 2);
        painter.setPen(Qt::black);
        painter.drawRect(kIndent + 1, 1, width() - 3 - kIndent, height() - 4);
    }
}

void SeriesPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !GetSeries())
        return;
    m_bPressed = true;
    m_ptPress = event->position().toPoint();
    SetSelected(true);
    emit Pressed(this);
}

void SeriesPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bPressed)
        return;
    const QPoint delta = event->position().toPoint() - m_ptPress;
    if (std::abs(delta.x()) < kDragDistance || std::abs(delta.y()) < kDragDistance)
        return;
    // Cleared before the drag, whose exec runs its own event loop: further moves must not start a
    // second drag, nor a release count as a click.
    m_bPressed = false;
    StartDrag();
}

void SeriesPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bPressed || event->button() != Qt::LeftButton)
        return;
    m_bPressed = false;
    const QPoint delta = event->position().toPoint() - m_ptPress;
    if (std::abs(delta.x()) <= kClickDistance && std::abs(delta.y()) <= kClickDistance)
        PostClick();
}

void SeriesPanel::StartDrag()
{
    QMimeData* data = CreateDragData();
    // The series can go between press and drag; no drag starts then.
    if (!data)
        return;
    auto* drag = new QDrag(this); // Qt deletes it when the drag ends
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
}

void SeriesPanel::PostClick()
{
    const auto series = GetSeries();
    // Outside a CMainFrame the cast gives null and the click posts nothing.
    auto* frame = dynamic_cast<CMainFrame*>(ICellFrame::Of(this));
    if (!series || !frame)
        return;
    auto payload = std::make_unique<SeriesSelectedPayload>();
    payload->series = series;
    MessageService::Post(frame->GetMessageHandle(), WM_SERIES_SELECTED, 0, 0, std::move(payload));
}
