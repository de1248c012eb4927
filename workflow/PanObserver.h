#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Pan drags on the drag bus (ToolPan): each move shifts the event cell's view by the whole
/// pixels moved, in interactive mode; the end of the drag renders the cell once more at full detail
/// and hands the final pan on (SyncPan). UI thread only.
class PanObserver : public DragMoveObserver
{
public:
    PanObserver();
    ~PanObserver() override;

    void Update(int code) override;

    /// Spreads the final pan of `cell` after a drag; nothing in the base.
    virtual void SyncPan(const std::shared_ptr<Cell>& cell);
};
