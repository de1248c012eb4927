#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Rotation drags on an MPR cell (ToolPlaneRotate in the plane, ToolRotate as a trackball): turns
/// the directions of the cell's plane type in the MPRModel (of all three with SyncOrientation)
/// about the cross point and notifies ChangeOrientation; the MPRObserver turns the cells.
class MPRRotateObserver : public DragMoveObserver
{
public:
    MPRRotateObserver();
    ~MPRRotateObserver() override;

    void Update(int code) override;
};
