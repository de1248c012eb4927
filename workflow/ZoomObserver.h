#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Zoom drags on the drag bus (ToolZoom): each move multiplies the event cell's zoom by
/// e^(dy / scene height) (dragging up enlarges), at most x10 and at least x0.1 per step, with the
/// total zoom kept within 0.1 to 15, in interactive mode; the end of the drag renders the cell once
/// more at full detail and hands the final zoom on (SyncZoom). UI thread only.
class ZoomObserver : public DragMoveObserver
{
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 15.0;

    ZoomObserver();
    ~ZoomObserver() override;

    void Update(int code) override;

    /// Spreads the final zoom of `cell` after a drag; nothing in the base.
    virtual void SyncZoom(const std::shared_ptr<Cell>& cell);

    /// The factor one drag step applies to a view of that height and current zoom; 1 (no change)
    /// while the view has no height or the zoom is not a positive number.
    static double StepFactor(double startY, double currentY, int sceneHeight, double zoom);
};
