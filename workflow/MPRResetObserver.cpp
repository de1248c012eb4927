/*
 * Resets the data model from the event cell's first volume, then sends a single notification. A
 * wrong code, a failed ReadStep, a cell without a plane type or one without a valid image leaves
 * the model untouched.
 */
#include "workflow/MPRResetObserver.h"

#include "cells/Cell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "cells/PlaneType.h"
#include "workflow/ToolId.h"

MPRResetObserver::MPRResetObserver() = default;

MPRResetObserver::~MPRResetObserver() = default;

void MPRResetObserver::Update(int code)
{
    if (code != ToolResetMPR)
        return;
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    Step step;
    if (!model || !ReadStep(step))
        return;
    if (step.cell->GetPlaneType() == PlaneNone || !step.cell->HasValidImage())
        return;
    const std::vector<Cell::VolumePtr> volumes = step.cell->GetVolumes();
    // A cell without volumes still resets the model, with a null volume.
    model->ResetFromVolume(volumes.empty() ? nullptr : volumes.front());
    model->Notify(ChangeAll);
}
