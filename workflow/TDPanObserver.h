#pragma once

#include <memory>

#include "workflow/PanObserver.h"

/// Pan of 2D cells. After a drag the final pan goes to the window's SeriesDataModel when it has one
/// (cascade window: the image centre becomes the model's pan), otherwise to the other cells through
/// TDCell::SynchronizeView under the SyncZoomPan switch. UI thread only.
class TDPanObserver : public PanObserver
{
public:
    TDPanObserver();
    ~TDPanObserver() override;

    void SyncPan(const std::shared_ptr<Cell>& cell) override;
};
