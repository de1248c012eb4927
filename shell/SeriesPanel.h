#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace QevDatapackage
{
class QevDicomSeries;
}

/// A series tile's picture: 95 x 95 pixels of blue, green, red, 255, rows top down, opaque black
/// until rendered. The pane keeps one per series, so a tile handed to another series and back
/// does not render it again.
struct SeriesThumbnail
{
    SeriesThumbnail();

    std::vector<unsigned char> pixels;
    bool hasPixels = false; // drawn from an image with pixels: never drawn again
};

/// The navigation pane's tile of one series: a 95 x 95 thumbnail of its middle image (rendered
/// once, when the tile gets its series), the description, the image count and, when marked, a
/// blue frame (selected) or "up" (a secondary series of the selection). A click opens the series
/// in the frame's active cell; a drag of at least 3 px in both directions carries it to a cell.
/// UI thread only.
class SeriesPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 119;
    static constexpr int kThumbnailSize = 95;

    explicit SeriesPanel(QWidget* parent = nullptr);
    ~SeriesPanel() override;

    /// Kept weakly; renders the thumbnail of its middle image when it has one.
    void SetSeries(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series);
    /// The same, drawing into `thumbnail` (kept) unless it was drawn from an image with pixels.
    void SetSeries(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series,
                   std::shared_ptr<SeriesThumbnail> thumbnail);
    /// The series grew: a thumbnail drawn from an image without pixels is drawn again from the
    /// image with pixels nearest the middle, once there is one.
    void RefreshThumbnail();
    /// Reads the description and tooltip again (the hide-patient-data flag changed) and repaints.
    void Refresh();
    /// Empty when it has gone.
    std::shared_ptr<QevDatapackage::QevDicomSeries> GetSeries() const;

    /// The series description as the tile shows it (the patient masked in it while patient data
    /// is hidden); empty when the series has gone.
    std::string GetDescriptionText() const;
    /// GetDescriptionText.
    std::string GetTooltipText() const;
    /// The larger of the numbers of pre-read headers and of loaded images.
    int GetImageCountShown() const;

    bool IsSelected() const { return m_bSelected; }
    bool IsSecondary() const { return m_bSecondary; }
    /// Repaints when the mark changes.
    void SetSelected(bool selected);
    void SetSecondary(bool secondary);

    /// 95 x 95 pixels of blue, green, red, 255, rows top down; opaque black until rendered.
    const std::vector<unsigned char>& GetThumbnail() const { return m_thumbnail->pixels; }

    /// What a drag of this tile carries: the series' drag record under its MIME type. Null when
    /// the series has gone. The caller owns it.
    QMimeData* CreateDragData() const;

signals:
    /// Button down on a tile with a series; the pane makes it the only selected tile.
    void Pressed(SeriesPanel* panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    /// Runs the drag loop with CreateDragData.
    virtual void StartDrag();
    /// Posts WM_SERIES_SELECTED with the series to the frame the tile lives in.
    virtual void PostClick();

private:
    bool m_bPressed = false;
    QPoint m_ptPress;
    bool m_bSelected = false;
    bool m_bSecondary = false;
    std::shared_ptr<SeriesThumbnail> m_thumbnail;
    std::weak_ptr<QevDatapackage::QevDicomSeries> m_wpSeries;
    QString m_description; // as read by Refresh
};
