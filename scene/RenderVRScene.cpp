#include "scene/RenderVRScene.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"
#include "scene/VolumeExtents.h"
#include "scene/VolumeKernels.h"

namespace VornDicomScene
{

using VornDicomArithmetic::Camera;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector3D;

namespace
{

Vector3D Divided(const Vector3D& v, double d)
{
    return Vector3D(v.x / d, v.y / d, v.z / d);
}

// The one mapping between view points and normalised device points, for drawing and picking
// alike: pixel centres lie on whole view coordinates and the view's edges at -0.5 and
// width - 0.5, so the ray of view pixel (x, y) passes through the centre of that pixel. A view
// without width or height counts as one pixel.
Vector3D ViewToDevice(double x, double y, double depth, int width, int height)
{
    return Vector3D((x + 0.5) / std::max(1, width) * 2.0 - 1.0, 1.0 - (y + 0.5) / std::max(1, height) * 2.0, depth);
}

void DeviceToView(const Vector3D& device, int width, int height, double view[2])
{
    view[0] = (device.x + 1.0) / 2.0 * std::max(1, width) - 0.5;
    view[1] = (1.0 - device.y) / 2.0 * std::max(1, height) - 0.5;
}

} // namespace

RenderVRScene::RenderVRScene()
    : m_clock([] { return std::chrono::steady_clock::now(); })
{
}

RenderVRScene::~RenderVRScene() = default;

bool RenderVRScene::SetCamera(const Camera* camera)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (camera)
        m_currentCamera = std::make_shared<Camera>(*camera);
    else
        m_currentCamera.reset();
    return true;
}

const Camera* RenderVRScene::CameraInUse() const
{
    if (m_currentCamera)
        return m_currentCamera.get();
    return m_homeCamera.get();
}

Camera RenderVRScene::GetCamera() const
{
    const Camera* camera = CameraInUse();
    return camera ? *camera : Camera();
}

Vector3D RenderVRScene::Unproject(const Vector3D& viewPoint) const
{
    Camera camera = GetCamera();
    const Matrix4x4 vp = camera.GetViewProjectionMatrix();
    if (!vp.IsInvertible())
        return camera.GetFocalPoint();
    return vp.Inverse().TransformPoint(ViewToDevice(viewPoint.x, viewPoint.y, viewPoint.z, m_width, m_height));
}

Vector3D RenderVRScene::ViewToWorld(double x, double y) const
{
    // On the focal plane, where the volume's centre lies: the middle of the clipping range is
    // farther away, beyond the volume.
    Camera camera = GetCamera();
    const double depth = camera.GetViewProjectionMatrix().TransformPoint(camera.GetFocalPoint()).z;
    return Unproject(Vector3D(x, y, std::isfinite(depth) ? depth : 0.0));
}

double* RenderVRScene::WorldToView(double view[2], const Vector3D& world) const
{
    Camera camera = GetCamera();
    DeviceToView(camera.GetViewProjectionMatrix().TransformPoint(world), m_width, m_height, view);
    return view;
}

int RenderVRScene::ComputeLevelOfDetail()
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (m_entities.empty() || std::min(m_width, m_height) < 300)
        return 2;
    const VolumePtr volume = GetVolume();
    const Camera* inUse = CameraInUse();
    if (!volume || !inUse)
        return 2;
    Camera camera = *inUse;
    const Matrix4x4 m = camera.GetViewProjectionMatrix() * volume->GetModelMatrix();
    if (!m.IsInvertible())
        return 2;
    const Matrix4x4 toVoxels = m.Inverse();
    const Vector3D corner = toVoxels.TransformPoint(Vector3D(-1.0, 1.0, -1.0));
    const Vector3D right = toVoxels.TransformPoint(Vector3D(1.0, 1.0, -1.0));
    const Vector3D bottom = toVoxels.TransformPoint(Vector3D(-1.0, -1.0, -1.0));
    // Voxel lengths of one view pixel, and about how many pixels the longest side spans.
    const double sx = (right - corner).Length() / m_width;
    const double sy = (bottom - corner).Length() / m_height;
    const double longest = std::max({volume->GetColumns(), volume->GetRows(), volume->GetSlices()});
    const double span = longest / std::min(sx, sy);
    if (span >= 800.0)
        return 4;
    if (span > 300.0)
        return 3;
    return 2;
}

void RenderVRScene::FitWindow()
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (!m_homeCamera || !m_currentCamera)
        return;
    const double zoom = m_zoomFactor;
    m_zoomFactor = 1.0;
    const Vector3D shift = m_homeCamera->GetFocalPoint() - m_currentCamera->GetFocalPoint();
    m_currentCamera->SetPosition(m_currentCamera->GetPosition() + shift);
    m_currentCamera->SetFocalPoint(m_homeCamera->GetFocalPoint());
    if (zoom >= 1e-7)
        m_currentCamera->Zoom(1.0 / zoom);
}

void RenderVRScene::ResetView()
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (!m_homeCamera || !m_currentCamera)
        return;
    m_zoomFactor = 1.0;
    m_currentCamera = std::make_shared<Camera>(*m_homeCamera);
}

void RenderVRScene::SetClock(Clock clock)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    m_clock = std::move(clock);
}

void RenderVRScene::Reset_i()
{
    Render3DScene::Reset_i();
    m_homeCamera.reset();
    m_currentCamera.reset();
}

void RenderVRScene::FitToView()
{
    if (m_keepView || m_entities.empty())
        return;
    const VolumePtr volume = GetVolume();
    if (!volume)
        return;
    m_homeCamera = std::make_shared<Camera>(
        MakeVolumeCamera(volume, Vector3D(1.0, 0.0, 0.0), Vector3D(0.0, -1.0, 0.0), m_width, m_height, m_orientation));
    if (m_currentCamera)
    {
        // The user's viewpoint survives; clipping, aspect and scale follow the new view size.
        const Vector3D position = m_currentCamera->GetPosition();
        const Vector3D focalPoint = m_currentCamera->GetFocalPoint();
        const Vector3D viewUp = m_currentCamera->GetViewUp();
        m_currentCamera = std::make_shared<Camera>(*m_homeCamera);
        m_currentCamera->SetPosition(position);
        m_currentCamera->SetFocalPoint(focalPoint);
        m_currentCamera->SetViewUp(viewUp);
        // The zoom the user gave survives too, so that the zoom factor still says how far to undo.
        if (m_zoomFactor >= 1e-7)
            m_currentCamera->Zoom(m_zoomFactor);
    }
}

bool RenderVRScene::Render_i()
{
    if (m_width < 1 || m_height < 1 || m_backBuffer.IsEmpty() || m_entities.empty())
        return false;
    const Camera* inUse = CameraInUse();
    if (!inUse)
        return false;
    Camera camera = *inUse;
    const Matrix4x4 viewProjection = camera.GetViewProjectionMatrix();
    m_records.clear();
    std::vector<VolumePtr> held; // alive until the kernels are done
    // Forwards, each record in front of the others: the last one drawn is layer 0, and the walk
    // stops at the first opaque entity (the main volume, set with ratio 1).
    for (const auto& entity : m_entities)
    {
        const VolumePtr volume = entity->volume.lock();
        if (!volume)
            return false;
        if (entity->blendRatio < 1e-15)
            continue;
        RenderVolumeParam param = MakeVolumeParam(*entity, *volume);
        const Matrix4x4 m = viewProjection * volume->GetModelMatrix();
        if (!m.IsInvertible())
            return false;
        // The ray of view pixel (0, 0) as Unproject finds it, and the view's edges for the steps.
        const Matrix4x4 toVoxels = m.Inverse();
        auto at = [&](double x, double y, double depth) {
            return toVoxels.TransformPoint(ViewToDevice(x, y, depth, m_width, m_height));
        };
        const Vector3D corner = at(-0.5, -0.5, -1.0);
        param.origin = at(0.0, 0.0, -1.0);
        param.xStep = Divided(at(m_width - 0.5, -0.5, -1.0) - corner, m_width);
        param.yStep = Divided(at(-0.5, m_height - 0.5, -1.0) - corner, m_height);
        param.direction = at(0.0, 0.0, 1.0) - param.origin;
        param.stop = GetStopRequest();
        param.maxima = MaximaOf(volume, param);
        m_records.insert(m_records.begin(), param);
        held.push_back(volume);
        if (entity->blendRatio == 1.0)
            break;
    }

    if (IsStopRequested())
        return false;
    const int level = m_interactive ? m_levelOfDetail : 1;
    const auto started = m_clock();
    RenderMIPVolumes(m_records.data(), static_cast<int>(m_records.size()), level, m_backBuffer.GetView(), &m_layers);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - started).count();
    if (m_interactive)
    {
        // Coarser after a slow frame, while the reduced image keeps kMinReducedSide pixels across.
        const int next = m_levelOfDetail + 1;
        if (elapsed > 100 && (std::min(m_width, m_height) + next - 1) / next >= kMinReducedSide)
            m_levelOfDetail = next;
        const std::string line = "Run Render VR Sample : " + std::to_string(m_levelOfDetail) + "\n";
        std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    PrintRenderTime("Run Render VR", elapsed);
    return true;
}

Camera MakeVolumeCamera(const Render3DScene::VolumePtr& volume, const Vector3D& right, const Vector3D& down, int width,
                        int height, bool orientation)
{
    if (!volume)
        return Camera();
    const VolumeExtents extents = VolumeExtents::Of(*volume);
    if (!extents.valid || width < 1 || height < 1)
        return Camera();
    const double r = extents.longest;
    const double a = extents.Along(right);
    const double b = extents.Along(down);
    Vector3D w = down.CrossProduct(right);
    w.Normalize();
    Vector3D up = -down;
    up.Normalize();
    const double aspect = static_cast<double>(width) / height;
    double scale;
    if (!orientation)
        scale = width <= height ? r / aspect : r;
    else
        scale = aspect <= a / b ? a / aspect : b;
    Camera camera;
    camera.SetPosition(extents.centre + w * r);
    camera.SetFocalPoint(extents.centre);
    camera.SetViewUp(up);
    camera.SetClippingRange(-2.0 * r, 6.0 * r);
    camera.SetAspectRatio(aspect);
    camera.SetParallelScale(scale);
    return camera;
}

} // namespace VornDicomScene
