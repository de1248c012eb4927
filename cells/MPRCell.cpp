/*
 * Moves one flat slice through a volume and reports where it lies. Mouse actions and the
 * plane-moving calls become matrices that ApplyTransform multiplies onto the plane transform kept
 * by the scene; zooming and both mouse rotations go through ApplyAboutCentre, so the slice's
 * centre stays in place. The queries read the plane back from the scene, and orientation and pixel
 * spacing are carried on from the world to patient millimetres. ResetOrientation instead sets the
 * directions from the volume and the plane type, so it does nothing before a volume is present.
 */
#include "cells/MPRCell.h"

#include <algorithm>
#include <cmath>

#include "cells/CommandIds.h"
#include "cells/PlaneType.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Plane.h"
#include "foundation/PlaneGeometry.h"
#include "foundation/Quaternion.h"
#include "platform/ResourceUtility.h"
#include "scene/RenderMPRScene.h"

using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Quaternion;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// A measurement point lies on the slice within this distance of its plane.
constexpr double kOnSlice = 1e-7;

} // namespace

MPRCell::MPRCell() : THDCell(std::make_shared<VornDicomScene::RenderMPRScene>())
{
    // The static cast relies on Get3DScene returning the very scene handed to THDCell above.
    m_sceneMPR = std::static_pointer_cast<VornDicomScene::RenderMPRScene>(Get3DScene());
    m_orientation = true;
}

MPRCell::~MPRCell() = default;

bool MPRCell::ApplyTransform(const Matrix4x4& m)
{
    return m_sceneMPR && m_sceneMPR->SetPlaneTransform(m * m_sceneMPR->GetPlaneTransform());
}

bool MPRCell::ApplyAboutCentre(const Matrix4x4& m)
{
    if (!m_sceneMPR)
        return false;
    const Vector3D c = m_sceneMPR->GetPlaneCenter();
    // Read from right to left: the centre moves to the origin, m acts there, and the centre moves
    // back, so m must have no translation of its own if the centre is to stay.
    return ApplyTransform(Matrix4x4::Translation(c) * m * Matrix4x4::Translation(-c));
}

void MPRCell::Pan(const int& dx, const int& dy)
{
    if (!m_sceneMPR)
        return;
    // Subtracting the world point of the view's origin leaves a pure displacement, free of the
    // slice's position.
    const Vector3D d = m_sceneMPR->ViewToWorld(-dx, -dy) - m_sceneMPR->ViewToWorld(0.0, 0.0);
    ApplyTransform(Matrix4x4::Translation(d));
}

void MPRCell::Zoom(const double& factor)
{
    // Also refuses NaN.
    if (!m_sceneMPR || !(factor >= 1e-7))
        return;
    const double zoom = m_sceneMPR->GetZoomFactor();
    // The factor follows only when the scene accepted the new plane, so both stay in step. With
    // factor 2 the slice shrinks to half its size and a zoom of 1.5 becomes 3.
    if (ApplyAboutCentre(Matrix4x4::Scale(1.0 / factor)))
        m_sceneMPR->SetZoomFactor(factor * zoom);
}

void MPRCell::Rotate(const Vector2D& from, const Vector2D& to)
{
    if (!m_sceneMPR)
        return;
    const Quaternion q = GetTrackballRotation(from, to);
    VornDicomArithmetic::Camera camera = m_sceneMPR->GetCamera();
    if (std::fabs(camera.GetViewMatrix().Determinant()) <= 1e-15)
        return;
    ApplyAboutCentre(q.ToMatrix());
}

void MPRCell::RotateInPlane(const Vector2D& from, const Vector2D& to)
{
    if (!m_sceneMPR)
        return;
    const Vector3D c = m_sceneMPR->GetPlaneCenter();
    // Both vectors start at the centre and lie in the slice, so their cross product, the axis of
    // the turn, runs along its normal.
    const Vector3D u = m_sceneMPR->ViewToWorld(to.x, to.y) - c;
    const Vector3D v = m_sceneMPR->ViewToWorld(from.x, from.y) - c;
    // Turns u onto v: what showed under `from` comes under `to`.
    ApplyAboutCentre(Quaternion(u.AngleTo(v), u.CrossProduct(v)).ToMatrix());
}

void MPRCell::TranslatePlane(const Vector3D& offset)
{
    ApplyTransform(Matrix4x4::Translation(offset));
}

void MPRCell::RotatePlane(const Vector3D& centre, double angle, const Vector3D& axis)
{
    // The centre is the caller's and need not be the slice's own, so the slice can travel as well
    // as turn.
    ApplyTransform(Matrix4x4::Translation(centre) * Quaternion(angle, axis).ToMatrix() *
                   Matrix4x4::Translation(-centre));
}

Vector3D MPRCell::GetPlaneNormal() const
{
    return m_sceneMPR ? m_sceneMPR->GetPlaneNormal() : Vector3D(1.0, 0.0, 0.0);
}

Vector3D MPRCell::GetPlaneCentre() const
{
    return m_sceneMPR ? m_sceneMPR->GetPlaneCenter() : Vector3D(1.0, 0.0, 0.0);
}

VornDicomArithmetic::Camera MPRCell::GetCamera() const
{
    return m_sceneMPR ? m_sceneMPR->GetCamera() : VornDicomArithmetic::Camera();
}

void MPRCell::GetPlane(Vector3D (&corners)[4]) const
{
    if (m_sceneMPR)
        m_sceneMPR->GetPlane(corners);
}

int MPRCell::GetPlaneType() const
{
    return ::GetPlaneType(m_index);
}

bool MPRCell::IsOnShownSlice(const std::vector<Vector3D>& points) const
{
    Vector3D corners[4];
    GetPlane(corners);
    // Corners 0, 1 and 3 are the origin and the ends of both edges, which fixes the plane. An
    // empty point list counts as on the slice.
    const VornDicomArithmetic::Plane slice(corners[0], corners[1], corners[3]);
    return std::all_of(points.begin(), points.end(), [&slice](const Vector3D& p) {
        return std::fabs(VornDicomArithmetic::DistanceToPlane(slice, p)) < kOnSlice;
    });
}

bool MPRCell::GetSlicePlane(Vector3D& centre, Vector3D& normal) const
{
    centre = GetPlaneCentre();
    normal = GetPlaneNormal();
    return true;
}

bool MPRCell::GetViewOrientation(Vector3D& up, Vector3D& left) const
{
    Matrix4x4 toPatient;
    if (!m_sceneMPR || !HasViewSize() || !GetMainWorldToPatient(toPatient))
        return false;
    Vector3D c[4];
    m_sceneMPR->GetPlane(c);
    // The first edge runs along the view's x, the second along its y.
    up = toPatient.TransformVector(c[0] - c[3]);
    // Both differences run back along their edge to the origin corner, hence towards the view's
    // left and top. TransformVector suits them because they are directions, not points.
    left = toPatient.TransformVector(c[0] - c[1]);
    return true;
}

bool MPRCell::GetPixelSpacing(double& x, double& y) const
{
    Matrix4x4 toPatient;
    // The view size check also keeps the divisions by width and height below from dividing by
    // zero.
    if (!m_sceneMPR || !HasViewSize() || !GetMainWorldToPatient(toPatient))
        return false;
    int width = 0, height = 0;
    m_sceneMPR->GetSize(width, height);
    const Vector3D p0 = toPatient.TransformPoint(m_sceneMPR->ViewToWorld(0.0, 0.0));
    const Vector3D px = toPatient.TransformPoint(m_sceneMPR->ViewToWorld(width, 0.0));
    const Vector3D py = toPatient.TransformPoint(m_sceneMPR->ViewToWorld(0.0, height));
    if (!IsFinite(p0) || !IsFinite(px) || !IsFinite(py))
        return false;
    // The span of the whole view is divided by its pixels: 256 mm across 512 pixels gives 0.5 mm
    // per pixel.
    x = (px - p0).Length() / width;
    y = (py - p0).Length() / height;
    return true;
}

const char* MPRCell::GetViewTitle() const
{
    return kViewTitle;
}

int MPRCell::GetImageTextLayoutId(const std::string& modality, bool fused)
{
    // Fusion goes before the modality, so a fused CT gets the fusion layout.
    if (fused)
        return IDR_IMAGE_TEXT_MPR_FUSION;
    if (modality == "CT")
        return IDR_IMAGE_TEXT_MPR_CT;
    if (modality == "MR")
        return IDR_IMAGE_TEXT_MPR_MR;
    if (modality == "PT")
        return IDR_IMAGE_TEXT_MPR_PT;
    return 0;
}

void MPRCell::LoadImageTextLayout()
{
    // The old texts go first, also when nothing new follows.
    LoadLayoutText(std::string());
    const VolumePtr volume = GetVolume();
    if (!m_sceneMPR || !volume)
        return;
    const int id = GetImageTextLayoutId(volume->GetModality(), GetFusionVolume() != nullptr);
    if (id != 0)
        LoadLayoutText(ResourceUtility::LoadXML(id));
}

void MPRCell::ResetOrientation()
{
    const VolumePtr volume = GetVolume();
    Vector3D first, second;
    if (!m_sceneMPR || !volume || !GetInitialDirections(GetPlaneType(), *volume, first, second))
        return;
    m_sceneMPR->SetPlaneOrientation(first, second, m_orientation);
}

bool MPRCell::GetInitialDirections(int planeType, const QevDatapackage::QevDicomImage3D& volume, Vector3D& first,
                                   Vector3D& second)
{
    // In DICOM patient coordinates x grows to the patient's left, y to the back and z to the head.
    // These defaults are the axial directions and also serve plane types not listed below.
    Vector3D right(1.0, 0.0, 0.0), down(0.0, 1.0, 0.0);
    switch (planeType)
    {
    case PlaneCoronal:
        down = Vector3D(0.0, 0.0, -1.0);
        break;
    case PlaneSagittal:
        right = Vector3D(0.0, 1.0, 0.0);
        down = Vector3D(0.0, 0.0, -1.0);
        break;
    default:
        break;
    }
    const Matrix4x4& toPatient = volume.GetVoxelToPatientMatrix();
    if (!toPatient.IsInvertible())
        return false;
    // Goes from patient to voxel coordinates and on through the model matrix, which is why the
    // voxel-to-patient matrix must be invertible.
    const Matrix4x4 toModel = volume.GetModelMatrix() * toPatient.Inverse();
    Vector3D x = toModel.TransformVector(right);
    Vector3D y = toModel.TransformVector(down);
    // The matrices may scale, so the lengths are brought back to 1. The outputs are written only
    // after both succeed.
    if (!x.Normalize() || !y.Normalize())
        return false;
    first = x;
    second = y;
    return true;
}
