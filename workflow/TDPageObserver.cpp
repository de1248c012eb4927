/*
 * Moves a cell to another image of its series, then updates the other cells that depend on it.
 * They can follow in two ways: by showing a matching slice, or by redrawing reference lines when
 * the paged cell is their source. The paged cell gets its new index first because the others are
 * updated from it.
 */
#include "workflow/TDPageObserver.h"

#include "cells/Cell.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "graphics/ReferenceLineOverlay.h"
#include "workflow/SynchronizeModel.h"

TDPageObserver::TDPageObserver() = default;

TDPageObserver::~TDPageObserver() = default;

bool TDPageObserver::IsReferenceLineSource(const std::shared_ptr<Cell>& cell)
{
    const std::shared_ptr<IGraphicOverlay> overlay = cell ? cell->GetOverlay(OverlayReferenceLine) : nullptr;
    const auto* referenceLines = dynamic_cast<const ReferenceLineOverlay*>(overlay.get());
    const std::shared_ptr<ReferenceLineGraphic> graphic = referenceLines ? referenceLines->GetGraphic() : nullptr;
    return graphic && graphic->GetSourceCell() == cell;
}

void TDPageObserver::Page(const std::shared_ptr<Cell>& cell, int delta)
{
    const Cell::SeriesPtr series = cell ? cell->GetSeries() : nullptr;
    if (!series)
        return;
    // The wider type keeps current + delta from overflowing. With 20 images, index 18 and delta 5
    // give 23, cut to 19. The lower limit is checked last, so an empty series ends at 0, not -1.
    const long long count = series->GetImageCount();
    const long long current = cell->GetImageIndex();
    long long target = current + delta;
    if (target >= count)
        target = count - 1;
    if (target < 0)
        target = 0;
    if (target == current)
        return;
    cell->SetImageIndex(static_cast<int>(target));
    RenderCell(cell);

    const bool source = IsReferenceLineSource(cell);
    const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel();
    const bool sliceSync = sync && sync->SyncEnabled && sync->SyncSlicePosition;
    if (!sliceSync && !source)
        return;
    for (const std::shared_ptr<Cell>& other : m_cells)
    {
        if (!other || other == cell)
            continue;
        // A cell whose slice changed is rendered in full; reference lines are tried only when it
        // did not, and then a repaint is enough.
        if (sliceSync && other->SynchronizeSlice(cell))
        {
            RenderCell(other);
        }
        else if (source && other->UpdateReferenceLines())
        {
            other->Repaint();
        }
    }
}
