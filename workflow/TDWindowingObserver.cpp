#include "workflow/TDWindowingObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/ImageDataModel.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/QevDicomImage.h"
#include "workflow/ModelChange.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"

namespace
{
constexpr double kWindowTolerance = 0.001;

bool IsPreset(int code)
{
    return code >= ToolWindowBrain && code <= ToolWindowIAC;
}

bool Differs(double w0, double c0, double w1, double c1)
{
    return std::fabs(c0 - c1) > kWindowTolerance || std::fabs(w0 - w1) > kWindowTolerance;
}
} // namespace

TDWindowingObserver::TDWindowingObserver() = default;

TDWindowingObserver::~TDWindowingObserver() = default;

void TDWindowingObserver::Update(int code)
{
    if (code != ToolWindowing && code != ToolWindowHome && !IsPreset(code))
        return;
    Step step;
    if (!ReadStep(step))
        return;
    const std::shared_ptr<Cell>& cell = step.cell;
    const Cell::ImagePtr image = cell->GetImage();
    if (!image || image->GetSamplesPerPixel() == 3)
        return;

    const std::shared_ptr<WindowingUtility>& rules = WindowingUtility::GetInstance();
    double width = 0.0, center = 0.0;
    if (code == ToolWindowing)
    {
        cell->GetWindowLevel(width, center);
        const double dx = step.current.x - step.start.x;
        const double dy = step.current.y - step.start.y;
        if (image->GetModality() != "PT")
        {
            rules->AdjustWindow(image, dx, dy, width, center);
        }
        else
        {
            // PET windows move by their top and bottom.
            double top = center + width / 2.0;
            double bottom = center - width / 2.0;
            rules->AdjustWindow(image, dx, dy, top, bottom);
            width = top - bottom;
            center = (top + bottom) / 2.0;
        }
    }
    else if (code == ToolWindowHome)
    {
        // Without a sound default (a PET image without SUV calculator) the window stays; a window
        // of width 0 would show nothing but black and white.
        if (!rules->GetDefaultWindow(image, width, center))
            return;
    }
    else
    {
        if (image->GetModality() != "CT" || !rules->GetPreset(code, width, center))
            return;
    }
    if (!std::isfinite(width) || !std::isfinite(center))
        return;

    double oldWidth = 0.0, oldCenter = 0.0;
    cell->GetWindowLevel(oldWidth, oldCenter);
    if (Differs(oldWidth, oldCenter, width, center))
    {
        cell->SetWindowLevel(width, center);
        RenderCell(cell);
    }

    // A drag spreads its window when the button is released. The menu commands write no phase, so
    // they must not depend on the one a drag left behind.
    if (code == ToolWindowing && step.phase == DragMoving)
        return;

    if (const std::shared_ptr<ImageDataModel> model = std::dynamic_pointer_cast<ImageDataModel>(GetDataModel()))
    {
        double modelWidth = 0.0, modelCenter = 0.0;
        model->GetWindow(modelWidth, modelCenter);
        double cellWidth = 0.0, cellCenter = 0.0;
        cell->GetWindowLevel(cellWidth, cellCenter);
        if (Differs(modelWidth, modelCenter, cellWidth, cellCenter))
        {
            model->SetWindow(cellWidth, cellCenter);
            model->Notify(ChangeWindow);
        }
        return;
    }
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncWindowing, SyncWindowLevel);
}
