#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// The single-click locate (ToolLocate) in a 3D cell with an image: the clicked world point becomes
/// the MPR cross point (ChangeCrossPoint). A click in a MIP cell outside the main volume's voxels
/// does nothing.
class LocateObserver : public DragMoveObserver
{
public:
    LocateObserver();
    ~LocateObserver() override;

    void Update(int code) override;
};
