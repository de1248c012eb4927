#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Rotation drags on a cell that follows no MPR plane (a MIP cell): ToolPlaneRotate turns the
/// projection about the viewing axis, ToolRotate orbits the camera; live in interactive mode, once
/// more at full detail at the end.
class VRRotateObserver : public DragMoveObserver
{
public:
    VRRotateObserver();
    ~VRRotateObserver() override;

    void Update(int code) override;
};
