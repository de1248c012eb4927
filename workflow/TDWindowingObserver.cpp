#include "workflow/TDWindowingObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/ImageDataModel.h"
#include "cells/ModelChange.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/records/QevDicomImage.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"

TDWindowingObserver::TDWindowingObserver() = default;

TDWindowingObserver::~TDWindowingObserver() = default;

void TDWindowingObserver::Update(int code)
{
    if (!WindowingUtility::IsWindowCommand(code))
        return;
    Step step;
    if (!ReadStep(step))
        return;
    const std::shared_ptr<Cell>& cell = step.cell;
    const Cell::ImagePtr image = cell->GetImage();
    if (!image || image->GetSamplesPerPixel() == 3)
        return;

    double width = 0.0, center = 0.0;
    if (code == ToolWindowing)
        cell->GetWindowLevel(width, center);
    // A drag step that cannot move a PT window (no value range) leaves it as it is; the release
    // still spreads it.
    if (!WindowingUtility::GetInstance()->GetCommandWindow(code, image, step.current.x - step.start.x,
                                                           step.current.y - step.start.y, width, center) &&
        code != ToolWindowing)
        return;
    if (!std::isfinite(width) || !std::isfinite(center))
        return;

    double oldWidth = 0.0, oldCenter = 0.0;
    cell->GetWindowLevel(oldWidth, oldCenter);
    if (WindowingUtility::WindowsDiffer(oldWidth, oldCenter, width, center))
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
        if (WindowingUtility::WindowsDiffer(modelWidth, modelCenter, cellWidth, cellCenter))
        {
            model->SetWindow(cellWidth, cellCenter);
            model->Notify(ChangeWindow);
        }
        return;
    }
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncWindowing, SyncWindowLevel);
}
