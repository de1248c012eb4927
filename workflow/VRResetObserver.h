#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Reset VR/MIP (ToolResetVR) on a cell that follows no MPR plane (a MIP cell): its view is reset
/// and rendered.
class VRResetObserver : public DragMoveObserver
{
public:
    VRResetObserver();
    ~VRResetObserver() override;

    void Update(int code) override;
};
