/*
 * Resets zoom and pan of one plane type in the MPR model when the fit command arrives. It changes
 * no cell itself: the new values go into the shared plane status, and the notification lets
 * MPRObserver move and scale the cells.
 */
#include "workflow/MPRFitWindowObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"
#include "workflow/ToolId.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

MPRFitWindowObserver::MPRFitWindowObserver() = default;

MPRFitWindowObserver::~MPRFitWindowObserver() = default;

void MPRFitWindowObserver::Update(int code)
{
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    Step step;
    if (code != ToolFitWindow || !model || !ReadStep(step))
        return;
    const std::shared_ptr<Cell>& cell = step.cell;
    const std::vector<Cell::VolumePtr> volumes = cell->GetVolumes();
    // A MIP cell follows no plane.
    const std::shared_ptr<MPRModel::MPRStatus> status = model->GetPlaneStatus(cell->GetPlaneType());
    if (volumes.empty() || !status)
        return;
    const Cell::VolumePtr& volume = volumes.front();
    // Rounded down to a whole voxel: 512 columns give 256, 5 give 2.
    const Vector3D voxel(std::floor(volume->GetColumns() * 0.5), std::floor(volume->GetRows() * 0.5),
                         std::floor(volume->GetSlices() * 0.5));
    const Vector3D centre = volume->GetModelMatrix().TransformPoint(voxel);
    // The point of the shown slice over the volume's centre (world points are the cell's
    // measurement points).
    Vector2D view;
    Vector3D onSlice;
    // Going through view coordinates drops the depth, so the fit pans without leaving the shown
    // slice. The status is written only after both conversions succeed.
    if (!cell->MeasurementToView(centre, view) || !cell->ViewToMeasurement(view, onSlice))
        return;
    status->centre = onSlice;
    status->zoom = 1.0;
    // MPRObserver scales by wanted over current zoom, so a cell at zoom 2 gets the factor 0.5.
    model->Notify(ChangeZoom | ChangePan);
}
