#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// In-plane rotation drags of 2D cells (ToolPlaneRotate): each move turns the event cell's view about the
/// image centre, in interactive mode. At the end of the drag the cell is rendered once more at full
/// detail; then the window's SeriesDataModel takes the new screen axes (cascade window), or, under
/// the SyncOrientation switch, the other cells on parallel planes of the same frame of reference
/// take the view: its rotation, centre and zoom. UI thread only.
class TDRotate2DObserver : public DragMoveObserver
{
public:
    TDRotate2DObserver();
    ~TDRotate2DObserver() override;

    void Update(int code) override;
};
