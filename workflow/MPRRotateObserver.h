#pragma once

#include <memory>
#include <vector>

#include "workflow/DragMoveObserver.h"

class MPRCell;

/// Rotation drags on an MPR cell (ToolPlaneRotate in the plane, ToolRotate as a trackball): turns
/// the directions of the cell's plane type in the MPRModel (of all three with SyncOrientation)
/// about the cross point and notifies ChangeOrientation; the MPRObserver turns the cells.
class MPRRotateObserver : public DragMoveObserver
{
public:
    MPRRotateObserver();
    ~MPRRotateObserver() override;

    void Update(int code) override;

    /// The MPR cells whose planes it turns, from the control that made them.
    void SetMPRCells(const std::vector<std::shared_ptr<MPRCell>>& cells) { m_mprCells = cells; }

private:
    std::vector<std::shared_ptr<MPRCell>> m_mprCells;
};
