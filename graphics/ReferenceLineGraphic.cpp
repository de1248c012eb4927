/*
 * Shows where images of the active cell's series cut through this cell's image. Draw calls
 * CalculateRefLine on each paint, which picks the first, current and last source images and lets
 * IntersectImages turn each into a segment in scene coordinates. The three line objects cache
 * segment, number and source image, so unchanged pairs are not computed again. Draw then maps the
 * segments to the view and DrawReferenceLine paints them with the image number, placed by
 * PlaceLabel.
 */
#include "graphics/ReferenceLineGraphic.h"

#include <QFont>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <string>

#include "cells/Cell.h"
#include "cells/IWorkFlowControl.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/BoxClipping.h"
#include "foundation/ImagePlaneGeometry.h"
#include "foundation/Matrix3x3.h"
#include "foundation/Matrix4x4.h"
#include "graphics/GraphicFont.h"
#include "scene/SceneBase.h"

using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Smallest change of a scene coordinate that counts as a moved line.
constexpr double kSameCoordinate = 1e-7;
// Largest difference per component between two normals still taken as the same.
constexpr double kSameNormal = 1e-6;
// Number of label positions tried along a line.
constexpr int kLabelSteps = 500;

// Truncation towards zero that stays defined for points far outside the view.
int Truncate(double v)
{
    // The negated test also catches a value that is not a number. Converting a double outside the
    // range of int is undefined, hence the limits; within them -3.7 becomes -3.
    if (!(v > -1e9))
        return -1000000000;
    if (!(v < 1e9))
        return 1000000000;
    return static_cast<int>(v);
}

// The cross product of the row and column directions is perpendicular to the image plane.
Vector3D NormalOf(const QevDatapackage::QevDicomImage& image)
{
    Vector3D row, column;
    image.GetImageOrientation(row, column);
    return row.CrossProduct(column);
}

// Clips the segment P-Q to the rectangle [0, maxX] x [0, maxY]; false when nothing of it, or only
// a point, lies inside.
bool ClipToRectangle(Vector2D& p, Vector2D& q, double maxX, double maxY)
{
    // The segment is start + t * delta with t from 0 to 1, and the clip yields the part t0 to t1
    // inside. From (-10, 5) to (30, 5) with maxX 19 and maxY 19, t0 is 0.25 and t1 is 0.725, which
    // gives (0, 5) and (19, 5).
    const double start[2] = {p.x, p.y}, delta[2] = {q.x - p.x, q.y - p.y};
    const double low[2] = {0.0, 0.0}, high[2] = {maxX, maxY};
    // A segment parallel to an edge is inside or not at all.
    VornDicomArithmetic::ClipSpan span;
    if (!VornDicomArithmetic::ClipToBox(start, delta, low, high, 2, {1e-12, 1e-9}, span))
        return false;
    const double dx = delta[0], dy = delta[1];
    // Measures the remaining length in pixels, so a line that merely touches a corner is dropped.
    if ((span.t1 - span.t0) * std::hypot(dx, dy) < 1e-9)
        return false;
    // Both ends are computed before p is overwritten, because the second also starts from the
    // original p.
    const Vector2D first(p.x + span.t0 * dx, p.y + span.t0 * dy);
    const Vector2D second(p.x + span.t1 * dx, p.y + span.t1 * dy);
    p = first;
    q = second;
    return true;
}

bool Differs(const Vector2D& a, const Vector2D& b)
{
    return std::abs(a.x - b.x) > kSameCoordinate || std::abs(a.y - b.y) > kSameCoordinate;
}

} // namespace

// The line objects exist from the start, since the other methods dereference them without a null
// check.
ReferenceLineGraphic::ReferenceLineGraphic()
    : m_firstLine(std::make_shared<ReferenceLine>()), m_currentLine(std::make_shared<ReferenceLine>()),
      m_lastLine(std::make_shared<ReferenceLine>())
{
}

ReferenceLineGraphic::~ReferenceLineGraphic() = default;

void ReferenceLineGraphic::SetWorkFlowControl(const std::shared_ptr<IWorkFlowControl>& control)
{
    m_workFlowControl = control;
}

// The control is reached through lock(), so the source is simply null once the control is gone or
// was never set, and CalculateRefLine then clears the lines.
std::shared_ptr<Cell> ReferenceLineGraphic::GetSourceCell() const
{
    const std::shared_ptr<IWorkFlowControl> control = m_workFlowControl.lock();
    return control ? control->GetActiveCell() : nullptr;
}

// True only when a line still had a living source image, so clearing twice reports a change once.
bool ReferenceLineGraphic::ClearLines()
{
    bool changed = false;
    for (const auto& line : {m_firstLine, m_currentLine, m_lastLine})
    {
        if (!line->sourceImage.lock())
            continue;
        line->sourceImage.reset();
        line->index = -1;
        changed = true;
    }
    return changed;
}

// Compares the normals of the first and last image only. When there is nothing to compare, the
// stack counts as parallel.
bool ReferenceLineGraphic::IsParallelStack() const
{
    const std::shared_ptr<Cell> source = GetSourceCell();
    if (!source || !source->HasValidImage())
        return true;
    const Cell::SeriesPtr series = source->GetSeries();
    const ImagePtr first = series ? series->GetFirstImage() : nullptr;
    const ImagePtr last = series ? series->GetLastImage() : nullptr;
    if (!first || !last)
        return true;
    const Vector3D a = NormalOf(*first);
    const Vector3D b = NormalOf(*last);
    // The sign matters: (0, 0, 1) and (0, 0, -1) differ by 2 in z and are not parallel here.
    return std::abs(a.x - b.x) <= kSameNormal && std::abs(a.y - b.y) <= kSameNormal &&
           std::abs(a.z - b.z) <= kSameNormal;
}

// Goes from patient space, where the two planes meet, to this image's pixels for clipping, and
// then to scene coordinates. The outputs are written only on success.
bool ReferenceLineGraphic::IntersectImages(const QevDatapackage::QevDicomImage& image,
                                           const QevDatapackage::QevDicomImage& source, Vector2D& first,
                                           Vector2D& second)
{
    const Matrix4x4 pixelToPatient = image.GetPixelToPatientMatrix();
    if (!pixelToPatient.IsInvertible())
        return false;
    // Two points on the source image's border...
    Vector3D p, q;
    if (!VornDicomArithmetic::CalculateImageIntersection(image.GetPlaneGeometry(), source.GetPlaneGeometry(), p, q))
        return false;
    // ...which lie in this image's plane too; only the part over this image is drawn.
    const Matrix4x4 patientToPixel = pixelToPatient.Inverse();
    // Pixel space has its third axis across the image plane, so z carries nothing for points in
    // the plane and is dropped below.
    const Vector3D pp = patientToPixel.TransformPoint(p);
    const Vector3D qq = patientToPixel.TransformPoint(q);
    Vector2D a(pp.x, pp.y), b(qq.x, qq.y);
    // Pixel coordinates end at the last index: 512 columns give the range 0 to 511.
    if (!ClipToRectangle(a, b, image.GetColumns() - 1.0, image.GetRows() - 1.0))
        return false;
    const VornDicomArithmetic::Matrix3x3 pixelToScene = image.GetPixelToSceneMatrix();
    first = pixelToScene.TransformPoint(a);
    second = pixelToScene.TransformPoint(b);
    return true;
}

// Returns whether a line changed, not whether one exists. Without a usable cell or source, or when
// the cell is itself the source, the lines are cleared.
bool ReferenceLineGraphic::CalculateRefLine()
{
    const std::shared_ptr<Cell> cell = GetCell();
    if (!cell || !cell->HasValidImage())
        return ClearLines();
    const std::shared_ptr<Cell> source = GetSourceCell();
    if (!source || !source->HasValidImage() || source == cell)
        return ClearLines();

    const ImagePtr image = cell->GetImage();
    // A new image in this cell makes each stored segment outdated, even where the source images
    // stayed the same.
    const bool imageChanged = image != m_image.lock();
    m_image = image;

    // One candidate line; the number is the image's position counted from 1, as printed beside the
    // line.
    struct Update
    {
        int number;
        ImagePtr sourceImage;
        std::shared_ptr<ReferenceLine> line;
    };
    const Cell::SeriesPtr series = source->GetSeries();
    const int count = series ? series->GetImageCount() : 0;
    // The first and last entries start without an image, which the loop treats as not usable. They
    // are filled only for a series of two or more images: with 20 images and index 4 shown, the
    // numbers are 1, 5 and 20.
    Update updates[3] = {{0, nullptr, m_firstLine},
                         {source->GetImageIndex() + 1, source->GetImage(), m_currentLine},
                         {0, nullptr, m_lastLine}};
    if (count >= 2)
    {
        updates[0] = {1, series->GetImage(0), m_firstLine};
        updates[2] = {count, series->GetImage(count - 1), m_lastLine};
    }

    const std::string frameOfReference = image->GetFrameOfReferenceUID();
    const std::string seriesUid = image->GetSeriesInstanceUID();
    bool changed = false;
    for (const Update& update : updates)
    {
        ReferenceLine& line = *update.line;
        // Same target and same source mean the same segment. This keeps the call on each paint
        // cheap.
        if (!imageChanged && update.sourceImage == line.sourceImage.lock())
            continue;
        // Without a Frame of Reference two images share no coordinates, even when both lack one.
        const bool usable = update.sourceImage && !frameOfReference.empty() &&
                            update.sourceImage->GetFrameOfReferenceUID() == frameOfReference &&
                            update.sourceImage->GetSeriesInstanceUID() != seriesUid;
        if (!usable)
        {
            if (line.sourceImage.lock())
            {
                line.sourceImage.reset();
                changed = true;
            }
            continue;
        }
        // Remembered before the intersection is tried, so a pair that does not cross is not
        // computed again on the next paint.
        line.sourceImage = update.sourceImage;
        Vector2D first, second;
        if (!IntersectImages(*image, *update.sourceImage, first, second))
        {
            // Index -1 marks a known source image that has no line on this image; Draw skips it.
            if (line.index != -1)
            {
                line.index = -1;
                changed = true;
            }
            continue;
        }
        if (update.number != line.index || Differs(first, line.first) || Differs(second, line.second))
        {
            line.index = update.number;
            line.first = first;
            line.second = second;
            changed = true;
        }
    }
    return changed;
}

bool ReferenceLineGraphic::Draw(QPainter& painter, const QRect& clientRect)
{
    const std::shared_ptr<Cell> cell = GetCell();
    if (!cell || !cell->HasValidImage())
        return false;
    // Must run before the lines are read, as the active cell may show another image since the last
    // paint.
    CalculateRefLine();
    // The lines are points of the 2-D scene of the image the cell measures; a 3D cell has none.
    if (!cell->GetMeasuredImage())
        return false;
    // The cached points are in scene coordinates and are converted at each paint, so a changed
    // view needs no new intersection.
    const auto toView = [&cell](const Vector2D& scenePoint) {
        Vector2D viewPoint;
        cell->MeasurementToView(Vector3D(scenePoint.x, scenePoint.y, 0.0), viewPoint);
        return viewPoint;
    };

    const bool parallel = IsParallelStack();
    bool drew = false;
    // The first and last lines mark the extent of a parallel stack. With differing normals they
    // would not bound the images between them, so only the current one is shown.
    const auto lines = parallel ? std::vector<std::shared_ptr<ReferenceLine>>{m_firstLine, m_currentLine, m_lastLine}
                                : std::vector<std::shared_ptr<ReferenceLine>>{m_currentLine};
    for (const auto& line : lines)
    {
        // Both checks are needed: the index can be -1 while the source lives, and the source can
        // be gone while the index keeps its old number.
        if (line->index < 0 || !line->sourceImage.lock())
            continue;
        DrawReferenceLine(painter, toView(line->first), toView(line->second), *line, clientRect);
        drew = true;
    }
    return parallel || drew;
}

void ReferenceLineGraphic::DrawReferenceLine(QPainter& painter, const Vector2D& a, const Vector2D& b,
                                             const ReferenceLine& line, const QRect& clientRect)
{
    // The label starts left of point a and is centred on its height: a at (100, 60) gives a box
    // from x 75 to 99 and y 52 to 68.
    const int left = Truncate(a.x - 25.0);
    const int top = Truncate(a.y - 8.0);
    QRect box(left, top, Truncate(a.x - 1.0) - left, Truncate(a.y + 8.0) - top);
    // Without a scene the size stays 0 by 0, so no position fits and PlaceLabel ends at its last
    // try.
    int width = 0, height = 0;
    if (const std::shared_ptr<Cell> cell = GetCell(); cell && cell->GetScene())
        cell->GetScene()->GetSize(width, height);
    PlaceLabel(a, b, width, height, box);

    unsigned short size = 8;
    GetViewportFontSize(clientRect, size);
    painter.save();
    painter.setFont(GraphicFont::Make(GraphicFont::kLabelFace, size));
    painter.setPen(ToOpaqueColor(GetColor()));
    painter.setBrush(Qt::NoBrush);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::number(line.index));
    painter.restore();
    // Drawn after restore, with colour and width passed in, so it does not depend on the label's
    // pen and font.
    DrawLine(painter, a, b, GetColor(), GetLineWidth());
}

// Keeps the box if it lies strictly inside the view. Otherwise it slides the box from a towards b
// and takes the first position that fits, so the number stays beside the visible part of the line.
void ReferenceLineGraphic::PlaceLabel(const Vector2D& a, const Vector2D& b, int width, int height, QRect& box)
{
    const auto fits = [&](const QRect& r) {
        return r.y() > 0 && r.x() > 0 && r.x() + r.width() < width && r.y() + r.height() < height;
    };
    if (fits(box))
        return;
    const int w = box.width();
    const int h = box.height();
    QRect candidate = box;
    for (int k = 0; k < kLabelSteps; ++k)
    {
        // Centres the box on the k-th of 500 points: a.y 0, b.y 400, height 16 and k 50 give 40 -
        // 8 = 32.
        const int top = Truncate((b.y - a.y) / kLabelSteps * k + a.y - std::floor(h / 2.0));
        const int left = Truncate((b.x - a.x) / kLabelSteps * k + a.x - std::floor(w / 2.0));
        candidate = QRect(left, top, w, h);
        if (fits(candidate))
            break;
    }
    // If nothing fitted, this is the last position tried, one step before b.
    box = candidate;
}
