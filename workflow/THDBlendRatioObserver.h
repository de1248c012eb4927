#pragma once

#include <memory>
#include <vector>

#include "workflow/DragMoveObserver.h"

class THDCell;

/// Blend drags (ToolBlendRatio) on a fused cell: 0.002 per pixel of vertical drag, live; at the
/// end the ratio goes into the VolumeDataModel (ChangeBlendRatio). No tool sends it today; the
/// blend popup sets the ratio through the frame.
class THDBlendRatioObserver : public DragMoveObserver
{
public:
    THDBlendRatioObserver();
    ~THDBlendRatioObserver() override;

    void Update(int code) override;

    /// The cells whose blend ratio it drags, from the control that made them.
    void SetVolumeCells(const std::vector<std::shared_ptr<THDCell>>& cells) { m_volumeCells = cells; }

private:
    std::vector<std::shared_ptr<THDCell>> m_volumeCells;
};
