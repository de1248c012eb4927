#include "workflow/MPRFitWindowObserver.h"

#include <cmath>

#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/PlaneType.h"
#include "dicomdata/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"
#include "workflow/ModelChange.h"
#include "workflow/ToolId.h"

using VornDicomArithmetic::Vector3D;

MPRFitWindowObserver::MPRFitWindowObserver() = default;

MPRFitWindowObserver::~MPRFitWindowObserver() = default;

void MPRFitWindowObserver::Update(int code)
{
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    Step step;
    if (code != ToolFitWindow || !model || !ReadStep(step))
        return;
    const std::shared_ptr<MPRCell> cell = std::dynamic_pointer_cast<MPRCell>(step.cell);
    const MPRCell::VolumePtr volume = cell ? cell->GetVolume() : nullptr;
    if (!volume)
        return;
    const std::shared_ptr<MPRModel::MPRStatus> status = model->GetPlaneStatus(GetPlaneType(cell->m_index));
    if (!status)
        return;
    const Vector3D voxel(std::floor(volume->GetColumns() * 0.5), std::floor(volume->GetRows() * 0.5),
                         std::floor(volume->GetSlices() * 0.5));
    const Vector3D centre = volume->GetModelMatrix().TransformPoint(voxel);
    // The point of the shown slice over the volume's centre.
    status->centre = cell->ViewToWorld(cell->WorldToView(centre));
    status->zoom = 1.0;
    model->Notify(ChangeZoom | ChangePan);
}
