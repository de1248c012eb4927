/*
 * Turns zoom steps read from the drag model into scene zooms. Update drops other codes, StepFactor
 * limits the factor, and a step of another phase than moving leaves interactive mode before
 * SyncZoom gets the cell.
 */
#include "workflow/ZoomObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "scene/SceneBase.h"
#include "workflow/ToolId.h"

namespace
{
constexpr double kMaxStep = 10.0;
constexpr double kMinStep = 0.1;
constexpr double kStepTolerance = 0.001;
} // namespace

ZoomObserver::ZoomObserver() = default;

ZoomObserver::~ZoomObserver() = default;

void ZoomObserver::SyncZoom(const std::shared_ptr<Cell>&) {}

double ZoomObserver::StepFactor(double startY, double currentY, int sceneHeight, double zoom)
{
    // A scene that was never sized has height 0: dividing by it would jump straight to x10.
    if (sceneHeight <= 0 || !(zoom > 0.0) || !std::isfinite(zoom))
        return 1.0;
    // Being exponential, steps multiply: moving from y 60 to 10 at height 100 gives e^0.5, about
    // 1.65, however many steps it takes.
    double step = std::exp((startY - currentY) / sceneHeight);
    // Only NaN differs from itself, and it would pass every clamp below.
    if (!(step == step))
        return 1.0;
    if (step > kMaxStep)
        step = kMaxStep;
    else if (step < kMinStep)
        step = kMinStep;
    // At zoom 10 a step of 2 would reach 20, so it becomes 1.5.
    if (zoom * step < kMinZoom)
        step = kMinZoom / zoom;
    else if (zoom * step > kMaxZoom)
        step = kMaxZoom / zoom;
    return step;
}

void ZoomObserver::Update(int code)
{
    Step step;
    if (code != ToolZoom || !ReadStep(step))
        return;
    if (step.phase == DragMoving)
    {
        const std::shared_ptr<VornDicomScene::SceneBase> scene = step.cell->GetScene();
        if (!scene)
            return;
        const double factor = StepFactor(step.start.y, step.current.y, step.height, scene->GetZoomFactor());
        if (std::fabs(factor - 1.0) > kStepTolerance)
            ChangeInteractively(step.cell, [&] { step.cell->Zoom(factor); });
        return;
    }
    if (LeaveInteractiveMode(step.cell))
        SyncZoom(step.cell);
}
