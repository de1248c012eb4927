/*
 * Checks a camera that builds its view and projection matrices on demand. Setters and motions mark
 * a matrix dirty; the matrix getters rebuild it and clear the flag, so several cases call a getter
 * and drop its result just to start from a clean flag. Expected matrices are worked out from the
 * clipping range, parallel scale, aspect ratio and view angle, while motions are judged by the
 * position, focal point and view up they leave. Degenerate input must still leave finite matrices.
 */
#include "foundation/Camera.h"

#include "foundation/Angle.h"
#include "foundation/testsupport/GeometryExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VornDicomArithmetic;
using GeometryExpect::Near;

namespace
{

Matrix4x4 ParallelProjection(double m0, double m5, double m10, double m14)
{
    return Matrix4x4::FromRows(m0, 0, 0, 0, 0, m5, 0, 0, 0, 0, m10, m14, 0, 0, 0, 1);
}

// The last row makes w = -z, so depth is divided by the distance in front of the eye. For range
// 0.2 to 10, z = -0.2 gives (2.04 - 4) / 9.8 = -0.2, and divided by w = 0.2 that is -1.
Matrix4x4 PerspectiveProjection(double m0, double m5, double m10, double m14)
{
    return Matrix4x4::FromRows(m0, 0, 0, 0, 0, m5, 0, 0, 0, 0, m10, m14, 0, 0, -1, 0);
}

// For degenerate setups, where only the absence of NaN and infinity is required and no particular
// entries are fixed.
bool AllFinite(const Matrix4x4& m)
{
    for (double e : m.m)
    {
        if (!std::isfinite(e))
            return false;
    }
    return true;
}

Camera LookingAtOriginFrom(const Vector3D& position, const Vector3D& up = {0, 1, 0})
{
    Camera camera;
    camera.SetPosition(position);
    camera.SetFocalPoint({0, 0, 0});
    camera.SetViewUp(up);
    return camera;
}

TEST(CameraTest, DefaultMatrices)
{
    Camera camera;
    EXPECT_TRUE(camera.IsViewDirty());
    EXPECT_TRUE(camera.IsProjectionDirty());
    EXPECT_TRUE(Near(camera.GetViewMatrix(), Matrix4x4()));
    EXPECT_FALSE(camera.IsViewDirty());
    // With scale and aspect ratio 1, x and y are 2 / 1; the depth entries are -2 / (10 - 0.2) and
    // -(10 + 0.2) / (10 - 0.2).
    EXPECT_TRUE(Near(camera.GetProjectionMatrix(), ParallelProjection(2, 2, -2 / 9.8, -10.2 / 9.8), 1e-15));
    EXPECT_FALSE(camera.IsProjectionDirty());
    EXPECT_TRUE(Near(camera.GetDirectionOfProjection(), {0, 0, -1}));
}

TEST(CameraTest, LookAtViewMatrices)
{
    Camera front = LookingAtOriginFrom({0, 0, 5});
    EXPECT_TRUE(Near(front.GetViewMatrix(), Matrix4x4::FromRows(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5, 0, 0, 0, 1)));

    // From +x with z up: view x = up x z = y, view y = z x x = z.
    Camera side = LookingAtOriginFrom({5, 0, 0}, {0, 0, 1});
    const Matrix4x4 v = side.GetViewMatrix();
    EXPECT_TRUE(Near(v, Matrix4x4::FromRows(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, -5, 0, 0, 0, 1)));
    EXPECT_TRUE(Near(v.TransformPoint({0, 2, 3}), {2, 3, -5}));

    // View up need not be orthogonal to the viewing direction.
    Camera tilted = LookingAtOriginFrom({0, 0, 5}, {0, 1, 1});
    EXPECT_TRUE(Near(tilted.GetViewMatrix(), front.GetViewMatrix()));
}

TEST(CameraTest, ViewProjectionIsProjectionTimesView)
{
    Camera camera = LookingAtOriginFrom({0, 0, 5});
    // One call has to refresh both matrices, although neither getter has run yet.
    const Matrix4x4 vp = camera.GetViewProjectionMatrix();
    EXPECT_FALSE(camera.IsViewDirty());
    EXPECT_FALSE(camera.IsProjectionDirty());
    // Focal point: view (0, 0, -5); depth -2 / 9.8 * -5 - 10.2 / 9.8 = -0.2 / 9.8.
    EXPECT_TRUE(Near(vp.TransformPoint({0, 0, 0}), {0, 0, -0.2 / 9.8}, 1e-15));
    // x and y scale by 2 / parallel scale = 2.
    EXPECT_TRUE(Near(vp.TransformPoint({0.25, 0.5, 0}), {0.5, 1.0, -0.2 / 9.8}, 1e-15));
}

TEST(CameraTest, ProjectionTable)
{
    Camera camera;
    camera.SetProjectionMode(Camera::Perspective);
    // Half of the default view angle of 1 radian.
    const double t = std::tan(0.5);
    EXPECT_TRUE(Near(camera.GetProjectionMatrix(),
                     PerspectiveProjection(1 / t, 1 / t, -10.2 / 9.8, -4.0 / 9.8), 1e-15));

    camera.SetAspectRatio(2.0);
    // A far distance of 0 selects its own depth formula: 1e-5 - 1 and near * (1e-5 - 2), here
    // -0.99999 and -1.99999. The ordinary formula would turn m10 into -(0 + 1) / (0 - 1) = +1.
    camera.SetClippingRange(1.0, 0.0);
    EXPECT_TRUE(Near(camera.GetProjectionMatrix(), PerspectiveProjection(1 / (2 * t), 1 / t, -0.99999, -1.99999),
                     1e-15));

    camera.SetProjectionMode(Camera::Parallel);
    camera.SetClippingRange(0.2, 0.0);
    camera.SetParallelScale(4.0);
    // The aspect ratio of 2 set above still applies, so x is 2 / (4 * 2) and y is 2 / 4. With far
    // at 0 the depth entries are -1e-5 / near and -1 - 1e-5.
    EXPECT_TRUE(Near(camera.GetProjectionMatrix(), ParallelProjection(0.25, 0.5, -1e-5 / 0.2, -1.00001), 1e-15));

    camera.SetClippingRange(1.0, 3.0);
    EXPECT_TRUE(Near(camera.GetProjectionMatrix(), ParallelProjection(0.25, 0.5, -1.0, -2.0), 1e-15));
}

TEST(CameraTest, UnknownProjectionModeKeepsTheMatrix)
{
    Camera camera;
    const Matrix4x4 parallel = camera.GetProjectionMatrix();
    camera.SetProjectionMode(static_cast<Camera::ProjectionMode>(7));
    // A rebuild in parallel mode would now give 2 / 3 on x and y; the old value 2 has to remain.
    camera.SetParallelScale(3.0);
    EXPECT_TRUE(Near(camera.GetProjectionMatrix(), parallel));
}

TEST(CameraTest, DegenerateProjectionStaysFinite)
{
    Camera camera;
    const Matrix4x4 good = camera.GetProjectionMatrix();

    // An aspect ratio of 0 would divide by zero on x, so the last good matrix is kept.
    camera.SetAspectRatio(0.0);
    EXPECT_TRUE(Near(camera.GetProjectionMatrix(), good));
    camera.SetAspectRatio(1.0);

    // Equal distances make far - near zero, the divisor of both depth entries.
    camera.SetClippingRange(3.0, 3.0);
    EXPECT_TRUE(AllFinite(camera.GetProjectionMatrix()));
    camera.SetClippingRange(0.0, 0.0); // far 0 with near 0
    EXPECT_TRUE(AllFinite(camera.GetProjectionMatrix()));
    camera.SetClippingRange(0.2, 10.0);

    camera.SetParallelScale(0.0);
    EXPECT_TRUE(AllFinite(camera.GetProjectionMatrix()));
    // Zooming from a scale of 0 still reports success, and must not disturb the aspect ratio.
    EXPECT_TRUE(camera.Zoom(2.0));
    EXPECT_TRUE(std::isfinite(camera.GetAspectRatio()));
    EXPECT_EQ(camera.GetAspectRatio(), 1.0);

    camera.SetProjectionMode(Camera::Perspective);
    // tan(0) is 0, which the perspective x and y entries would divide by.
    camera.SetViewAngle(0.0);
    EXPECT_TRUE(AllFinite(camera.GetProjectionMatrix()));
}

TEST(CameraTest, SetterThresholds)
{
    Camera camera;
    camera.GetViewMatrix();
    // A change this small is dropped altogether: the flag stays clear and the stored position
    // stays at the origin, as the next two checks show.
    camera.SetPosition({5e-8, 0, 0});
    EXPECT_FALSE(camera.IsViewDirty());
    EXPECT_TRUE(Near(camera.GetPosition(), {0, 0, 0}, 0.0));
    camera.SetPosition({2e-7, 0, 0});
    EXPECT_TRUE(camera.IsViewDirty());
    EXPECT_TRUE(Near(camera.GetPosition(), {2e-7, 0, 0}, 0.0));

    camera.GetViewMatrix();
    // Both vectors differ from the defaults (0, 0, -1) and (0, 1, 0) by 5e-8 in one component,
    // which is under the threshold.
    camera.SetFocalPoint({0, 5e-8, -1});
    camera.SetViewUp({0, 1, 5e-8});
    EXPECT_FALSE(camera.IsViewDirty());
    // A difference of 1e-7 already counts, so the limit lies above 5e-8 and no higher than 1e-7.
    camera.SetViewUp({0, 1, 1e-7});
    EXPECT_TRUE(camera.IsViewDirty());

    camera.GetProjectionMatrix();
    camera.SetClippingRange(0.2, 10.0);
    camera.SetAspectRatio(1.0);
    EXPECT_FALSE(camera.IsProjectionDirty());
    // The aspect ratio has a far finer threshold than the vectors: a change of 1e-14 counts.
    camera.SetAspectRatio(1.0 + 1e-14);
    EXPECT_TRUE(camera.IsProjectionDirty());

    camera.GetProjectionMatrix();
    camera.SetParallelScale(1.0); // no comparison
    EXPECT_TRUE(camera.IsProjectionDirty());
}

TEST(CameraTest, DollyAndPanOnTheDefaultCamera)
{
    Camera dolly;
    // Eye and focal point move together along the viewing direction, so their distance stays 1 and
    // the camera cannot run into its focal point.
    dolly.Dolly(1.0);
    EXPECT_TRUE(Near(dolly.GetPosition(), {0, 0, -1}));
    EXPECT_TRUE(Near(dolly.GetFocalPoint(), {0, 0, -2}));
    EXPECT_TRUE(dolly.IsViewDirty());

    Camera horizontal;
    // A positive pan moves the camera towards negative view x, so the scene appears to shift the
    // other way.
    horizontal.PanHorizontal(1.0);
    EXPECT_TRUE(Near(horizontal.GetPosition(), {-1, 0, 0}));
    EXPECT_TRUE(Near(horizontal.GetFocalPoint(), {-1, 0, -1}));

    Camera vertical;
    vertical.PanVertical(1.0);
    EXPECT_TRUE(Near(vertical.GetPosition(), {0, -1, 0}));
    EXPECT_TRUE(Near(vertical.GetFocalPoint(), {0, -1, -1}));
}

TEST(CameraTest, PanFollowsTheViewAxes)
{
    // From +x with z up, the view's x axis is world y and its y axis world z.
    Camera camera = LookingAtOriginFrom({5, 0, 0}, {0, 0, 1});
    camera.PanHorizontal(2.0);
    EXPECT_TRUE(Near(camera.GetPosition(), {5, -2, 0}));
    EXPECT_TRUE(Near(camera.GetFocalPoint(), {0, -2, 0}));
    camera.PanVertical(1.0);
    EXPECT_TRUE(Near(camera.GetPosition(), {5, -2, -1}));
    // The view runs along -x, so 3 units take the eye from x = 5 to 2 and the focal point from 0
    // to -3.
    camera.Dolly(3.0);
    EXPECT_TRUE(Near(camera.GetPosition(), {2, -2, -1}));
    EXPECT_TRUE(Near(camera.GetFocalPoint(), {-3, -2, -1}));
}

TEST(CameraTest, RotateOrbitsAboutTheFocalPoint)
{
    // Quarter turn about the view's y axis: (x, y, z) -> (z, y, -x).
    const Matrix4x4 aboutY = Matrix4x4::FromRows(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1);
    Camera camera = LookingAtOriginFrom({0, 0, 5});
    camera.RotateByMatrix(aboutY);
    EXPECT_TRUE(Near(camera.GetPosition(), {5, 0, 0}));
    EXPECT_TRUE(Near(camera.GetFocalPoint(), {0, 0, 0}, 0.0));
    EXPECT_TRUE(Near(camera.GetViewUp(), {0, 1, 0}));

    Camera same = LookingAtOriginFrom({0, 0, 5});
    // The same quarter turn given as angle and axis; it must agree with the matrix form in
    // direction as well as size.
    same.RotateByQuaternion(Quaternion(kPi / 2, Vector3D(0, 1, 0)));
    EXPECT_TRUE(Near(same.GetPosition(), {5, 0, 0}));

    // Quarter turn about the view's x axis carries the eye down and view up onto +z.
    Camera tilted = LookingAtOriginFrom({0, 0, 5});
    tilted.RotateAboutAxis(kPi / 2, {1, 0, 0});
    EXPECT_TRUE(Near(tilted.GetPosition(), {0, -5, 0}));
    EXPECT_TRUE(Near(tilted.GetViewUp(), {0, 0, 1}));

    // An off-origin focal point stays where it is.
    Camera offset;
    offset.SetPosition({1, 2, 8});
    offset.SetFocalPoint({1, 2, 3});
    // Only the offset from the focal point turns: (0, 0, 5) becomes (0, 0, -5), and adding (1, 2,
    // 3) gives (1, 2, -2).
    offset.RotateAboutAxis(kPi, {0, 1, 0});
    EXPECT_TRUE(Near(offset.GetPosition(), {1, 2, -2}));
    EXPECT_TRUE(Near(offset.GetFocalPoint(), {1, 2, 3}, 0.0));
}

TEST(CameraTest, Zoom)
{
    Camera parallel;
    parallel.SetAspectRatio(1.5);
    parallel.GetProjectionMatrix();
    EXPECT_TRUE(parallel.Zoom(2.0));
    EXPECT_DOUBLE_EQ(parallel.GetParallelScale(), 0.5);
    EXPECT_DOUBLE_EQ(parallel.GetAspectRatio(), 1.5);
    EXPECT_TRUE(parallel.IsProjectionDirty());
    // The scale is now 0.5, so x is 2 / (0.5 * 1.5) and y is 2 / 0.5; zooming leaves the depth
    // entries alone.
    EXPECT_TRUE(Near(parallel.GetProjectionMatrix(), ParallelProjection(2 / 0.75, 4, -2 / 9.8, -10.2 / 9.8), 1e-12));

    // Zero, negative, vanishingly small and NaN factors are refused, and the scale keeps its
    // value.
    EXPECT_FALSE(parallel.Zoom(0.0));
    EXPECT_FALSE(parallel.Zoom(-1.0));
    EXPECT_FALSE(parallel.Zoom(1e-16));
    EXPECT_FALSE(parallel.Zoom(std::nan("")));
    EXPECT_DOUBLE_EQ(parallel.GetParallelScale(), 0.5);

    Camera perspective;
    perspective.SetProjectionMode(Camera::Perspective);
    perspective.GetProjectionMatrix();
    // A factor of 1 succeeds without touching the angle or the flag.
    EXPECT_TRUE(perspective.Zoom(1.0));
    EXPECT_EQ(perspective.GetViewAngle(), 1.0);
    EXPECT_FALSE(perspective.IsProjectionDirty());
    // Perspective zoom halves the tangent of the half angle, not the angle itself, so the image
    // grows by exactly 2.
    EXPECT_TRUE(perspective.Zoom(2.0));
    EXPECT_NEAR(perspective.GetViewAngle(), 0.5332932538759526, 1e-15); // 2 atan(tan(0.5) / 2)
    EXPECT_TRUE(perspective.IsProjectionDirty());
}

TEST(CameraTest, SingularViewIgnoresEveryMotion)
{
    struct Setup
    {
        Vector3D position;
        Vector3D focal;
        Vector3D up;
    };
    // In both setups the cross product of view up and viewing direction is zero, so no view axes
    // can be formed to move or turn along.
    const Setup setups[] = {{{1, 2, 3}, {1, 2, 3}, {0, 1, 0}},   // position on the focal point
                            {{0, 0, 5}, {0, 0, 0}, {0, 0, 2}}}; // view up along the view
    for (const Setup& s : setups)
    {
        Camera camera;
        camera.SetPosition(s.position);
        camera.SetFocalPoint(s.focal);
        camera.SetViewUp(s.up);
        camera.Dolly(1.0);
        camera.PanHorizontal(1.0);
        camera.PanVertical(1.0);
        camera.RotateByMatrix(Quaternion(1.0, Vector3D(0, 1, 0)).ToMatrix());
        // Clears the flag, so that the rotation below is the only thing that can have set it
        // again.
        camera.GetViewMatrix();
        camera.RotateAboutAxis(1.0, {1, 0, 0});
        EXPECT_TRUE(camera.IsViewDirty()); // set even though nothing turned
        EXPECT_TRUE(Near(camera.GetPosition(), s.position, 0.0));
        EXPECT_TRUE(Near(camera.GetFocalPoint(), s.focal, 0.0));
        EXPECT_TRUE(Near(camera.GetViewUp(), s.up, 0.0));
        EXPECT_TRUE(AllFinite(camera.GetViewMatrix()));
    }
}

TEST(CameraTest, AssignmentCopiesStateAndFlags)
{
    Camera a = LookingAtOriginFrom({0, 0, 5});
    a.GetViewMatrix();
    Camera b;
    b = a;
    // A clear flag means b answers from its stored matrix, so the matrix has to be copied along
    // with the flag.
    EXPECT_FALSE(b.IsViewDirty());
    EXPECT_TRUE(Near(b.GetViewMatrix(), a.GetViewMatrix()));
    // Moving the copy must not reach back into the source.
    b.Dolly(1.0);
    EXPECT_TRUE(Near(a.GetPosition(), {0, 0, 5}));
}

} // namespace
