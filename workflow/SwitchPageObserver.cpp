#include "workflow/SwitchPageObserver.h"

#include <cmath>

#include "cells/DragMoveModel.h"
#include "workflow/ToolId.h"

namespace
{
// A drag pages only within 20 degrees of the vertical, either way.
constexpr double kMaxAngleFromVertical = 0.3490658503988659;
constexpr double kMinAngleFromVerticalReversed = 2.792526803190927;
// Far more images than any series has; keeps the rounding inside int.
constexpr double kLargestStep = 1e9;
} // namespace

SwitchPageObserver::SwitchPageObserver() = default;

SwitchPageObserver::~SwitchPageObserver() = default;

int SwitchPageObserver::PageDelta(int phase, const VornDicomArithmetic::Vector2D& start,
                                  const VornDicomArithmetic::Vector2D& current)
{
    if (phase == DragWheel)
    {
        // The cell window stores the page step in both coordinates.
        if (!std::isfinite(current.y))
            return 0;
        const double step = std::fmax(-kLargestStep, std::fmin(kLargestStep, current.y));
        return static_cast<int>(std::lround(step));
    }
    const VornDicomArithmetic::Vector2D v = current - start;
    const double length = v.Length();
    if (!(length >= 1.0) || !std::isfinite(length))
        return 0;
    const double angle = v.AngleTo(VornDicomArithmetic::Vector2D(0.0, 1.0));
    if (angle < kMaxAngleFromVertical || angle > kMinAngleFromVerticalReversed)
        return v.y > 0.0 ? 1 : -1;
    return 0;
}

void SwitchPageObserver::Update(int code)
{
    Step step;
    if (code != ToolPage || !ReadStep(step))
        return;
    const int delta = PageDelta(step.phase, step.start, step.current);
    // A wheel step of 0 pages nowhere, like a sideways drag.
    if (delta != 0)
        Page(step.cell, delta);
}
