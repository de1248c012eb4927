#pragma once

#include "workflow/DragMoveObserver.h"

/// The "Fit Window" command on a 2D cell (ToolFitWindow): zoom 1 with the image centred. In a cascade
/// window only the SeriesDataModel changes (zoom 1, pan (0, 0)) and its observer applies it;
/// otherwise the event cell is fitted and rendered and the other cells follow through
/// TDCell::SynchronizeView under the SyncZoomPan switch. Needs an image with pixel data. UI thread
/// only.
class TDFitWindowObserver : public DragMoveObserver
{
public:
    TDFitWindowObserver();
    ~TDFitWindowObserver() override;

    void Update(int code) override;
};
