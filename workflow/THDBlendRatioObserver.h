#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Blend drags (ToolBlendRatio) on a fused cell: 0.002 per pixel of vertical drag, live; at the
/// end the ratio goes into the VolumeDataModel (ChangeBlendRatio). No tool sends it today; the
/// blend popup sets the ratio through the frame.
class THDBlendRatioObserver : public DragMoveObserver
{
public:
    THDBlendRatioObserver();
    ~THDBlendRatioObserver() override;

    void Update(int code) override;
};
