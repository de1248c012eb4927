#pragma once

#include <memory>
#include <vector>

class Cell;
class QObject;

namespace QevDatapackage
{
class QevDicomImage;
class QevDicomSeries;
}

/// What the loader's reports ask of the cells that show a growing series, merged: a cell is
/// refreshed (its image kept, rendered or repainted) and its reference lines computed again once
/// per turn of the event loop, however many reports asked in between. A burst of reports, which
/// the frame handles for up to 50 ms at a stretch, costs one render per cell, not one per report.
/// Without a running event loop (a call from a test) each ask is done at once. UI thread only.
class CellRefreshQueue
{
public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;
    using ImagePtr = std::shared_ptr<QevDatapackage::QevDicomImage>;

    CellRefreshQueue();
    ~CellRefreshQueue();
    CellRefreshQueue(const CellRefreshQueue&) = delete;
    CellRefreshQueue& operator=(const CellRefreshQueue&) = delete;

    /// The cell's series grew. `shown` is the image the cell showed before (empty when not
    /// known): images inserted before it do not change what the cell shows. A cell that had only
    /// images without pixels moves to the first one with pixels. The cell renders when it moved or
    /// when some ask did not know its image; else it repaints (texts and overlays).
    void AskRefresh(const std::shared_ptr<Cell>& cell, const SeriesPtr& series, const ImagePtr& shown);
    /// The cell's reference lines may have moved: they are computed again after the refreshes,
    /// and the cell repaints when one changed.
    void AskReferenceLines(const std::shared_ptr<Cell>& cell);
    /// Does everything asked so far.
    void Flush();
    /// Asks not done yet.
    std::size_t GetPendingCount() const { return m_asks.size(); }

private:
    struct Ask
    {
        std::weak_ptr<Cell> cell;
        SeriesPtr series;    // refresh: the series the cell showed when asked
        ImagePtr shown;      // the image shown before the first ask that knew it
        int indexAsked = -1; // the cell's image index then
        bool refresh = false;
        bool render = false; // some ask did not know the image
        bool referenceLines = false;
    };

    /// The cell's ask, a new one at the end when it has none.
    Ask& FindOrAdd(const std::shared_ptr<Cell>& cell);
    void Schedule();
    static void Refresh(Cell& cell, const Ask& ask);

    std::vector<Ask> m_asks;            // one per cell; a window holds a handful
    std::unique_ptr<QObject> m_context; // the queued flush goes with it
    bool m_bFlushQueued = false;
};
