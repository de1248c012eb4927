/*
 * Turns mouse gestures on a projected volume into camera changes and supplies the view's
 * orientation, title and text layout. The constructor creates one scene that the base class and
 * this class share, here under its concrete type. A gesture reads the scene's current camera,
 * converts mouse points with Unproject or the trackball, and takes effect only at the closing
 * SetCamera. The in-plane rotation, the orientation and the layout also need the main volume.
 */
#include "cells/VRCell.h"

#include <cmath>

#include "cells/CommandIds.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Angle.h"
#include "foundation/Camera.h"
#include "foundation/Quaternion.h"
#include "foundation/common_mutex.h"
#include "platform/ResourceUtility.h"
#include "scene/RenderVRScene.h"

using VornDicomArithmetic::Camera;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Quaternion;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Moved along `normal` into the plane through `point` at right angles to it.
Vector3D OntoPlane(const Vector3D& x, const Vector3D& point, const Vector3D& normal)
{
    // The normal must have unit length. With x = (1, 2, 5), point = (0, 0, 3) and normal = (0, 0,
    // 1) the dot product is -2 and the result (1, 2, 3).
    return x + normal * normal.DotProduct(point - x);
}

} // namespace

VRCell::VRCell() : THDCell(std::make_shared<VornDicomScene::RenderVRScene>())
{
    // The static cast is valid because the base was constructed with this very type.
    m_sceneVR = std::static_pointer_cast<VornDicomScene::RenderVRScene>(Get3DScene());
    // ResetOrientation hands this flag to the scene.
    m_orientation = true;
}

VRCell::~VRCell() = default;

void VRCell::Pan(const int& dx, const int& dy)
{
    if (!m_sceneVR)
        return;
    // Old point minus new point: only the difference counts, so where the screen origin lies in
    // the world drops out.
    const Vector3D d =
        m_sceneVR->Unproject(Vector3D(0.0, 0.0, 0.0)) - m_sceneVR->Unproject(Vector3D(dx, dy, 0.0));
    Camera camera = m_sceneVR->GetCamera();
    // Focal point and position move by the same vector; moving one alone would turn the viewing
    // direction.
    camera.SetFocalPoint(camera.GetFocalPoint() + d);
    camera.SetPosition(camera.GetPosition() + d);
    m_sceneVR->SetCamera(&camera);
}

void VRCell::Zoom(const double& factor)
{
    // Also refuses NaN.
    if (!m_sceneVR || !(factor >= 1e-7))
        return;
    // The factor is relative to the current zoom: 2.0 zoomed by 1.5 becomes 3.0. Camera and zoom
    // factor are changed together because the corner text shows the factor, not the camera's view.
    const double zoom = m_sceneVR->GetZoomFactor();
    Camera camera = m_sceneVR->GetCamera();
    camera.Zoom(factor);
    m_sceneVR->SetCamera(&camera);
    m_sceneVR->SetZoomFactor(factor * zoom);
}

void VRCell::Rotate(const Vector2D& from, const Vector2D& to)
{
    if (!m_sceneVR)
        return;
    const Quaternion q = GetTrackballRotation(from, to);
    Camera camera = m_sceneVR->GetCamera();
    camera.RotateByMatrix(q.ToMatrix());
    m_sceneVR->SetCamera(&camera);
}

void VRCell::RotateInPlane(const Vector2D& from, const Vector2D& to)
{
    const VolumePtr volume = GetVolume();
    if (!m_sceneVR || !volume)
        return;
    // Half of each count, rounded to a whole voxel with halves going up: 512 columns give 256, 5
    // give 3.
    const Vector3D centreVoxel(std::trunc(volume->GetColumns() * 0.5 + 0.5), std::trunc(volume->GetRows() * 0.5 + 0.5),
                               std::trunc(volume->GetSlices() * 0.5 + 0.5));
    const Vector3D centre = volume->GetModelMatrix().TransformPoint(centreVoxel);
    const Vector3D a = m_sceneVR->Unproject(Vector3D(from.x, from.y, 0.0));
    const Vector3D b = m_sceneVR->Unproject(Vector3D(to.x, to.y, 0.0));

    Camera camera = m_sceneVR->GetCamera();
    const Vector3D n = camera.GetDirectionOfProjection();
    const Vector3D f = camera.GetFocalPoint();
    // Centre and both mouse points are brought into the focal plane, so p and q lie at right
    // angles to n and the angle between them is a pure in-plane turn.
    const Vector3D c = OntoPlane(centre, f, n);
    const Vector3D p = OntoPlane(b, f, n) - c;
    const Vector3D q = OntoPlane(a, f, n) - c;
    // The angle carries no sign, so the axis has to. With n = (0, 0, 1), p = (0, 1, 0) and q = (1,
    // 0, 0) the cross product is (0, 0, -1), opposite to n, and the axis flips.
    Vector3D axis = n;
    if (p.CrossProduct(q).AngleTo(n) > VornDicomArithmetic::kHalfPi)
        axis = -n;
    // Turns p onto q about the line through c along the view: the camera turns against the mouse.
    const Matrix4x4 m =
        Matrix4x4::Translation(c) * Quaternion(p.AngleTo(q), axis).ToMatrix() * Matrix4x4::Translation(-c);
    camera.SetPosition(m.TransformPoint(camera.GetPosition()));
    // View up is a direction, so the translations in m must not reach it.
    camera.SetViewUp(m.TransformVector(camera.GetViewUp()));
    camera.SetFocalPoint(m.TransformPoint(f));
    m_sceneVR->SetCamera(&camera);
}

bool VRCell::GetViewOrientation(Vector3D& up, Vector3D& left) const
{
    Matrix4x4 toPatient;
    if (!m_sceneVR || !HasViewSize() || !GetMainWorldToPatient(toPatient))
        return false;
    const Camera camera = m_sceneVR->GetCamera();
    const Vector3D viewUp = camera.GetViewUp();
    // Position minus focal point points out of the screen; its cross with up points left.
    up = toPatient.TransformVector(viewUp);
    // Seen from the front of the patient, the offset (0, -1, 0) and up (0, 0, 1) give (-1, 0, 0):
    // the patient's right is on the left of the screen.
    left = toPatient.TransformVector((camera.GetPosition() - camera.GetFocalPoint()).CrossProduct(viewUp));
    return true;
}

const char* VRCell::GetViewTitle() const
{
    return kViewTitle;
}

int VRCell::GetImageTextLayoutId(const std::string& modality)
{
    if (modality == "CT")
        return IDR_IMAGE_TEXT_VR_CT;
    if (modality == "MR")
        return IDR_IMAGE_TEXT_VR_MR;
    if (modality == "PT")
        return IDR_IMAGE_TEXT_VR_PT;
    return 0;
}

void VRCell::LoadImageTextLayout()
{
    const VolumePtr volume = GetVolume();
    if (!m_sceneVR || !volume)
        return;
    const int id = GetImageTextLayoutId(volume->GetModality());
    // Id 0 is not looked up as a resource; LoadLayoutText still runs, with an empty string.
    LoadLayoutText(id != 0 ? ResourceUtility::LoadXML(id) : std::string());
}

void VRCell::ResetOrientation()
{
    if (!m_sceneVR)
        return;
    // One step for the render thread, which reads both flags.
    VornDicomCommon::Lock lock(m_sceneVR->GetSceneMutex());
    m_sceneVR->SetKeepView(false);
    m_sceneVR->SetOrientationFlag(m_orientation);
}
