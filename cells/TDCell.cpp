/*
 * Shows one image of a series through a Render2DScene and converts points between its coordinate
 * spaces. Points go from view to world through the scene, from world to pixel through the inverse
 * of the image matrix, and from pixel to patient space through the image's own matrix. Pan, zoom,
 * rotation and fit build a matrix in world coordinates and hand it to ApplyTransform, which
 * combines it with the current view transform. Zoom and FitWindow also keep the scene's zoom
 * factor in step with that transform.
 */
#include "cells/TDCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cells/IGraphicOverlay.h"
#include "cells/IImageTextOverlay.h"
#include "cells/OverlayType.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/Matrix4x4.h"
#include "platform/ResourceUtility.h"
#include "scene/Quad2D.h"
#include "scene/Render2DScene.h"

using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Screen directions closer than this are one direction.
constexpr double kAngleTolerance = 1e-15;
// A measurement point lies on the image whose instance number its z is, within this.
constexpr double kSameImage = 1e-7;

// Relies on a default-made Matrix3x3 being the identity. The elements run column by column, so 6
// and 7 hold the shift applied to a column vector.
Matrix3x3 Translation(const Vector2D& v)
{
    Matrix3x3 m;
    m[6] = v.x;
    m[7] = v.y;
    return m;
}

Matrix3x3 Scaling(double k)
{
    Matrix3x3 m;
    m[0] = k;
    m[4] = k;
    return m;
}

// The angle is in radians; a quarter turn takes (1, 0) to (0, 1).
Matrix3x3 Rotation(double angle)
{
    Matrix3x3 m;
    m[0] = std::cos(angle);
    m[1] = std::sin(angle);
    m[3] = -std::sin(angle);
    m[4] = std::cos(angle);
    return m;
}

} // namespace

TDCell::TDCell() : m_scene2D(std::make_shared<VornDicomScene::Render2DScene>())
{
    m_scene = m_scene2D;
    m_scene->Initialize();
}

TDCell::~TDCell() = default;

std::shared_ptr<VornDicomScene::Render2DScene> TDCell::Get2DScene() const
{
    return m_scene2D;
}

Cell::SeriesPtr TDCell::GetSeries() const
{
    return m_scene2D ? m_scene2D->GetSeries() : nullptr;
}

Cell::ImagePtr TDCell::GetImage() const
{
    const SeriesPtr series = GetSeries();
    return series ? series->GetImage(m_scene2D->GetImageIndex()) : nullptr;
}

int TDCell::GetImageCount() const
{
    const SeriesPtr series = GetSeries();
    return series ? series->GetImageCount() : 0;
}

int TDCell::GetImageIndex() const
{
    return m_scene2D ? m_scene2D->GetImageIndex() : 0;
}

void TDCell::SetImageIndex(const int& index)
{
    if (!m_scene2D)
        return;
    m_scene2D->SetImageIndex(index);
    const ImagePtr image = GetImage();
    // The flag is only ever raised here: once an image with pixels was shown,
    // ShowFirstImageWithPixels no longer moves the cell.
    if (image && image->GetPixelData())
        m_shownPixels = true;
    RefreshPixelValueText();
}

bool TDCell::ShowFirstImageWithPixels()
{
    const SeriesPtr series = GetSeries();
    if (m_shownPixels || !series)
        return false;
    const int index = series->IndexOfImageWithPixels(GetImageIndex());
    // m_shownPixels stays false, so the next call tries again.
    if (index < 0)
        return false;
    SetImageIndex(index);
    // Has to follow SetImageIndex, because GetImage must already return the new image.
    ApplyDefaultWindow(GetImage());
    return true;
}

void TDCell::ApplyDefaultWindow(const ImagePtr& image)
{
    // Images with several samples per pixel get no window. The scene is used unchecked below, so
    // callers must have one, as SetSeries and ShowFirstImageWithPixels do.
    if (!image || image->GetSamplesPerPixel() != 1 || !image->GetPixelData())
        return;
    double windowWidth = 0.0, windowCenter = 0.0;
    if (WindowingUtility::GetInstance()->GetDefaultWindow(image, windowWidth, windowCenter))
    {
        m_scene2D->SetWindow(windowWidth, windowCenter);
        return;
    }
    // No sound rule for this image (a PT image whose series is gone, say): keep its own
    // window for the whole series, as for every other grey-scale series.
    image->GetDefaultWindow(windowWidth, windowCenter);
    if (std::isfinite(windowWidth) && std::isfinite(windowCenter) && windowWidth > 0.0)
        m_scene2D->SetWindow(windowWidth, windowCenter);
}

void TDCell::GetWindowLevel(double& width, double& center) const
{
    if (m_scene2D)
        m_scene2D->GetWindow(width, center);
}

void TDCell::SetWindowLevel(const double& width, const double& center)
{
    if (m_scene2D)
        m_scene2D->SetWindow(width, center);
}

void TDCell::SetColorTable(const unsigned char* table)
{
    if (m_scene2D)
        m_scene2D->SetColorTable(table);
}

const unsigned char* TDCell::GetColorTable() const
{
    return m_scene2D ? m_scene2D->GetColorTable() : nullptr;
}

Vector2D TDCell::GetImageCentre() const
{
    return m_scene2D ? m_scene2D->GetImageCenter() : Vector2D(0.0, 0.0);
}

Vector2D TDCell::ViewToWorld(const Vector2D& viewPoint) const
{
    return m_scene2D ? m_scene2D->ViewToWorld(viewPoint) : Vector2D(0.0, 0.0);
}

Vector2D TDCell::WorldToView(const Vector2D& worldPoint) const
{
    return m_scene2D ? m_scene2D->WorldToView(worldPoint) : Vector2D(0.0, 0.0);
}

bool TDCell::ViewToMeasurement(const Vector2D& viewPoint, Vector3D& point) const
{
    const Vector2D world = ViewToWorld(viewPoint);
    const ImagePtr image = GetImage();
    // Without an image the point belongs to no image.
    const double z = image ? static_cast<double>(image->GetInstanceNumber()) : std::numeric_limits<double>::quiet_NaN();
    // The instance number in z ties the point to its image. NaN fails the comparison in
    // IsOnShownSlice for every image, so such a point is on no slice.
    point = Vector3D(world.x, world.y, z);
    return true;
}

bool TDCell::MeasurementToView(const Vector3D& point, Vector2D& viewPoint) const
{
    viewPoint = WorldToView(Vector2D(point.x, point.y));
    return true;
}

bool TDCell::IsOnShownSlice(const std::vector<Vector3D>& points) const
{
    const ImagePtr image = GetImage();
    if (!image)
        return false;
    const double n = image->GetInstanceNumber();
    // An empty list passes once there is an image, because all_of holds for no elements.
    return std::all_of(points.begin(), points.end(),
                       [n](const Vector3D& p) { return std::fabs(p.z - n) <= kSameImage; });
}

// On failure patient is left untouched. It must not be the same vector as points, since clear
// would empty the input. The z of a point is not read: all are taken to lie on the shown image.
bool TDCell::MeasurementToPatient(const std::vector<Vector3D>& points, std::vector<Vector3D>& patient) const
{
    const ImagePtr image = GetImage();
    if (!image || !image->IsGeometryValid())
        return false;
    const Matrix3x3 imageMatrix = image->GetImageMatrix();
    if (!imageMatrix.IsInvertible())
        return false;
    const Matrix3x3 worldToPixel = imageMatrix.Inverse();
    const Matrix4x4 pixelToPatient = image->GetPixelToPatientMatrix();
    patient.clear();
    patient.reserve(points.size());
    for (const Vector3D& p : points)
    {
        const Vector2D pixel = worldToPixel.TransformPoint(Vector2D(p.x, p.y));
        patient.push_back(pixelToPatient.TransformPoint(Vector3D(pixel.x, pixel.y, 0.0)));
    }
    return true;
}

TDCell::ImagePtr TDCell::GetMeasuredImage() const
{
    return GetImage();
}

bool TDCell::ApplyTransform(const Matrix3x3& m)
{
    if (!m_scene2D)
        return false;
    // With m on the left it acts after the current view transform, in world coordinates.
    return m_scene2D->SetTransform(m * m_scene2D->GetViewTransform());
}

void TDCell::Translate(const Vector2D& v)
{
    ApplyTransform(Translation(v));
}

void TDCell::Pan(const int& dx, const int& dy)
{
    if (!m_scene2D)
        return;
    const Vector2D a = ViewToWorld(Vector2D(0.0, 0.0));
    const Vector2D b = ViewToWorld(Vector2D(dx, dy));
    // The matrix moves the part of the world that the view covers, hence a - b: the world point
    // seen at view (0, 0) is afterwards seen at (dx, dy), and the image follows the mouse.
    ApplyTransform(Translation(a - b));
}

void TDCell::Zoom(const double& factor)
{
    // Also refuses NaN.
    if (!m_scene2D || !(factor >= 1e-7))
        return;
    const double zoom = m_scene2D->GetZoomFactor();
    const Vector2D c = GetImageCentre();
    // The rightmost matrix acts first: the centre goes to the origin, the scaling happens there,
    // and the centre goes back, so it stays put. Factor 2 halves the width of world that the view
    // covers, which doubles the image. The zoom factor changes only if the scene took the
    // transform; otherwise FitWindow would undo a zoom that never happened.
    if (ApplyTransform(Translation(c) * Scaling(1.0 / factor) * Translation(-c)))
        m_scene2D->SetZoomFactor(factor * zoom);
}

void TDCell::RotateInPlane(const Vector2D& from, const Vector2D& to)
{
    if (!m_scene2D)
        return;
    const Vector2D c = GetImageCentre();
    const Vector2D u = ViewToWorld(from) - c;
    const Vector2D v = ViewToWorld(to) - c;
    // With from at 10 degrees and to at 40 the angle is -30, so the view point to then shows what
    // lay under from. The difference needs no wrapping, as sine and cosine are periodic.
    const double angle = std::atan2(u.y, u.x) - std::atan2(v.y, v.x);
    ApplyTransform(Translation(c) * Rotation(angle) * Translation(-c));
}

bool TDCell::GetScreenAxes(Vector2D& first, Vector2D& second) const
{
    if (!m_scene2D)
        return false;
    const VornDicomScene::Quad2D quad = m_scene2D->GetImageQuad();
    const Matrix3x3 transform = m_scene2D->GetViewTransform();
    // Subtracting the transformed origin removes the pan and leaves pure directions. The outputs
    // are written only on success.
    const Vector2D origin = transform * quad.origin;
    Vector2D a1 = transform * quad.xEnd - origin;
    Vector2D a2 = transform * quad.yEnd - origin;
    if (!a1.Normalize() || !a2.Normalize())
        return false;
    first = a1;
    second = a2;
    return true;
}

bool TDCell::RotateScreenAxisTo(const Vector2D& direction)
{
    Vector2D axis, unusedSecond;
    if (!GetScreenAxes(axis, unusedSecond) || !(direction.Length() > 0.0))
        return false;
    if (!(axis.AngleTo(direction) > kAngleTolerance))
        return false;
    const Vector2D origin = GetImageCentre();
    // RotateInPlane turns by the angle of its first argument minus that of its second, so the
    // target direction goes first: an axis at 0 degrees and a direction at 30 give a turn of +30.
    RotateInPlane(WorldToView(origin + direction), WorldToView(origin + axis));
    return true;
}

void TDCell::FitWindow()
{
    if (!m_scene2D)
        return;
    const Vector2D c = GetImageCentre();
    const double zoom = m_scene2D->GetZoomFactor();
    // Moves the view centre to the world origin, then cancels the 1 / factor scalings: after two
    // zooms by 2 the zoom is 4 and the scale 1/4, and their product is 1.
    if (ApplyTransform(Scaling(zoom) * Translation(-c)))
        m_scene2D->SetZoomFactor(1.0);
}

void TDCell::ResetView()
{
    if (!m_scene2D)
        return;
    m_scene2D->SetZoomFactor(1.0);
    m_scene2D->ResetTransform();
}

bool TDCell::WorldToImagePixel(const QevDatapackage::QevDicomImage& image, const Vector2D& worldPoint, Vector2D& pixel)
{
    const Matrix3x3 imageMatrix = image.GetImageMatrix();
    if (!imageMatrix.IsInvertible())
        return false;
    pixel = imageMatrix.Inverse().TransformPoint(worldPoint);
    return true;
}

// Does not ask IsGeometryValid; a caller that needs real distances tests it first, as
// GetPixelSpacing does.
bool TDCell::ViewToPatient(const Vector2D& viewPoint, Vector3D& patient) const
{
    const ImagePtr image = GetImage();
    Vector2D pixel;
    if (!image || !WorldToImagePixel(*image, ViewToWorld(viewPoint), pixel))
        return false;
    patient = image->GetPixelToPatientMatrix().TransformPoint(Vector3D(pixel.x, pixel.y, 0.0));
    return true;
}

bool TDCell::PatientToView(const Vector3D& patient, Vector2D& viewPoint) const
{
    const ImagePtr image = GetImage();
    if (!image || !m_scene2D)
        return false;
    const Matrix4x4 pixelToPatient = image->GetPixelToPatientMatrix();
    if (!pixelToPatient.IsInvertible())
        return false;
    const Vector3D pixel = pixelToPatient.Inverse().TransformPoint(patient);
    // Leaving out pixel.z is what drops the point onto the image plane.
    viewPoint = WorldToView(image->GetImageMatrix().TransformPoint(Vector2D(pixel.x, pixel.y)));
    return true;
}

bool TDCell::GetViewEdgesInPatient(Vector3D& p00, Vector3D& pw0, Vector3D& p0h, int& width, int& height) const
{
    width = 0;
    height = 0;
    if (m_scene2D)
        m_scene2D->GetSize(width, height);
    // Before the first resize every view point is the same world point.
    if (width < 1 || height < 1)
        return false;
    // The far points lie at width and height, not one less, so the differences span the whole view
    // and can be divided by its size.
    return ViewToPatient(Vector2D(0.0, 0.0), p00) && ViewToPatient(Vector2D(width, 0.0), pw0) &&
           ViewToPatient(Vector2D(0.0, height), p0h) && IsFinite(p00) && IsFinite(pw0) && IsFinite(p0h);
}

bool TDCell::GetViewOrientation(Vector3D& up, Vector3D& left) const
{
    const ImagePtr image = GetImage();
    if (!image || !image->HasImageOrientation())
        return false;
    Vector3D p00, pw0, p0h;
    int width = 0, height = 0;
    if (!GetViewEdgesInPatient(p00, pw0, p0h, width, height))
        return false;
    // View y grows downwards, so top minus bottom points up.
    up = p00 - p0h;
    left = p00 - pw0;
    up.Normalize();
    left.Normalize();
    return true;
}

bool TDCell::GetPixelSpacing(double& x, double& y) const
{
    const ImagePtr image = GetImage();
    if (!image || !image->IsGeometryValid())
        return false;
    Vector3D p00, pw0, p0h;
    int width = 0, height = 0;
    if (!GetViewEdgesInPatient(p00, pw0, p0h, width, height))
        return false;
    // Patient distance per view pixel, so it changes with the zoom: 250 mm across 500 view pixels
    // give 0.5. GetViewEdgesInPatient has already refused a size below 1, which keeps the divisor
    // from being zero.
    x = (pw0 - p00).Length() / width;
    y = (p0h - p00).Length() / height;
    return true;
}

int TDCell::GetImageTextLayoutId(const std::string& modality)
{
    if (modality == "CT")
        return IDR_IMAGE_TEXT_CT;
    if (modality == "MG")
        return IDR_IMAGE_TEXT_MG;
    if (modality == "PT")
        return IDR_IMAGE_TEXT_PT;
    if (modality == "MR")
        return IDR_IMAGE_TEXT_MR;
    return IDR_IMAGE_TEXT_OTHER;
}

void TDCell::LoadImageTextLayout(const SeriesPtr& series)
{
    if (!series)
        return;
    const std::shared_ptr<IGraphicOverlay> overlay = GetOverlay(OverlayImageText);
    // A cast of a null pointer gives null, so the one test below covers both a missing overlay and
    // one of another kind.
    auto* imageText = dynamic_cast<IImageTextOverlay*>(overlay.get());
    if (!imageText)
        return;
    imageText->LoadLayout(ResourceUtility::LoadXML(GetImageTextLayoutId(series->GetModality())));
}

void TDCell::SetSeries(const SeriesPtr& series)
{
    if (!m_scene2D)
        return;
    LoadImageTextLayout(series);
    int width = 0, height = 0;
    // Read before Reset and given back through Resize, so that the reset does not cost the scene
    // its size.
    m_scene2D->GetSize(width, height);
    m_scene2D->Reset();
    m_scene2D->SetSeries(series);
    m_scene2D->ResetTransform();
    m_scene2D->Resize(width, height);

    // The cell starts on the first image it can draw: a file without pixels (not decodable, cut
    // short) at the head of the series must not leave it black, nor set its window.
    const int start = series ? series->IndexOfImageWithPixels(0) : -1;
    m_shownPixels = start >= 0;
    // A start of -1 (no series, or none of its images has pixels) becomes index 0 with
    // m_shownPixels false, which lets ShowFirstImageWithPixels move the cell later.
    m_scene2D->SetImageIndex(std::max(0, start));
    ApplyDefaultWindow(GetImage());
    ClearPixelValueText();

    // Measurement points name their image only by instance number, so old ones would turn up on
    // images of the new series with the same number.
    if (const std::shared_ptr<IGraphicOverlay> measurements = GetOverlay(OverlayGraphic))
        measurements->ClearGraphics();
}
