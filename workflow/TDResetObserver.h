#pragma once

#include "workflow/DragMoveObserver.h"

/// The "Reset Cell" command on a 2D cell (ToolResetCell): zoom 1, no pan, no rotation. In a cascade
/// window only the SeriesDataModel changes (zoom 1, pan (0, 0), the axes of an unturned view) and its
/// observer applies it; otherwise the event cell is reset and rendered and the other cells follow
/// through TDCell::SynchronizeView under the SyncZoomPan switch. Needs an image with pixel data.
/// UI thread only.
class TDResetObserver : public DragMoveObserver
{
public:
    TDResetObserver();
    ~TDResetObserver() override;

    void Update(int code) override;
};
