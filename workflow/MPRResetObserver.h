#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Reset MPR (ToolResetMPR) on an MPR cell with an image: the MPRModel is reset from the cell's
/// main volume and every change notified (ChangeAll). Nothing on a MIP cell.
class MPRResetObserver : public DragMoveObserver
{
public:
    MPRResetObserver();
    ~MPRResetObserver() override;

    void Update(int code) override;
};
