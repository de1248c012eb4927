#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Fit (ToolFitWindow) on a cell that follows no MPR plane (a MIP cell): its view is fitted and
/// rendered.
class VRFitWindowObserver : public DragMoveObserver
{
public:
    VRFitWindowObserver();
    ~VRFitWindowObserver() override;

    void Update(int code) override;
};
