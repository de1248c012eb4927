#pragma once

#include <memory>

#include "workflow/ZoomObserver.h"

/// Zoom of 2D cells. After a drag the final zoom goes to the window's SeriesDataModel when it has
/// one (cascade window), otherwise to the other cells through TDCell::SynchronizeView under the
/// SyncZoomPan switch. UI thread only.
class TDZoomObserver : public ZoomObserver
{
public:
    TDZoomObserver();
    ~TDZoomObserver() override;

    void SyncZoom(const std::shared_ptr<Cell>& cell) override;
};
