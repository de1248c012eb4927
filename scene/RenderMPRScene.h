#pragma once

#include <memory>

#include "foundation/Camera.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Plane.h"
#include "foundation/Vector3D.h"
#include "scene/Render3DScene.h"

namespace VornDicomScene
{

/// One multiplanar slice through the volumes: a base plane fitted to the main volume and the view,
/// moved by a plane transform that the MPR cell changes to pan, zoom, turn and page. The plane's
/// first edge runs along the view's x (left to right), its second along y (top to bottom); the
/// square of min(width, height) pixels in the middle of the view shows the plane, its corners on
/// the pixels' edges, and the mapping simply continues beyond it. View coordinates put pixel
/// centres on whole numbers: view pixel (x, y) shows ViewToWorld(x, y), the centre of its part of
/// the plane, and drawing and picking share that mapping.
class RenderMPRScene : public Render3DScene
{
public:
    RenderMPRScene();
    ~RenderMPRScene() override;

    /// Clears keep-view, stores the flag, turns the base plane about the world origin so that its
    /// edges follow the two directions, and refits it.
    void SetPlaneOrientation(const VornDicomArithmetic::Vector3D& first, const VornDicomArithmetic::Vector3D& second,
                             bool orientation);
    /// The plane transform becomes the one that carries the base plane onto `plane`.
    bool SetPlane(const VornDicomArithmetic::Plane& plane);
    /// The displayed corners c0 (origin), c1 (end of the first edge), c2, c3 (end of the second).
    void GetPlane(VornDicomArithmetic::Vector3D (&corners)[4]) const;
    /// Refuses (false, transform kept) a matrix whose |determinant| is 1e-15 or less.
    bool SetPlaneTransform(const VornDicomArithmetic::Matrix4x4& transform);
    VornDicomArithmetic::Matrix4x4 GetPlaneTransform() const { return m_planeTransform; }
    VornDicomArithmetic::Plane GetBasePlane() const { return m_basePlane; }
    /// Unit normal of the displayed plane.
    VornDicomArithmetic::Vector3D GetPlaneNormal() const;
    VornDicomArithmetic::Vector3D GetPlaneCenter() const;
    /// A camera that shows the displayed plane as this view does (parallel, 10 units in front of
    /// it, clipping 8 to 12). A view without height counts as square.
    VornDicomArithmetic::Camera GetCamera() const;

    VornDicomArithmetic::Vector3D ViewToWorld(double x, double y) const override;
    /// Drops the point onto the plane first.
    double* WorldToView(double view[2], const VornDicomArithmetic::Vector3D& world) const override;
    /// Slides the plane within itself until the world origin's projection shows at the view's
    /// centre, and sets the zoom factor to 1.
    void FitWindow() override;
    /// Zoom factor 1, plane transform identity.
    void ResetView() override;

protected:
    bool Render_i() override;
    /// Plane transform identity; the base plane stays.
    void Reset_i() override;
    void FitToView() override;

private:
    struct Mapping
    {
        VornDicomArithmetic::Vector3D c0, c1, c3;
        VornDicomArithmetic::Vector3D origin, xStep, yStep;
    };
    Mapping GetMapping() const;

    VornDicomArithmetic::Plane m_basePlane;
    VornDicomArithmetic::Matrix4x4 m_planeTransform;
};

/// The base plane that shows the volume in a width x height view with edges along `first` and
/// `second`: centred on the volume, square, as small as lets the volume's extents along the two
/// directions fit across and down (orientation set) or its largest extent (orientation clear). The
/// default plane (origin (-0.5, -0.5, 0), ends (0.5, -0.5, 0) and (-0.5, 0.5, 0)) without a volume,
/// without a view, or for a volume whose matrices cannot be inverted.
VornDicomArithmetic::Plane FitVolumePlane(const Render3DScene::VolumePtr& volume,
                                          const VornDicomArithmetic::Vector3D& first,
                                          const VornDicomArithmetic::Vector3D& second, int width, int height,
                                          bool orientation);

/// The points on the line through `point` along the unit `normal` at the lowest and highest
/// position that the model-space boxes of the volumes reach along it, and the distance of one
/// voxel step of the main volume along the normal. False without a main volume.
bool ComputeSliceRange(const Render3DScene::VolumePtr& volume, const Render3DScene::VolumePtr& fusionVolume,
                       const VornDicomArithmetic::Vector3D& point, const VornDicomArithmetic::Vector3D& normal,
                       VornDicomArithmetic::Vector3D& lower, VornDicomArithmetic::Vector3D& upper, double& step);

} // namespace VornDicomScene
