/*
 * Shows volumes on a plane and converts between view pixels and world points. The plane shown is
 * m_basePlane, which the fit and the orientation set, carried through m_planeTransform, which
 * holds the later moves. GetMapping turns its corners into an origin and one step per pixel;
 * ViewToWorld, WorldToView and Render_i all start from it, so picking and drawing agree. Render_i
 * repeats the mapping in each volume's voxels and hands the records to the kernels. Two free
 * functions fit a plane to a volume and find the slice range along a normal.
 */
#include "scene/RenderMPRScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/PlaneGeometry.h"
#include "scene/VolumeExtents.h"
#include "scene/VolumeKernels.h"

namespace VornDicomScene
{

using VornDicomArithmetic::Camera;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Plane;
using VornDicomArithmetic::Vector3D;

namespace
{

// A unit square around 0 at z = 0. Its edges also give the first fit its directions, since
// FitToView takes them from the plane in place.
Plane DefaultPlane()
{
    return Plane(Vector3D(-0.5, -0.5, 0.0), Vector3D(0.5, -0.5, 0.0), Vector3D(-0.5, 0.5, 0.0));
}

// `d` must not be 0: SquareSide gives at least 1, and GetCamera checks the length first.
Vector3D Divided(const Vector3D& v, double d)
{
    return Vector3D(v.x / d, v.y / d, v.z / d);
}

// Squares of min(width, height) pixels; a view without size counts as one pixel.
int SquareSide(int width, int height)
{
    return std::max(1, std::min(width, height));
}

// Where view coordinate 0 lies on a plane edge spanning m pixels in the middle of a view n
// pixels long, in pixels from the edge's start. Pixel centres lie on whole view coordinates and
// the edge's ends on pixel edges, so pixel k of the plane shows the centre of its part of it.
double FirstPixelCentre(int m, int n)
{
    // With m = 4 and n = 6 the result is -0.5: view pixel 0 lies half a pixel before the edge, and
    // pixel 1 at 0.5, the centre of the plane's first pixel. With m equal to n it is 0.5.
    return (m - n + 1) / 2.0;
}

// All three vectors are in the space of the corners given to StepsOf.
struct ViewSteps
{
    Vector3D origin, xStep, yStep;
};

// The one mapping of drawing and picking: view point (x, y) shows origin + x * xStep + y * yStep,
// for the corners c0, c1 and c3 of the plane in any space (the world, or a volume's voxels).
ViewSteps StepsOf(const Vector3D& c0, const Vector3D& c1, const Vector3D& c3, int width, int height)
{
    // Both edges are divided by the same m, so a square plane gets square pixels whatever the
    // view's shape; the longer side of the view shows world beyond the plane's edges.
    const int m = SquareSide(width, height);
    ViewSteps steps;
    steps.xStep = Divided(c1 - c0, m);
    steps.yStep = Divided(c3 - c0, m);
    steps.origin = c0 + steps.xStep * FirstPixelCentre(m, width) + steps.yStep * FirstPixelCentre(m, height);
    return steps;
}

} // namespace

RenderMPRScene::RenderMPRScene()
    : m_basePlane(DefaultPlane())
{
}

RenderMPRScene::~RenderMPRScene() = default;

void RenderMPRScene::SetPlaneOrientation(const Vector3D& first, const Vector3D& second, bool orientation)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    // Cleared before the fit, which would otherwise return without doing anything.
    m_keepView = false;
    m_orientation = orientation;
    Vector3D e1 = m_basePlane.point1 - m_basePlane.origin;
    Vector3D e2 = m_basePlane.point2 - m_basePlane.origin;
    Vector3D to1 = first, to2 = second;
    const Matrix4x4 turn = VornDicomArithmetic::RotationBetweenFrames(e1, e2, to1, to2);
    m_basePlane = Plane(turn.TransformPoint(m_basePlane.origin), turn.TransformPoint(m_basePlane.point1),
                        turn.TransformPoint(m_basePlane.point2));
    // The fit takes just the edge directions from the turned plane and replaces its size and
    // place. Without a live main volume the turned plane itself stays.
    FitToView();
}

bool RenderMPRScene::SetPlane(const Plane& plane)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    // The plane is kept as a move of the base plane, not as corners, so a later fit of the base
    // plane also changes what is shown.
    m_planeTransform = VornDicomArithmetic::PlaneToPlaneTransform(m_basePlane, plane);
    return true;
}

void RenderMPRScene::GetPlane(Vector3D (&corners)[4]) const
{
    const Plane shown(m_planeTransform.TransformPoint(m_basePlane.origin),
                      m_planeTransform.TransformPoint(m_basePlane.point1),
                      m_planeTransform.TransformPoint(m_basePlane.point2));
    shown.GetCorners(corners);
}

bool RenderMPRScene::SetPlaneTransform(const Matrix4x4& transform)
{
    // A singular matrix could flatten the plane to a line or a point, leaving no normal and no way
    // back from world to view. The check reads only the argument and so needs no lock.
    if (!transform.IsInvertible())
        return false;
    VornDicomCommon::Lock lock(GetSceneMutex());
    m_planeTransform = transform;
    return true;
}

Vector3D RenderMPRScene::GetPlaneNormal() const
{
    // Treated as a direction, so translation has no effect; normalizing takes out the scale that a
    // zoomed transform brings in.
    Vector3D normal = m_planeTransform.TransformVector(m_basePlane.GetNormal());
    normal.Normalize();
    return normal;
}

Vector3D RenderMPRScene::GetPlaneCenter() const
{
    return m_planeTransform.TransformPoint(m_basePlane.GetCenter());
}

// Describes the current plane as a parallel camera: it stands 10 units before the plane's centre,
// looking along the normal, and the clipping range 8 to 12 takes in 2 units on either side of the
// plane.
Camera RenderMPRScene::GetCamera() const
{
    Vector3D c[4];
    GetPlane(c);
    const Vector3D centre = c[0] + ((c[1] - c[0]) + (c[3] - c[0])) * 0.5;
    const double length = (c[0] - c[3]).Length();
    // View y runs down from corner 0 to corner 3, so up is the reverse of that edge. A side too
    // short to divide by falls back to the y axis.
    const Vector3D up = length < 1e-7 ? Vector3D(0.0, 1.0, 0.0) : Divided(c[0] - c[3], length);
    const Vector3D normal = GetPlaneNormal();
    const double aspect = m_height >= 1 && m_width >= 1 ? static_cast<double>(m_width) / m_height : 1.0;
    Camera camera;
    camera.SetFocalPoint(centre);
    camera.SetPosition(centre - normal * 10.0);
    camera.SetViewUp(up);
    camera.SetClippingRange(8.0, 12.0);
    camera.SetAspectRatio(aspect);
    // The scale is the world height of the whole view. The plane spans the shorter view side, so
    // at 400 x 800 (aspect 0.5) the height is twice the plane's side, while a wide view is exactly
    // one side high.
    camera.SetParallelScale(aspect > 1.0 ? length : length / aspect);
    return camera;
}

// Worked out anew on each call from the plane and the view size, so no cached mapping has to be
// refreshed when either changes.
RenderMPRScene::Mapping RenderMPRScene::GetMapping() const
{
    Vector3D corners[4];
    GetPlane(corners);
    Mapping map;
    map.c0 = corners[0];
    map.c1 = corners[1];
    map.c3 = corners[3];
    const ViewSteps steps = StepsOf(map.c0, map.c1, map.c3, m_width, m_height);
    map.origin = steps.origin;
    map.xStep = steps.xStep;
    map.yStep = steps.yStep;
    return map;
}

Vector3D RenderMPRScene::ViewToWorld(double x, double y) const
{
    const Mapping map = GetMapping();
    return map.origin + map.xStep * x + map.yStep * y;
}

double* RenderMPRScene::WorldToView(double view[2], const Vector3D& world) const
{
    const Mapping map = GetMapping();
    const Vector3D e1 = map.c1 - map.c0, e2 = map.c3 - map.c0;
    Vector3D n = e1.CrossProduct(e2);
    n.Normalize();
    const Vector3D p = world - map.c0;
    // Removes the part along the normal: a point off the plane shows where its perpendicular meets
    // the plane.
    const Vector3D q = p - n * p.DotProduct(n);
    // q = t e1 + o e2, solved in the first pair of coordinates that is not degenerate.
    double t = 0.0, o = 0.0;
    // Each d is, up to sign, one component of e1 x e2, and is near 0 when the plane stands upright
    // on that pair of axes; the pairs tried are xy, xz, yz. With e1 = (2, 0, 0), e2 = (0, 2, 0)
    // and q = (1, 0.5, 0), d is -4, t 0.5 and o 0.25. If all three are too small, t and o stay 0,
    // which is corner 0.
    double d = e1.y * e2.x - e2.y * e1.x;
    if (std::fabs(d) > 1e-7)
    {
        t = -(q.x * e2.y - q.y * e2.x) / d;
        o = (q.x * e1.y - q.y * e1.x) / d;
    }
    else if (std::fabs(d = e1.z * e2.x - e2.z * e1.x) > 1e-7)
    {
        t = -(e2.z * q.x - e2.x * q.z) / d;
        o = (e1.z * q.x - e1.x * q.z) / d;
    }
    else if (std::fabs(d = e1.z * e2.y - e2.z * e1.y) > 1e-7)
    {
        t = -(e2.z * q.y - e2.y * q.z) / d;
        o = (e1.z * q.y - e1.y * q.z) / d;
    }
    // The inverse of the view mapping: the plane spans m pixels, centred in the view.
    const int m = SquareSide(m_width, m_height);
    // For m = 4, a view 6 wide and t = 0.5 this gives 2 + 0.5 = 2.5, the middle of pixels 0 to 5.
    view[0] = t * m - FirstPixelCentre(m, m_width);
    view[1] = o * m - FirstPixelCentre(m, m_height);
    return view;
}

void RenderMPRScene::FitWindow()
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    double centre[2], origin[2];
    WorldToView(centre, GetPlaneCenter());
    WorldToView(origin, Vector3D(0.0, 0.0, 0.0));
    // The step from the plane's centre to the foot of the perpendicular from world 0. Subtracting
    // ViewToWorld(0, 0) leaves a pure displacement within the plane, so the slice keeps its depth.
    const Vector3D shift = ViewToWorld(origin[0] - centre[0], origin[1] - centre[1]) - ViewToWorld(0.0, 0.0);
    m_planeTransform = Matrix4x4::Translation(shift) * m_planeTransform;
    m_zoomFactor = 1.0;
}

void RenderMPRScene::ResetView()
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    m_zoomFactor = 1.0;
    // Drops the moves made on top of the base plane; the base plane is not fitted again.
    m_planeTransform = Matrix4x4();
}

void RenderMPRScene::Reset_i()
{
    Render3DScene::Reset_i();
    // m_basePlane is not set here, so its edge directions are there for the next volume's fit.
    m_planeTransform = Matrix4x4();
}

void RenderMPRScene::FitToView()
{
    if (m_keepView || m_entities.empty())
        return;
    const VolumePtr volume = GetVolume();
    if (!volume)
        return;
    // The present edges go in as directions, so a new volume or view size changes the plane's
    // place and size but keeps its orientation. Neither this method nor the fit takes a lock;
    // SetVolume and SetPlaneOrientation call it with the mutex held.
    m_basePlane = FitVolumePlane(volume, m_basePlane.point1 - m_basePlane.origin,
                                 m_basePlane.point2 - m_basePlane.origin, m_width, m_height, m_orientation);
}

bool RenderMPRScene::Render_i()
{
    if (m_width < 1 || m_height < 1 || m_backBuffer.IsEmpty() || m_entities.empty())
        return false;
    const Mapping map = GetMapping();
    // The last frame's records point into volumes that were held only during that frame, so they
    // go before anything else is added.
    m_records.clear();
    std::vector<VolumePtr> held; // alive until the kernels are done
    // Backwards, each record in front of the others: the records end in entity order, and an
    // opaque layer hides (and spares the drawing of) everything before it.
    for (std::size_t k = m_entities.size(); k-- > 0;)
    {
        const RenderObjectEntity& entity = *m_entities[k];
        const VolumePtr volume = entity.volume.lock();
        // A layer with a ratio of practically 0 would not show, and without an inverse of the
        // model matrix the plane cannot be carried into voxels.
        if (!volume || entity.blendRatio < 1e-15 || !volume->GetModelMatrix().IsInvertible())
            continue;
        RenderVolumeParam param = MakeVolumeParam(entity, *volume);
        const Matrix4x4 toVoxels = volume->GetModelMatrix().Inverse();
        // Carrying the corners over and dividing there gives steps in voxel units, so a kernel
        // reaches each sample by adding steps, with no matrix per pixel.
        const ViewSteps steps = StepsOf(toVoxels.TransformPoint(map.c0), toVoxels.TransformPoint(map.c1),
                                        toVoxels.TransformPoint(map.c3), m_width, m_height);
        param.origin = steps.origin;
        param.xStep = steps.xStep;
        param.yStep = steps.yStep;
        param.direction = param.xStep.CrossProduct(param.yStep);
        param.direction.Normalize();
        // The patient length of one voxel step along the normal.
        double reach = 1e32;
        for (double c : {param.direction.x, param.direction.y, param.direction.z})
            if (std::fabs(c) >= 1e-8)
                reach = std::min(reach, std::fabs(1.0 / c));
        const double step = volume->GetVoxelToPatientMatrix().TransformVector(param.direction * reach).Length();
        // A slab of 5 with a step of 1.25 takes 4 samples; a slab thinner than one step, or a step
        // of 0, takes the single sample on the plane.
        const double samples = step > 0.0 ? entity.slabThickness / step : 0.0;
        param.slabSamples = samples > 1.0 ? samples : 1.0;
        m_records.insert(m_records.begin(), param);
        held.push_back(volume);
        // An exact comparison: a ratio of 0.999 still lets the layers below be prepared and drawn.
        if (entity.blendRatio == 1.0)
            break;
    }
    // Times the kernels alone, not the preparation of the records above.
    const auto started = std::chrono::steady_clock::now();
    RenderMPRVolumes(m_records.data(), static_cast<int>(m_records.size()), m_backBuffer.GetView(), &m_layers);
    PrintRenderTime("Run Render MPR", std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count());
    return true;
}

// Without a volume, valid extents or a view size the answer is the default unit plane, whatever
// directions were given.
Plane FitVolumePlane(const Render3DScene::VolumePtr& volume, const Vector3D& first, const Vector3D& second, int width,
                     int height, bool orientation)
{
    if (!volume)
        return DefaultPlane();
    const VolumeExtents extents = VolumeExtents::Of(*volume);
    if (!extents.valid || width < 1 || height < 1)
        return DefaultPlane();
    const double a = extents.Along(first);
    const double b = extents.Along(second);
    const double aspect = static_cast<double>(width) / height;
    // The world length of the shorter view side. For a = 300 and b = 200, an 800 x 400 view gives
    // 200 and so shows 400 x 200; a 500 x 400 view gives 300 / 1.25 = 240 and shows 300 x 240.
    // Without `orientation` the longest extent is used for every direction.
    double side = extents.longest;
    if (orientation)
    {
        // The plane spans min(width, height) pixels: the smallest side that lets the extent a fit
        // across the view and b down it.
        if (aspect <= a / b)
            side = aspect > 1.0 ? a / aspect : a;
        else
            side = aspect >= 1.0 ? b : aspect * b;
    }
    Vector3D x(1.0, 0.0, 0.0), y(0.0, 1.0, 0.0), e1 = first, e2 = second;
    // Turns the x and y axes onto the two directions, so the square can be laid out around 0 and
    // then moved to the volume's centre.
    const Matrix4x4 turn = VornDicomArithmetic::RotationBetweenFrames(x, y, e1, e2);
    const Vector3D& c = extents.centre;
    const double h = side / 2.0;
    return Plane(c + turn.TransformVector(Vector3D(-h, -h, 0.0)), c + turn.TransformVector(Vector3D(h, -h, 0.0)),
                 c + turn.TransformVector(Vector3D(-h, h, 0.0)));
}

bool ComputeSliceRange(const Render3DScene::VolumePtr& volume, const Render3DScene::VolumePtr& fusionVolume,
                       const Vector3D& point, const Vector3D& normal, Vector3D& lower, Vector3D& upper, double& step)
{
    if (!volume)
        return false;
    // An inside-out box, so that the first corner replaces both ends; this holds for coordinates
    // within 65535 of 0.
    Vector3D lo(65535.0, 65535.0, 65535.0), hi(-65535.0, -65535.0, -65535.0);
    for (const Render3DScene::VolumePtr& v : {volume, fusionVolume})
    {
        if (!v)
            continue;
        const Matrix4x4& model = v->GetModelMatrix();
        // The last voxel has index size - 1, so the box runs between voxel centres: 512 columns
        // reach from 0 to 511.
        for (const Vector3D& corner : {model.TransformPoint(Vector3D(0.0, 0.0, 0.0)),
                                       model.TransformPoint(Vector3D(v->GetColumns() - 1.0, v->GetRows() - 1.0,
                                                                     v->GetSlices() - 1.0))})
        {
            lo = Vector3D(std::min(lo.x, corner.x), std::min(lo.y, corner.y), std::min(lo.z, corner.z));
            hi = Vector3D(std::max(hi.x, corner.x), std::max(hi.y, corner.y), std::max(hi.z, corner.z));
        }
    }

    // One voxel step along the normal: the longest multiple of the voxel-space normal that stays
    // within one voxel on every axis (at most the diagonal of a voxel face).
    const Matrix4x4& model = volume->GetModelMatrix();
    Vector3D n = model.IsInvertible() ? model.Inverse().TransformVector(normal) : normal;
    n.Normalize();
    // Normal (0.6, 0.8, 0) gives k = 1.25. For a normal equal on all three axes 1 / c is 1.73, and
    // the start value holds k at 1.41. The step comes from the main volume alone, also with a
    // fusion volume.
    double k = std::sqrt(2.0);
    for (double c : {n.x, n.y, n.z})
        if (std::fabs(c) > 1e-10)
            k = std::min(k, std::fabs(1.0 / c));
    step = model.TransformVector(n * k).Length();

    const Vector3D diagonals[4][2] = {{lo, hi},
                                      {Vector3D(hi.x, lo.y, lo.z), Vector3D(lo.x, hi.y, hi.z)},
                                      {Vector3D(hi.x, hi.y, lo.z), Vector3D(lo.x, lo.y, hi.z)},
                                      {Vector3D(lo.x, hi.y, lo.z), Vector3D(hi.x, lo.y, hi.z)}};
    int best = 0;
    // Below any possible reach, so the first diagonal is taken even when it is perpendicular to
    // the normal; on a tie the earlier one stays.
    double bestReach = -1.0;
    for (int d = 0; d < 4; ++d)
    {
        const double reach = std::fabs((diagonals[d][1] - diagonals[d][0]).DotProduct(normal));
        if (reach > bestReach)
        {
            best = d;
            bestReach = reach;
        }
    }
    Vector3D low = diagonals[best][0], high = diagonals[best][1];
    // Orders the ends so that going from `lower` to `upper` follows the normal.
    if (low.DotProduct(normal) > high.DotProduct(normal))
        std::swap(low, high);
    // Projects the ends onto the line through `point`, which needs a normal of length 1. With
    // point 0, normal z and ends at z = -10 and 40, the results are (0, 0, -10) and (0, 0, 40).
    lower = point + normal * (low - point).DotProduct(normal);
    upper = point + normal * (high - point).DotProduct(normal);
    return true;
}

} // namespace VornDicomScene
