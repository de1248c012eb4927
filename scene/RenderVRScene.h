#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/Camera.h"
#include "foundation/Vector3D.h"
#include "scene/Render3DScene.h"

namespace VornDicomScene
{

/// The maximum-intensity projection of the main volume seen through a camera: a home camera
/// fitted to the volume and the view, and a current camera that the volume-rendering cell moves.
/// While the user drags (interactive) it traces a reduced image at the level of detail n and
/// coarsens it after every frame that took more than 100 ms of wall-clock time, as long as the
/// reduced image stays at least kMinReducedSide pixels across. View coordinates put pixel centres
/// on whole numbers (the view's edges at -0.5 and width - 0.5): the ray of view pixel (x, y) runs
/// through Unproject of (x, y), so a picked pixel is the one drawn.
class RenderVRScene : public Render3DScene
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kMinReducedSide = 64;

    RenderVRScene();
    ~RenderVRScene() override;

    /// A camera is copied into a new current camera; null drops the current camera. True.
    bool SetCamera(const VornDicomArithmetic::Camera* camera);
    /// A copy of the current camera, else of the home camera, else a default camera.
    VornDicomArithmetic::Camera GetCamera() const;
    /// View x, view y and a depth (-1 near, 1 far) to the world. A view without width or height
    /// counts as one pixel.
    VornDicomArithmetic::Vector3D Unproject(const VornDicomArithmetic::Vector3D& viewPoint) const;

    /// 2, 3 or 4 from how many view pixels the volume's longest side spans.
    int ComputeLevelOfDetail() override;

    VornDicomArithmetic::Vector3D ViewToWorld(double x, double y) const override;
    double* WorldToView(double view[2], const VornDicomArithmetic::Vector3D& world) const override;
    /// Moves the current camera back onto the home focal point and undoes the zoom factor.
    void FitWindow() override;
    /// The current camera becomes the home camera; zoom factor 1.
    void ResetView() override;

    /// The time source of the level of detail (tests); steady_clock by default.
    void SetClock(Clock clock);

protected:
    bool Render_i() override;
    /// Drops both cameras.
    void Reset_i() override;
    /// A new home camera; a current camera keeps its position, focal point, view up and zoom.
    void FitToView() override;

private:
    /// The camera in use, or null.
    const VornDicomArithmetic::Camera* CameraInUse() const;

    std::shared_ptr<VornDicomArithmetic::Camera> m_homeCamera;
    std::shared_ptr<VornDicomArithmetic::Camera> m_currentCamera;
    Clock m_clock;
};

/// A parallel camera that looks at the volume's centre along right x down from 'r' away (r the
/// volume's longest side), near clip -2r behind it and far clip 6r, with the volume's extents
/// along the two directions fitting the view (orientation set) or its longest side (clear). A
/// default camera without a volume or a view.
VornDicomArithmetic::Camera MakeVolumeCamera(const Render3DScene::VolumePtr& volume,
                                             const VornDicomArithmetic::Vector3D& right,
                                             const VornDicomArithmetic::Vector3D& down, int width, int height,
                                             bool orientation);

} // namespace VornDicomScene
