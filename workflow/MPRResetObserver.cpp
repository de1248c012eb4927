#include "workflow/MPRResetObserver.h"

#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "workflow/ModelChange.h"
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
    const std::shared_ptr<MPRCell> cell = std::dynamic_pointer_cast<MPRCell>(step.cell);
    if (!cell || !cell->HasValidImage())
        return;
    model->ResetFromVolume(cell->GetVolume());
    model->Notify(ChangeAll);
}
