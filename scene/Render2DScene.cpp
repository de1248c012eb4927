/*
 * Keeps the state of a 2D image view (series, image index, window, colour table, quad and view
 * transform) and draws the chosen image into the back buffer. Setting a series fits a world quad
 * around its first image; the view transform then moves, turns or zooms that quad without changing
 * it. Drawing and the conversions between view and world points share one mapping, so a point
 * picked in the view is the point drawn there. Drawing goes one step further and maps the quad
 * through the inverse image matrix, giving the kernel a sampling grid in image pixels. The setters
 * hold the scene mutex while they change state.
 */
#include "scene/Render2DScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "scene/ImageDrawing2D.h"
#include "scene/LinearWindow.h"
#include "scene/Render2DImage.h"

namespace VornDicomScene
{

using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Vector2D;

namespace
{

// The world steps of one view pixel and the world point shown at view pixel (0, 0).
struct ViewFrame
{
    // In the space `map` leads to: world units for ViewToWorld and WorldToView, source image
    // pixels for Render_i.
    Vector2D start;
    Vector2D xStep;
    Vector2D yStep;
};

// The one mapping of drawing and picking: view point (x, y) shows start + x * xStep + y * yStep;
// `map` takes quad points to the space wanted (the world, or image pixels). Pixel centres lie on
// whole view coordinates and the view's edges at -0.5 and width - 0.5, as for the mouse, the
// graphics and the 3D scenes; the central square of min(width, height) pixels shows the quad, its
// corners on pixel edges, so each pixel shows the centre of its part of the quad.
ViewFrame MakeViewFrame(const Quad2D& quad, const Matrix3x3& map, int width, int height)
{
    // Callers make sure that both sizes are at least 1, since m divides the steps below. Corner 2
    // is not needed: corners 0, 1 and 3 fix origin, x axis and y axis.
    const int m = std::min(width, height);
    const std::array<Vector2D, 4> c = quad.GetCorners();
    const Vector2D p0 = map.TransformPoint(c[0]);
    const Vector2D p1 = map.TransformPoint(c[1]);
    const Vector2D p3 = map.TransformPoint(c[3]);
    ViewFrame f;
    f.xStep = Vector2D((p1.x - p0.x) / m, (p1.y - p0.y) / m);
    f.yStep = Vector2D((p3.x - p0.x) / m, (p3.y - p0.y) / m);
    // Steps back from the quad's corner to the view's corner along the longer side. In a 400 x 300
    // view m is 300, so the x shift is (300 - 400) / 2 = -50 steps and the y shift is 0.
    const Vector2D corner = p0 + f.xStep * ((m - width) / 2.0) + f.yStep * ((m - height) / 2.0);
    // From the corner of the first pixel to its centre. In the 400 x 300 view start is the quad
    // corner minus 49.5 x steps, so the quad's left edge falls on view x = 49.5, a pixel edge.
    f.start = corner + (f.xStep + f.yStep) * 0.5;
    return f;
}

} // namespace

Render2DScene::Render2DScene() = default;

Render2DScene::~Render2DScene() = default;

// Copies the 768 bytes, so the caller's buffer is not needed afterwards. Null drops the table and
// lets Render_i use the image's own palette again.
bool Render2DScene::SetColorTable(const unsigned char* table)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (table)
        m_colorTable.assign(table, table + 768);
    else
        m_colorTable.clear();
    return true;
}

// The pointer leads into the scene's own storage: a later SetColorTable or reset makes it stale.
// Null means that no table was set.
const unsigned char* Render2DScene::GetColorTable() const
{
    return m_colorTable.empty() ? nullptr : m_colorTable.data();
}

bool Render2DScene::SetWindow(const double& width, const double& center)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    m_userWindow = true;
    m_windowWidth = width;
    m_windowCenter = center;
    return true;
}

// A window set by the user is answered even without a series. Otherwise the current image's
// default is looked up on each call; on false width and center are left as they were.
bool Render2DScene::GetWindow(double& width, double& center) const
{
    if (m_userWindow)
    {
        width = m_windowWidth;
        center = m_windowCenter;
        return true;
    }
    const std::shared_ptr<QevDatapackage::QevDicomSeries> series = m_series.lock();
    if (!series)
        return false;
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = series->GetImage(m_imageIndex);
    if (!image || !image->GetPixelData())
        return false;
    image->GetDefaultWindow(width, center);
    return true;
}

void Render2DScene::SetSeries(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    // Only a weak reference is kept, so the caller has to keep the series alive. It must be stored
    // before FitToView, which reads it; a null series leaves the old quad in place.
    m_series = series;
    FitToView();
}

std::shared_ptr<QevDatapackage::QevDicomSeries> Render2DScene::GetSeries() const
{
    return m_series.lock();
}

int Render2DScene::GetImageIndex() const
{
    return m_imageIndex;
}

void Render2DScene::SetImageIndex(int index)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    // The index is not checked here; Render_i and GetWindow return false when the series has no
    // image for it. The quad stays as it is, so changing images keeps position and scale.
    m_imageIndex = index;
}

Quad2D Render2DScene::GetImageQuad() const
{
    return m_imageQuad;
}

Matrix3x3 Render2DScene::GetViewTransform() const
{
    return m_viewTransform;
}

void Render2DScene::ResetTransform()
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    m_viewTransform = Matrix3x3();
}

bool Render2DScene::SetTransform(const Matrix3x3& transform)
{
    // A singular matrix would collapse the view's axes, so it is refused and the previous
    // transform stays.
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (!transform.IsInvertible())
        return false;
    m_viewTransform = transform;
    return true;
}

// Derives rotation, uniform scale and translation from corners 0, 1 and 3. Angle and scale come
// from the x edge alone, so the proportions of the given quad are not taken over. On false nothing
// has changed.
bool Render2DScene::SetTransformFromQuad(const std::array<Vector2D, 4>& corners)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    const Quad2D target(corners[0], corners[1], corners[3]);
    const Vector2D t = target.GetCenter() - m_imageQuad.GetCenter();
    const Vector2D gx = corners[1] - corners[0];
    const Vector2D sx = m_imageQuad.xEnd - m_imageQuad.origin;
    const Vector2D sy = m_imageQuad.yEnd - m_imageQuad.origin;
    // A collapsed x edge would give an infinite zoom and a singular transform.
    if (!(gx.Length() >= 1e-7))
        return false;
    // The angle between the edges gets its sign from the quad's y axis: an x edge leaning away
    // from that axis turns the other way.
    double angle = gx.AngleTo(sx);
    if (gx.DotProduct(sy) < 0)
        angle = -angle;
    // Zoom is the inverse of the scale: corners half as wide as the image quad give zoom 2 and k =
    // 0.5, so the view shows half the width, enlarged twice. A ratio below 1e-5 falls back to 1.
    double zoom = sx.Length() / gx.Length();
    if (zoom < 1e-5)
        zoom = 1.0;
    m_zoomFactor = zoom;

    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 / zoom;
    Matrix3x3 translation, scaling, rotation;
    translation[6] = t.x;
    translation[7] = t.y;
    scaling[0] = k;
    scaling[4] = k;
    rotation[0] = c;
    rotation[1] = s;
    rotation[3] = -s;
    rotation[4] = c;
    // The rightmost factor acts first: rotate, then scale, then translate. The translation is
    // therefore in world units and is not scaled by k.
    m_viewTransform = translation * scaling * rotation;
    return true;
}

Vector2D Render2DScene::ViewToWorld(const Vector2D& viewPoint) const
{
    // Without a pixel there is no step to compute, so the centre of the shown area stands in.
    if (std::min(m_width, m_height) < 1)
        return GetImageCenter();
    const ViewFrame f = MakeViewFrame(m_imageQuad, m_viewTransform, m_width, m_height);
    return f.start + f.xStep * viewPoint.x + f.yStep * viewPoint.y;
}

Vector2D Render2DScene::WorldToView(const Vector2D& worldPoint) const
{
    const int w = m_width, h = m_height;
    if (std::min(w, h) < 1)
        return Vector2D(0.0, 0.0);
    const ViewFrame f = MakeViewFrame(m_imageQuad, m_viewTransform, w, h);
    const double lx = f.xStep.Length();
    const double ly = f.yStep.Length();
    Vector2D ux = f.xStep;
    Vector2D uy = f.yStep;
    ux.Normalize();
    uy.Normalize();
    // Projects the offset from view pixel (0, 0) onto each axis and divides by the step length:
    // with an x step of (0.5, 0) an offset of (10, 0) is view x = 20. This undoes ViewToWorld as
    // long as the two axes are perpendicular.
    const Vector2D d = worldPoint - f.start;
    // A collapsed axis maps to 0 instead of dividing by (almost) nothing.
    return Vector2D(lx < 1e-15 ? 0.0 : d.DotProduct(ux) / lx, ly < 1e-15 ? 0.0 : d.DotProduct(uy) / ly);
}

Vector2D Render2DScene::GetImageCenter() const
{
    return m_viewTransform.TransformPoint(m_imageQuad.GetCenter());
}

void Render2DScene::Reset_i()
{
    SceneBase::Reset_i();
    m_imageIndex = 0;
    // The stored width and centre matter again only once SetWindow raises this flag; until then
    // the image's default window applies.
    m_userWindow = false;
    m_windowWidth = kDefaultWindowWidth;
    m_windowCenter = kDefaultWindowCenter;
    m_imageQuad = Quad2D();
    m_viewTransform = Matrix3x3();
    m_colorTable.clear();
    m_series.reset();
}

void Render2DScene::FitToView()
{
    const std::shared_ptr<QevDatapackage::QevDicomSeries> series = m_series.lock();
    if (!series)
        return;
    const std::shared_ptr<QevDatapackage::QevDicomImage> first = series->GetFirstImage();
    if (!first)
        return;
    // Always fitted to the first image, whatever the current index, and the view transform is not
    // touched.
    m_imageQuad = FitImageToViewport(first, m_width, m_height);
}

// Returns false and draws nothing when there is no view area, back buffer, living series, image
// with pixel data or invertible image matrix.
bool Render2DScene::Render_i()
{
    if (m_width < 1 || m_height < 1 || m_backBuffer.IsEmpty())
        return false;
    const std::shared_ptr<QevDatapackage::QevDicomSeries> series = m_series.lock();
    if (!series)
        return false;
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = series->GetImage(m_imageIndex);
    if (!image || !image->GetPixelData())
        return false;

    const Matrix3x3 imageMatrix = image->GetImageMatrix();
    if (!imageMatrix.IsInvertible())
        return false;
    // Quad points go through the view transform into the world, then through the inverse image
    // matrix into pixel coordinates, so the steps are source pixels per view pixel.
    const ViewFrame frame = MakeViewFrame(m_imageQuad, imageMatrix.Inverse() * m_viewTransform, m_width, m_height);

    const unsigned char* table = m_colorTable.empty() ? image->GetDefaultPalette() : m_colorTable.data();
    // The image's own window unless the user set one (kept local: GetWindow answers the image's
    // default in that state anyway).
    double width = m_windowWidth, center = m_windowCenter;
    if (!m_userWindow)
        image->GetDefaultWindow(width, center);
    // Width and centre are in rescaled units; slope and intercept bring the window to the stored
    // units the kernel samples.
    const LinearWindow window =
        LinearWindow::FromRescaled(width, center, image->GetRescaleSlope(), image->GetRescaleIntercept());

    const auto started = std::chrono::steady_clock::now();
    Render2DParam param;
    param.colorTable = table;
    param.window = window;
    param.start = frame.start;
    param.xStep = frame.xStep;
    param.yStep = frame.yStep;
    DrawImage2D(*image, param, m_backBuffer.GetView(), m_height > 2);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::string line = "Run Render 2D\xEF\xBC\x9A" + std::to_string(elapsed) + "ms\n";
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
    return true;
}

// Returns an axis-aligned square quad in world space, sized so that the whole image fits once the
// quad fills the central square of the view. A null image gives a default quad.
Quad2D FitImageToViewport(const std::shared_ptr<QevDatapackage::QevDicomImage>& image, int width, int height)
{
    if (!image)
        return Quad2D();
    const Matrix3x3 m = image->GetImageMatrix();
    const int columns = image->GetColumns();
    const int rows = image->GetRows();
    // Outer edges of the border pixels, half a pixel beyond their centres: 512 columns span -0.5
    // to 511.5.
    const Vector2D q0 = m.TransformPoint(Vector2D(-0.5, -0.5));
    const Vector2D q1 = m.TransformPoint(Vector2D(columns - 0.5, -0.5));
    const Vector2D q3 = m.TransformPoint(Vector2D(-0.5, rows - 0.5));
    const double lx = (q1 - q0).Length();
    const double ly = (q3 - q0).Length();
    const double r = static_cast<double>(width - 1) / static_cast<double>(height - 1);
    double s;
    // s is the world side of the central square. A 601 x 401 view has r = 1.5: an image of 256 x
    // 256 is limited by height, s = 1 * 256; one of 512 x 256 (ratio 2) is limited by width, s =
    // 512 / 1.5 = 341.3, so the longer view side spans about 512.
    if (r > lx / ly)
        s = std::min(r, 1.0) * ly;
    else
        s = r > 1.0 ? lx / r : lx;
    const Vector2D c((q0.x + q1.x) / 2.0, (q0.y + q3.y) / 2.0);

    Matrix3x3 place; // translation by c times scaling by s
    place[0] = s;
    place[4] = s;
    place[6] = c.x;
    place[7] = c.y;
    // The unit square around 0 becomes side s around c: s = 256 and c = (127.5, 127.5) give
    // corners from -0.5 to 255.5.
    return Quad2D(place.TransformPoint(Vector2D(-0.5, -0.5)), place.TransformPoint(Vector2D(0.5, -0.5)),
                  place.TransformPoint(Vector2D(-0.5, 0.5)));
}

} // namespace VornDicomScene
