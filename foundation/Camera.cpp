/*
 * Holds a look-at camera and turns it into matrices on demand. Setters and motions change the
 * stored vectors or lens values and raise a dirty flag, and the matrix getters rebuild what is
 * flagged before returning it. A motion first fetches the current view matrix, so pending setter
 * changes are included, then carries the stored points through view coordinates and back to world
 * coordinates. Zoom touches the projection side alone.
 */
#include "foundation/Camera.h"

#include <cmath>

namespace VornDicomArithmetic
{

namespace
{

// The setters compare with the stored value, so tiny steps add up: of three calls, each 4e-8
// further along one axis, two are ignored and the third, 1.2e-7 away, is taken.
bool DiffersBy(const Vector3D& a, const Vector3D& b, double threshold)
{
    return std::fabs(a.x - b.x) >= threshold || std::fabs(a.y - b.y) >= threshold ||
           std::fabs(a.z - b.z) >= threshold;
}

bool NearZero(double value)
{
    return std::fabs(value) <= 1e-15;
}

} // namespace

void Camera::SetPosition(const Vector3D& position)
{
    if (DiffersBy(position, m_position, 1e-7))
    {
        m_position = position;
        m_viewDirty = true;
    }
}

void Camera::SetFocalPoint(const Vector3D& focalPoint)
{
    if (DiffersBy(focalPoint, m_focalPoint, 1e-7))
    {
        m_focalPoint = focalPoint;
        m_viewDirty = true;
    }
}

void Camera::SetViewUp(const Vector3D& viewUp)
{
    if (DiffersBy(viewUp, m_viewUp, 1e-7))
    {
        m_viewUp = viewUp;
        m_viewDirty = true;
    }
}

void Camera::SetClippingRange(double nearClip, double farClip)
{
    if (std::fabs(nearClip - m_nearClip) >= 1e-15)
    {
        m_nearClip = nearClip;
        m_projectionDirty = true;
    }
    if (std::fabs(farClip - m_farClip) >= 1e-15)
    {
        m_farClip = farClip;
        m_projectionDirty = true;
    }
}

void Camera::SetAspectRatio(double aspectRatio)
{
    if (std::fabs(aspectRatio - m_aspectRatio) >= 1e-15)
    {
        m_aspectRatio = aspectRatio;
        m_projectionDirty = true;
    }
}

void Camera::SetParallelScale(double height)
{
    // Stored without a comparison, so even an unchanged height causes a projection rebuild at the
    // next read.
    m_parallelScale = height;
    m_projectionDirty = true;
}

void Camera::SetViewAngle(double angle)
{
    if (std::fabs(angle - m_viewAngle) >= 1e-15)
    {
        m_viewAngle = angle;
        m_projectionDirty = true;
    }
}

void Camera::SetProjectionMode(ProjectionMode mode)
{
    if (mode != m_projectionMode)
    {
        m_projectionMode = mode;
        m_projectionDirty = true;
    }
}

Vector3D Camera::GetDirectionOfProjection() const
{
    Vector3D direction = m_focalPoint - m_position;
    direction.Normalize();
    return direction;
}

Matrix4x4 Camera::GetViewMatrix()
{
    if (m_viewDirty)
        UpdateViewMatrix();
    return m_viewMatrix;
}

Matrix4x4 Camera::GetProjectionMatrix()
{
    if (m_projectionDirty)
        UpdateProjectionMatrix();
    return m_projectionMatrix;
}

Matrix4x4 Camera::GetViewProjectionMatrix()
{
    if (m_viewDirty)
        UpdateViewMatrix();
    if (m_projectionDirty)
        UpdateProjectionMatrix();
    // The view matrix stands on the right because points go to view coordinates first and are
    // projected afterwards.
    return m_projectionMatrix * m_viewMatrix;
}

void Camera::UpdateViewMatrix()
{
    // Degenerate set-ups leave zero rows; the motions detect the singular matrix.
    Vector3D z = m_position - m_focalPoint;
    z.Normalize();
    // View up need not be perpendicular to the viewing direction: the cross products keep just its
    // perpendicular part. With the default vectors z is (0, 0, 1), x is (1, 0, 0) and y is (0, 1,
    // 0). y needs no normalising, being the product of two perpendicular unit vectors.
    Vector3D x = m_viewUp.CrossProduct(z);
    x.Normalize();
    const Vector3D y = z.CrossProduct(x);

    // The negative dot products in the last column move the camera position to the origin of view
    // coordinates.
    m_viewMatrix = Matrix4x4::FromRows(x.x, x.y, x.z, -x.DotProduct(m_position),
                                       y.x, y.y, y.z, -y.DotProduct(m_position),
                                       z.x, z.y, z.z, -z.DotProduct(m_position),
                                       0.0, 0.0, 0.0, 1.0);
    m_viewDirty = false;
}

void Camera::UpdateProjectionMatrix()
{
    // Cleared before the checks, so unusable values are not tried again at every read; the next
    // change to a projection value raises the flag again.
    m_projectionDirty = false;
    const double n = m_nearClip;
    const double f = m_farClip;
    const double a = m_aspectRatio;
    const bool farIsZero = std::fabs(f) < 1e-15;

    // A zero aspect ratio, scale, opening angle or depth range would put infinities into the
    // matrix and from there into every rendered ray; keep the last usable matrix instead.
    Matrix4x4 p;
    p.m[0] = p.m[5] = p.m[10] = p.m[15] = 0.0;
    if (m_projectionMode == Perspective)
    {
        const double t = std::tan(m_viewAngle / 2.0);
        if (NearZero(a * t) || NearZero(t) || (!farIsZero && NearZero(f - n)))
            return;
        p.m[0] = 1.0 / (a * t);
        p.m[5] = 1.0 / t;
        // A far clip of zero stands for a far plane at infinity: the constants lie close to the
        // limits -1 and -2n of the general formulas. With n = 0.2 and f = 10 the general case
        // gives about -1.041 here and -0.408 in m[14].
        p.m[10] = farIsZero ? -0.99999 : -(f + n) / (f - n);
        p.m[11] = -1.0;
        p.m[14] = farIsZero ? -1.99999 * n : -2.0 * f * n / (f - n);
        p.m[15] = 0.0;
    }
    else if (m_projectionMode == Parallel)
    {
        const double s = m_parallelScale;
        // With a zero far clip the near clip becomes a divisor below, so it is tested in place of
        // the depth range.
        if (NearZero(s * a) || NearZero(s) || (farIsZero ? NearZero(n) : NearZero(f - n)))
            return;
        p.m[0] = 2.0 / (s * a);
        p.m[5] = 2.0 / s;
        p.m[10] = farIsZero ? -1e-5 / n : -2.0 / (f - n);
        p.m[14] = farIsZero ? -1.00001 : -(f + n) / (f - n);
        p.m[15] = 1.0;
    }
    else
    {
        return;
    }
    m_projectionMatrix = p;
}

void Camera::Translate(const Vector3D& viewOffset)
{
    const Matrix4x4 view = GetViewMatrix();
    const double det = view.Determinant();
    // An intact view matrix is a rotation with a translation and has determinant 1; coinciding
    // points or a view up along the viewing direction bring it to 0.
    if (std::fabs(det) <= 1e-15)
        return;
    Matrix4x4 inverse = view.Adjugate();
    for (double& e : inverse.m)
        e *= 1.0 / det;

    // Read from right to left: into view coordinates, shift there, back to the world. Both points
    // move alike, so viewing direction and distance stay the same and view up needs no change.
    const Matrix4x4 motion = inverse * Matrix4x4::Translation(viewOffset) * view;
    m_position = motion.TransformPoint(m_position);
    m_focalPoint = motion.TransformPoint(m_focalPoint);
    m_viewDirty = true;
}

void Camera::Dolly(double distance)
{
    // The eye looks along negative z, so a positive distance moves the camera forward; the focal
    // point moves with it and is never reached.
    Translate({0.0, 0.0, -distance});
}

void Camera::PanVertical(double distance)
{
    Translate({0.0, -distance, 0.0});
}

void Camera::PanHorizontal(double distance)
{
    Translate({-distance, 0.0, 0.0});
}

void Camera::RotateByMatrix(const Matrix4x4& rotation)
{
    const Matrix4x4 view = GetViewMatrix();
    const double det = view.Determinant();
    if (std::fabs(det) <= 1e-15)
        return;
    Matrix4x4 inverse = view.Adjugate();
    for (double& e : inverse.m)
        e *= 1.0 / det;

    // Shifting by -c puts the focal point at the origin, so the rotation leaves it in place. With
    // the default camera c is (0, 0, -1), and a rotation taking z to x moves the position to (1,
    // 0, -1).
    const Vector3D c = view.TransformPoint(m_focalPoint);
    const Matrix4x4 motion =
        inverse * Matrix4x4::Translation(c) * rotation * Matrix4x4::Translation(-c) * view;
    m_position = motion.TransformPoint(m_position);
    m_viewUp = motion.TransformVector(m_viewUp);
    m_viewDirty = true;
}

void Camera::RotateByQuaternion(const Quaternion& rotation)
{
    RotateByMatrix(rotation.ToMatrix());
}

void Camera::RotateAboutAxis(double angle, const Vector3D& axis)
{
    RotateByQuaternion(Quaternion(angle, axis));
    m_viewDirty = true;
}

bool Camera::Zoom(double factor)
{
    if (!(factor >= 1e-15)) // NaN included
        return false;
    if (m_projectionMode == Perspective)
    {
        // Dividing the tangent, not the angle, scales the visible height exactly: pi/2 with factor
        // 2 gives 2 * atan(0.5), about 0.927, not pi/4.
        const double angle = 2.0 * std::atan(std::tan(m_viewAngle / 2.0) / factor);
        if (std::fabs(angle - m_viewAngle) >= 1e-15)
        {
            m_viewAngle = angle;
            m_projectionDirty = true;
        }
    }
    else if (m_projectionMode == Parallel)
    {
        const double width = m_parallelScale * m_aspectRatio / factor;
        const double height = m_parallelScale / factor;
        m_parallelScale = height;
        // A zero height would make the ratio 0 / 0; the ratio cannot change anyway.
        if (!NearZero(height))
            m_aspectRatio = width / height;
        m_projectionDirty = true;
    }
    return true;
}

} // namespace VornDicomArithmetic
