/*
 * Turns a rotation drag into one world-space matrix and applies it to the plane directions stored
 * in the model. The two tools differ only in how they build that matrix: from the angle swept
 * around the cross point, or from a trackball. The cells serve to read the camera and convert
 * points; they are not changed here, and observers hear of the turn once all directions are
 * written.
 */
#include "workflow/MPRRotateObserver.h"

#include <cmath>
#include <vector>

#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "cells/PlaneType.h"
#include "foundation/Camera.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Quaternion.h"
#include "foundation/Trackball.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"

using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Quaternion;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

MPRRotateObserver::MPRRotateObserver() = default;

MPRRotateObserver::~MPRRotateObserver() = default;

void MPRRotateObserver::Update(int code)
{
    if (code != ToolPlaneRotate && code != ToolRotate)
        return;
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    Step step;
    if (!model || !ReadStep(step))
        return;
    const std::shared_ptr<MPRCell> cell = FindCell(m_mprCells, step.cell);
    if (!cell)
        return;
    // By default just the event cell's own plane turns; SyncOrientation replaces the list with all
    // three.
    std::vector<int> planes{cell->GetPlaneType()};
    const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel();
    if (sync && sync->SyncOrientation)
        planes = {PlaneAxial, PlaneCoronal, PlaneSagittal};
    const Vector3D cp = model->GetCrossPoint();

    Matrix4x4 turn;
    if (code == ToolPlaneRotate)
    {
        // Arms from the cross point to the pointer. An arm of almost no length has no direction,
        // so a step that touches the cross point is dropped. Arms pointing right and down give a
        // quarter turn.
        const Vector3D a = cell->ViewToWorld(step.current) - cp;
        const Vector3D b = cell->ViewToWorld(step.start) - cp;
        if (a.Length() < 1e-7 || b.Length() < 1e-7)
            return;
        turn = Quaternion(a.AngleTo(b), a.CrossProduct(b)).ToMatrix();
    }
    else
    {
        // A view that was never sized has no trackball.
        if (step.width <= 0 || step.height <= 0)
            return;
        // The trackball takes fractions of the view size: x = 256 in a view 512 wide becomes 0.5.
        const double w = step.width, h = step.height;
        const Matrix4x4 rotation = VornDicomArithmetic::TrackballRotation(
                                       Vector2D(step.start.x / w, step.start.y / h),
                                       Vector2D(step.current.x / w, step.current.y / h), Vector2D(0.0, 0.0), 1.0, 1.0)
                                       .ToMatrix();
        VornDicomArithmetic::Camera camera = cell->GetCamera();
        const Matrix4x4 view = camera.GetViewMatrix();
        if (std::fabs(view.Determinant()) <= 1e-15)
            return;
        // The trackball turns about the cross point as the view sees it.
        const Matrix4x4 m =
            Matrix4x4::Translation(view.TransformPoint(cp) - view.TransformPoint(camera.GetFocalPoint())) * view;
        if (!m.IsInvertible())
            return;
        // Read from right to left: into the view's frame, the trackball turn, and back to world
        // space.
        turn = m.Inverse() * rotation * m;
    }
    for (int plane : planes)
    {
        if (const std::shared_ptr<MPRModel::MPRStatus> status = model->GetPlaneStatus(plane))
        {
            // One matrix for both directions, and for each listed plane, keeps the angles between
            // them.
            status->firstDirection = turn.TransformVector(status->firstDirection);
            status->secondDirection = turn.TransformVector(status->secondDirection);
        }
    }
    model->Notify(ChangeOrientation);
}
