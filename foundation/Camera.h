#pragma once

#include "foundation/Matrix4x4.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector3D.h"

#include <cstdint>

namespace VornDicomArithmetic
{

/// Look-at camera of the 3D views with lazily rebuilt view and projection matrices.
/// No lock: the owning scene or cell serialises every access.
class Camera
{
public:
    enum ProjectionMode : std::int32_t
    {
        Parallel = 0,
        Perspective = 1
    };

    Camera() = default;
    Camera(const Camera&) = default;
    Camera& operator=(const Camera&) = default;
    virtual ~Camera() = default;

    // Motions, in view coordinates (x right, y up, z from the focal point towards the eye).
    // A singular view matrix makes each of them a no-op.
    virtual void Dolly(double distance);
    virtual void PanVertical(double distance);
    virtual void PanHorizontal(double distance);
    /// Orbits the position (and turns view up) about the focal point.
    virtual void RotateByMatrix(const Matrix4x4& rotation);
    virtual void RotateByQuaternion(const Quaternion& rotation);
    virtual void RotateAboutAxis(double angle, const Vector3D& axis);
    /// False for a factor below 1e-15.
    virtual bool Zoom(double factor);

    /// The vector setters ignore changes below 1e-7 in every component.
    void SetPosition(const Vector3D& position);
    void SetFocalPoint(const Vector3D& focalPoint);
    void SetViewUp(const Vector3D& viewUp);
    /// Each value is taken when it differs by 1e-15 or more.
    void SetClippingRange(double nearClip, double farClip);
    void SetAspectRatio(double aspectRatio);
    /// Full height of the parallel view in world units.
    void SetParallelScale(double height);
    /// Full vertical opening angle of the perspective projection, radians.
    void SetViewAngle(double angle);
    void SetProjectionMode(ProjectionMode mode);

    Vector3D GetPosition() const { return m_position; }
    Vector3D GetFocalPoint() const { return m_focalPoint; }
    Vector3D GetViewUp() const { return m_viewUp; }
    /// Focal point minus position, normalised; zero when the two coincide.
    Vector3D GetDirectionOfProjection() const;
    double GetViewAngle() const { return m_viewAngle; }
    double GetAspectRatio() const { return m_aspectRatio; }
    double GetNearClip() const { return m_nearClip; }
    double GetFarClip() const { return m_farClip; }
    double GetParallelScale() const { return m_parallelScale; }
    ProjectionMode GetProjectionMode() const { return m_projectionMode; }
    bool IsViewDirty() const { return m_viewDirty; }
    bool IsProjectionDirty() const { return m_projectionDirty; }

    Matrix4x4 GetViewMatrix();
    Matrix4x4 GetProjectionMatrix();
    /// projection x view
    Matrix4x4 GetViewProjectionMatrix();

private:
    void UpdateViewMatrix();
    void UpdateProjectionMatrix();
    void Translate(const Vector3D& viewOffset);

    Vector3D m_position{0.0, 0.0, 0.0};
    Vector3D m_focalPoint{0.0, 0.0, -1.0};
    Vector3D m_viewUp{0.0, 1.0, 0.0};
    bool m_viewDirty = true;
    Matrix4x4 m_viewMatrix;
    double m_viewAngle = 1.0;
    double m_aspectRatio = 1.0;
    double m_nearClip = 0.2;
    double m_farClip = 10.0;
    double m_parallelScale = 1.0;
    bool m_projectionDirty = true;
    ProjectionMode m_projectionMode = Parallel;
    Matrix4x4 m_projectionMatrix;
};

} // namespace VornDicomArithmetic
