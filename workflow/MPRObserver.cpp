#include "workflow/MPRObserver.h"

#include <cmath>

#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "foundation/Angle.h"
#include "foundation/Quaternion.h"
#include "scene/RenderMPRScene.h"

using VornDicomArithmetic::kPi;
using VornDicomArithmetic::Vector3D;

namespace
{
constexpr double kEpsilon = 1e-7;
constexpr double kAngleEpsilon = 1e-5;

bool IsZero(const Vector3D& v)
{
    return std::fabs(v.x) < kEpsilon && std::fabs(v.y) < kEpsilon && std::fabs(v.z) < kEpsilon;
}

Vector3D Unit(Vector3D v)
{
    v.Normalize();
    return v;
}

// The turn that takes `from` to the direction of `to`: about from x to, or about `fallback` by
// pi for opposite directions (0 for equal ones).
void TurnBetween(const Vector3D& from, const Vector3D& to, const Vector3D& fallback, double& angle, Vector3D& axis)
{
    axis = from.CrossProduct(to);
    if (IsZero(Unit(from).CrossProduct(Unit(to))))
    {
        axis = fallback;
        angle = from.DotProduct(to) < 0.0 ? kPi : 0.0;
        return;
    }
    angle = from.AngleTo(to);
}

// Turns the cell's slice about the cross point until its normal is second x first and its first
// edge runs along the first direction. True when it turned.
bool AlignPlane(MPRCell& cell, const MPRModel::MPRStatus& status, const Vector3D& crossPoint)
{
    const std::shared_ptr<VornDicomScene::RenderMPRScene> scene = cell.GetMPRScene();
    if (!scene)
        return false;
    Vector3D corners[4];
    scene->GetPlane(corners);
    Vector3D firstEdge = corners[1] - corners[0];
    const Vector3D secondEdge = corners[3] - corners[0];
    // The view looks along first edge x second edge: the status's directions span it the same way.
    const Vector3D normal = firstEdge.CrossProduct(secondEdge);
    const Vector3D wanted = status.firstDirection.CrossProduct(status.secondDirection);
    if (IsZero(Unit(normal)) || IsZero(Unit(wanted)) || IsZero(Unit(status.firstDirection)))
        return false;
    bool turned = false;
    double angle = 0.0;
    Vector3D axis;
    TurnBetween(normal, wanted, status.secondDirection, angle, axis);
    if (std::fabs(angle) > kAngleEpsilon)
    {
        cell.RotatePlane(crossPoint, angle, axis);
        firstEdge = VornDicomArithmetic::Quaternion(angle, axis).ToMatrix().TransformVector(firstEdge);
        turned = true;
    }
    TurnBetween(firstEdge, status.firstDirection, wanted, angle, axis);
    if (std::fabs(angle) > kAngleEpsilon)
    {
        cell.RotatePlane(crossPoint, angle, axis);
        turned = true;
    }
    return turned;
}
} // namespace

MPRObserver::MPRObserver() = default;

MPRObserver::~MPRObserver() = default;

void MPRObserver::Update(int bits)
{
    const std::shared_ptr<MPRModel> model = m_model.lock();
    if (!model)
        return;
    const Vector3D crossPoint = model->GetCrossPoint();
    for (const std::shared_ptr<MPRCell>& cell : m_mprCells)
    {
        if (!cell)
            continue;
        const std::shared_ptr<MPRModel::MPRStatus> status = model->GetPlaneStatus(cell->GetPlaneType());
        bool changed = false;
        if (bits & ChangeCrossPoint)
        {
            // Rendered even when the slice holds the cross point already: its cross-hair moves.
            changed = true;
            const Vector3D n = cell->GetPlaneNormal();
            const Vector3D offset = n * (crossPoint - cell->GetPlaneCentre()).DotProduct(n);
            if (!IsZero(offset))
                cell->TranslatePlane(offset);
        }
        if ((bits & ChangePan) && status)
        {
            const Vector3D n = cell->GetPlaneNormal();
            const Vector3D d = status->centre - cell->GetPlaneCentre();
            const Vector3D inPlane = d - n * n.DotProduct(d);
            if (!IsZero(inPlane))
            {
                cell->TranslatePlane(inPlane);
                changed = true;
            }
        }
        if (bits & ChangeZoom)
        {
            const double zoom = cell->GetScene() ? cell->GetScene()->GetZoomFactor() : 1.0;
            const double wanted = status ? status->zoom : 1.0;
            if (std::fabs(zoom - wanted) > 0.001 && zoom > 0.0)
            {
                cell->Zoom(wanted / zoom);
                changed = true;
            }
        }
        if ((bits & ChangeOrientation) && status)
        {
            if (AlignPlane(*cell, *status, crossPoint))
                status->centre = cell->GetPlaneCentre();
            changed = true;
        }
        if (changed && !(bits & ChangeNoRefresh))
            RenderCell(cell);
    }
}
