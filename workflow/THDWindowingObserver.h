#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Windowing in a 3D window (ToolWindowing drags, ToolWindowHome and the CT presets): windows the
/// event cell's main and fusion volume, stores each window in the VolumeDataModel for the cell's
/// view kind and notifies ChangeWindow, so every cell of that kind follows. A preset leaves a
/// volume that is not CT alone; a volume without a sound default window keeps its window.
class THDWindowingObserver : public DragMoveObserver
{
public:
    THDWindowingObserver();
    ~THDWindowingObserver() override;

    void Update(int code) override;
};
