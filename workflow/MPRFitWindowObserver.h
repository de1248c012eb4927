#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Fit (ToolFitWindow) on an MPR cell: its plane type gets zoom 1 and is centred over the
/// volume's centre voxel (ChangeZoom | ChangePan).
class MPRFitWindowObserver : public DragMoveObserver
{
public:
    MPRFitWindowObserver();
    ~MPRFitWindowObserver() override;

    void Update(int code) override;
};
