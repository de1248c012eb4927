/*
 * Assembles a 2D cell for tests from its parts.
 */
#include "cells/testsupport/TestCells.h"

namespace KastorinTest
{

std::shared_ptr<TDCell> MakeTDCell(const TDCell::SeriesPtr& series, int width, int height, const OverlayList& overlays)
{
    auto cell = std::make_shared<TDCell>();
    for (const auto& overlay : overlays)
        cell->AddOverlay(overlay);
    // Sized before the series arrives, so SetSeries already runs on a scene of the requested size.
    cell->GetScene()->Resize(width, height);
    if (series)
        cell->SetSeries(series);
    return cell;
}

} // namespace KastorinTest
