#include "workflow/TDRotate2DObserver.h"

#include <array>
#include <cmath>

#include "cells/DragMoveModel.h"
#include "cells/TDCell.h"
#include "foundation/Vector3D.h"
#include "workflow/ModelChange.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
constexpr double kTolerance = 1e-7;

bool Differs(const Vector2D& a, const Vector2D& b)
{
    return std::fabs(a.x - b.x) > kTolerance || std::fabs(a.y - b.y) > kTolerance;
}

bool Differs(const Vector3D& a, const Vector3D& b)
{
    return std::fabs(a.x - b.x) > kTolerance || std::fabs(a.y - b.y) > kTolerance ||
           std::fabs(a.z - b.z) > kTolerance;
}
} // namespace

TDRotate2DObserver::TDRotate2DObserver() = default;

TDRotate2DObserver::~TDRotate2DObserver() = default;

bool TDRotate2DObserver::FollowView(TDCell& target, const std::shared_ptr<Cell>& source)
{
    if (!target.CanSynchronizeView(source))
        return false;
    std::array<Vector3D, 4> shown, wanted;
    if (!target.GetViewCornersInPatient(shown) || !source->GetViewCornersInPatient(wanted))
        return false;
    Vector3D normal = (shown[1] - shown[0]).CrossProduct(shown[3] - shown[0]);
    if (!normal.Normalize())
        return false;
    // The source's view, moved along the normal into this cell's plane.
    bool differs = false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
    {
        wanted[i] = wanted[i] - normal * (wanted[i] - shown[0]).DotProduct(normal);
        differs = differs || Differs(wanted[i], shown[i]);
    }
    return differs && target.SetViewFromPatientCorners(wanted);
}

void TDRotate2DObserver::Update(int code)
{
    Step step;
    if (code != ToolPlaneRotate || !ReadStep(step))
        return;
    const std::shared_ptr<Cell>& cell = step.cell;
    if (step.phase == DragMoving)
    {
        if (Differs(step.start, step.current))
            ChangeInteractively(cell, [&] { cell->RotateInPlane(step.start, step.current); });
        return;
    }
    // Like pan and zoom, the end of the drag goes back to full detail; a rotation left in
    // interactive mode would keep the cell at its drag quality.
    if (!LeaveInteractiveMode(cell))
        return;

    if (const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel()))
    {
        Vector2D a1, a2;
        if (!cell->GetScreenAxes(a1, a2))
            return;
        Vector2D m1, m2;
        model->GetOrientation(m1, m2);
        if (Differs(a1, m1) || Differs(a2, m2))
        {
            model->SetOrientation(a1, a2);
            model->Notify(ChangeOrientation);
        }
        return;
    }
    // The other cells take the view as it is on the screen: rotation, centre and zoom.
    const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel();
    if (!sync || !sync->SyncEnabled || !sync->SyncOrientation)
        return;
    for (const std::shared_ptr<Cell>& other : m_cells)
    {
        const std::shared_ptr<TDCell> target = std::dynamic_pointer_cast<TDCell>(other);
        if (target && other != cell && FollowView(*target, cell))
            RenderCell(other);
    }
}
