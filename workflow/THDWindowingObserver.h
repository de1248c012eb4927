#pragma once

#include <memory>
#include <vector>

#include "workflow/DragMoveObserver.h"

class THDCell;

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

    /// The cells whose volumes it windows, from the control that made them.
    void SetVolumeCells(const std::vector<std::shared_ptr<THDCell>>& cells) { m_volumeCells = cells; }

private:
    std::vector<std::shared_ptr<THDCell>> m_volumeCells;
};
