// Synchronisation of a 2D cell with another cell: slice, view and window.
#include "cells/TDCell.h"

#include <cmath>
#include <vector>

#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/Matrix4x4.h"
#include "scene/Render2DScene.h"

using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// One bound serves two kinds of test: cross-product components of direction vectors, and
// coordinate differences of patient points. For unit vectors it allows a tilt of about 1e-7
// radians, so planes must agree almost exactly to count as parallel.
constexpr double kParallelTolerance = 1e-7;
// Distances of this many millimetres or more never match a slice.
constexpr double kFarthestSlice = 65535.0;

// The result is not normalised. Row (1,0,0) with column (0,1,0) gives (0,0,1), but directions that
// are not exact unit vectors give another length, so a caller that measures distances along it
// must normalise it first.
Vector3D ImageNormal(const QevDatapackage::QevDicomImage& image)
{
    Vector3D row, column;
    image.GetImageOrientation(row, column);
    return row.CrossProduct(column);
}

bool Differs(const Vector3D& a, const Vector3D& b)
{
    return std::fabs(a.x - b.x) > kParallelTolerance || std::fabs(a.y - b.y) > kParallelTolerance ||
           std::fabs(a.z - b.z) > kParallelTolerance;
}

// The cross product of two vectors vanishes when they point the same way or exactly opposite ways,
// so a stack whose normal is reversed still counts as parallel. Neither vector has to be of unit
// length.
bool AreParallel(const Vector3D& a, const Vector3D& b)
{
    const Vector3D c = a.CrossProduct(b);
    return std::fabs(c.x) < kParallelTolerance && std::fabs(c.y) < kParallelTolerance &&
           std::fabs(c.z) < kParallelTolerance;
}

// Same Frame of Reference, both oriented, parallel planes. Rows parallel to columns span no plane:
// their zero normal would pass as parallel to anything.
bool ShareImagePlane(const QevDatapackage::QevDicomImage& a, const QevDatapackage::QevDicomImage& b)
{
    // The orientation flags are tested before ImageNormal reads the orientation, so no normal is
    // computed from an image that carries none.
    if (a.GetFrameOfReferenceUID() != b.GetFrameOfReferenceUID() || !a.HasImageOrientation() ||
        !b.HasImageOrientation())
        return false;
    const Vector3D na = ImageNormal(a), nb = ImageNormal(b);
    return na.Length() >= kParallelTolerance && nb.Length() >= kParallelTolerance && AreParallel(na, nb);
}

// The calculator's display type; a series without one shows the pixel unit.
int DisplayTypeOf(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series)
{
    // The null series is handled here so that callers can pass GetSeries() straight in. Two series
    // without a calculator then compare as equal.
    const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator =
        series ? series->GetSUVCalculator() : nullptr;
    return calculator ? calculator->displayType : QevDatapackage::SUVDisplayUnit;
}

double ZoomOf(const std::shared_ptr<VornDicomScene::SceneBase>& scene)
{
    return scene ? scene->GetZoomFactor() : 1.0;
}

} // namespace

// Asks whether paging makes sense, without choosing a slice. One image stands for this cell's
// whole series: the one at the source's index, or the image on screen when the series gives none
// there. SynchronizeSlice still tests the orientation of each image it scans.
bool TDCell::CanSynchronizeSlice(const std::shared_ptr<Cell>& source) const
{
    const SeriesPtr series = GetSeries();
    if (!series || !source)
        return false;
    ImagePtr candidate = series->GetImage(source->GetImageIndex());
    if (!candidate)
        candidate = GetImage();
    const ImagePtr sourceImage = source->GetImage();
    if (!candidate || !sourceImage)
        return false;
    if (candidate->GetFrameOfReferenceUID() != sourceImage->GetFrameOfReferenceUID())
        return false;
    // A source whose series was released counts as a series of fewer than 2 images.
    const SeriesPtr sourceSeries = sourceImage->GetSeries();
    // Both sides need a stack: with a single image there is nothing to page through, and a single
    // source image has no paging to follow.
    if (series->GetImageCount() < 2 || !sourceSeries || sourceSeries->GetImageCount() < 2)
        return false;
    return ShareImagePlane(*candidate, *sourceImage);
}

// Finds the slice whose plane lies nearest to the source image's plane and shows it. With the
// source at 12 mm along the normal and slices at 0, 5, 10 and 15 mm, the distances run 12, 7, 2,
// 3: the scan stops at the fourth slice and index 2 is shown. True means that the index changed.
bool TDCell::SynchronizeSlice(const std::shared_ptr<Cell>& source)
{
    if (!CanSynchronizeSlice(source))
        return false;
    const ImagePtr sourceImage = source->GetImage();
    const Vector3D q = sourceImage->GetImagePosition();
    Vector3D n = ImageNormal(*sourceImage);
    // With a unit normal the dot product in the loop is a distance in millimetres.
    // CanSynchronizeSlice has already refused a normal of nearly zero length.
    n.Normalize();

    double best = kFarthestSlice;
    int found = -1;
    // One image after the other: the records of a large multi-frame file are made only as far as needed.
    const SeriesPtr series = GetSeries();
    const int count = series->GetImageCount();
    for (int i = 0; i < count; ++i)
    {
        const ImagePtr image = series->GetImage(i);
        // A localiser among the slices is skipped without ending the scan.
        if (!image || !AreParallel(ImageNormal(*image), n))
            continue;
        // Projecting onto the normal drops any offset within the plane, so two series with
        // different fields of view still match by depth. The absolute value makes the side of the
        // source plane irrelevant.
        const double d = std::fabs((q - image->GetImagePosition()).DotProduct(n));
        // The comparison is strict, so of two slices at equal distance the earlier one is kept and
        // the later one ends the scan.
        if (d < best)
        {
            best = d;
            found = i;
        }
        else
        {
            // Slices follow the instance number: once a slice is no nearer, the rest are farther.
            break;
        }
    }
    // found stays -1 when no image qualified. A match that is already on screen also returns
    // false, so the caller sees no change.
    if (found < 0 || found == GetImageIndex())
        return false;
    SetImageIndex(found);
    return true;
}

// Takes the four corners of the scene's image quad through the view transform to the world,
// through the inverse image matrix to pixels, and from there to patient space. corners is written
// only after the checks have passed, so it is untouched on false.
bool TDCell::GetViewCornersInPatient(std::array<Vector3D, 4>& corners) const
{
    const ImagePtr image = GetImage();
    if (!image || !m_scene2D)
        return false;
    const Matrix3x3 imageMatrix = image->GetImageMatrix();
    if (!imageMatrix.IsInvertible())
        return false;
    // The right-hand factor acts first: view transform, then world to pixel. The image matrix
    // itself maps pixel to world, as SetViewFromPatientCorners uses it.
    const Matrix3x3 toPixel = imageMatrix.Inverse() * m_scene2D->GetViewTransform();
    const Matrix4x4 pixelToPatient = image->GetPixelToPatientMatrix();
    const std::array<Vector2D, 4> quad = m_scene2D->GetImageQuad().GetCorners();
    for (std::size_t i = 0; i < 4; ++i)
    {
        const Vector2D pixel = toPixel.TransformPoint(quad[i]);
        corners[i] = pixelToPatient.TransformPoint(Vector3D(pixel.x, pixel.y, 0.0));
    }
    return true;
}

// The reverse path of GetViewCornersInPatient: patient to pixel to world, then the scene derives
// its transform from the quad. The corners must keep the order that method delivers, because they
// are matched to the quad by index.
bool TDCell::SetViewFromPatientCorners(const std::array<Vector3D, 4>& corners)
{
    const ImagePtr image = GetImage();
    if (!image || !m_scene2D)
        return false;
    const Matrix4x4 pixelToPatient = image->GetPixelToPatientMatrix();
    if (!pixelToPatient.IsInvertible())
        return false;
    const Matrix4x4 patientToPixel = pixelToPatient.Inverse();
    const Matrix3x3 imageMatrix = image->GetImageMatrix();
    std::array<Vector2D, 4> world;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const Vector3D pixel = patientToPixel.TransformPoint(corners[i]);
        // Only the x and y of the pixel are used, so depth off the image plane is lost. Callers
        // move the corners into this plane beforehand.
        world[i] = imageMatrix.TransformPoint(Vector2D(pixel.x, pixel.y));
    }
    return m_scene2D->SetTransformFromQuad(world);
}

// Needs only a common plane direction and Frame of Reference, not a stack, so single images can
// follow each other's view too.
bool TDCell::CanSynchronizeView(const std::shared_ptr<Cell>& source) const
{
    if (!source)
        return false;
    const ImagePtr image = GetImage();
    const ImagePtr sourceImage = source->GetImage();
    return image && sourceImage && ShareImagePlane(*image, *sourceImage);
}

// Pans this view until its centre lies over the source's centre, then matches the zoom. This
// cell's own rotation is kept; SynchronizeOrientation is the one that takes over the whole view.
bool TDCell::SynchronizeView(const std::shared_ptr<Cell>& source)
{
    if (!CanSynchronizeView(source))
        return false;
    std::array<Vector3D, 4> s, t;
    if (!source->GetViewCornersInPatient(s) || !GetViewCornersInPatient(t))
        return false;
    // Corners 0 and 2 are opposite each other, so their midpoint is the centre of the view.
    const Vector3D sourceCentre = (s[0] + s[2]) * 0.5;
    const Vector3D centre = (t[0] + t[2]) * 0.5;
    Vector3D n = (t[1] - t[0]).CrossProduct(t[3] - t[0]);
    n.Normalize();
    const Vector3D d = sourceCentre - centre;
    // Removes the part of the offset along the normal, so the view moves only within its own
    // slice. For n = (0,0,1) and d = (30,0,40) the shift is (30,0,0).
    const Vector3D shift = d - n * d.DotProduct(n);

    bool moved = false;
    if (std::fabs(shift.x) > kParallelTolerance || std::fabs(shift.y) > kParallelTolerance ||
        std::fabs(shift.z) > kParallelTolerance)
    {
        // Adding one vector to all four corners leaves the size, rotation and mirroring of the
        // view as they were.
        for (Vector3D& corner : t)
            corner = corner + shift;
        moved = SetViewFromPatientCorners(t);
    }

    const double sourceZoom = ZoomOf(source->GetScene());
    const double zoom = ZoomOf(m_scene);
    bool zoomed = false;
    // Zoom takes a ratio, not an absolute factor: a source at 2.0 and this cell at 0.5 give
    // Zoom(4.0). The test for zoom above 0 guards the division.
    if (std::fabs(zoom - sourceZoom) > 0.001 && zoom > 0.0)
    {
        Zoom(sourceZoom / zoom);
        zoomed = true;
    }
    return moved || zoomed;
}

// Takes over the source's complete quad, and with it the pan, scale, rotation and mirroring, where
// SynchronizeView changes only pan and zoom.
bool TDCell::SynchronizeOrientation(const std::shared_ptr<Cell>& source)
{
    if (!CanSynchronizeView(source))
        return false;
    std::array<Vector3D, 4> shown, wanted;
    if (!GetViewCornersInPatient(shown) || !source->GetViewCornersInPatient(wanted))
        return false;
    Vector3D normal = (shown[1] - shown[0]).CrossProduct(shown[3] - shown[0]);
    // A view collapsed to a line or a point has no normal to project along.
    if (!normal.Normalize())
        return false;
    // The source's view, moved along the normal into this cell's plane.
    bool differs = false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
    {
        // With this plane at z = 10, a source corner (5,5,40) becomes (5,5,10). The normal appears
        // twice in the product, so its sign does not matter.
        wanted[i] = wanted[i] - normal * (wanted[i] - shown[0]).DotProduct(normal);
        differs = differs || Differs(wanted[i], shown[i]);
    }
    return differs && SetViewFromPatientCorners(wanted);
}

// Orientation plays no part here, since a window does not depend on the plane. For PT both series
// must show the same display type, because SynchronizeWindowLevel carries the window over as
// display values.
bool TDCell::CanSynchronizeWindowLevel(const std::shared_ptr<Cell>& source) const
{
    if (!source)
        return false;
    const ImagePtr image = GetImage();
    const ImagePtr sourceImage = source->GetImage();
    if (!image || !sourceImage)
        return false;
    const std::string modality = image->GetModality();
    if (modality != sourceImage->GetModality())
        return false;
    if (image->GetFrameOfReferenceUID() != sourceImage->GetFrameOfReferenceUID())
        return false;
    if (modality == "PT" && DisplayTypeOf(GetSeries()) != DisplayTypeOf(source->GetSeries()))
        return false;
    return true;
}

// Other modalities copy width and centre directly. PT images can differ in rescale and calculator,
// so the window ends go from the source's rescaled units to its stored values, to display values,
// to this image's stored values and back to rescaled units.
bool TDCell::SynchronizeWindowLevel(const std::shared_ptr<Cell>& source)
{
    if (!CanSynchronizeWindowLevel(source))
        return false;
    double width = 0.0, center = 0.0;
    source->GetWindowLevel(width, center);

    const ImagePtr image = GetImage();
    if (image->GetModality() == "PT")
    {
        const ImagePtr sourceImage = source->GetImage();
        const double sourceSlope = sourceImage->GetRescaleSlope();
        const double slope = image->GetRescaleSlope();
        if (sourceSlope == 0.0 || slope == 0.0)
            return false;
        const double sourceIntercept = sourceImage->GetRescaleIntercept();
        // The upper end comes first and the lower second. Centre 5000, width 10000, intercept 0
        // and slope 2 give 5000 and 0.
        const float ends[2] = {static_cast<float>((center + width / 2.0 - sourceIntercept) / sourceSlope),
                               static_cast<float>((center - width / 2.0 - sourceIntercept) / sourceSlope)};
        // Both calculators are needed; a series that was released has none. The two may be one
        // object reconfigured per image, so convert with each right after fetching it.
        const std::shared_ptr<QevDatapackage::DicomSUVCalculator> sourceCalculator = sourceImage->GetSUVCalculator();
        if (!sourceCalculator)
            return false;
        const std::vector<float> display = sourceCalculator->ConvertToDisplayValues(ends, 2);
        const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = image->GetSUVCalculator();
        if (!calculator || display.size() < 2)
            return false;
        // Only a pointer is passed, without a count, so the size check just above must stay in
        // front of this call.
        const std::vector<float> stored = calculator->ConvertToStoredValues(display.data());
        if (stored.size() < 2)
            return false;
        // The intercept cancels out of the difference but not out of the mean. Stored ends of 2500
        // and 0 with slope 4 and intercept 0 give width 10000 and centre 5000.
        width = slope * (static_cast<double>(stored[0]) - stored[1]);
        center = image->GetRescaleIntercept() + slope * (static_cast<double>(stored[0]) + stored[1]) / 2.0;
        if (!std::isfinite(width) || !std::isfinite(center))
            return false;
    }

    double currentWidth = 0.0, currentCenter = 0.0;
    GetWindowLevel(currentWidth, currentCenter);
    // The tolerance keeps rounding from the float conversions from being reported as a change.
    if (std::fabs(width - currentWidth) > 0.01 || std::fabs(center - currentCenter) > 0.01)
    {
        SetWindowLevel(width, center);
        return true;
    }
    return false;
}
