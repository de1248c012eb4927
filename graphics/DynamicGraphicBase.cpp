/*
 * Keeps a shape's points in image space and derives its client pixels from them through the owning
 * cell. Draw checks the slice, refreshes m_screenPoints and then calls the drawing hooks; handles,
 * anchors, label bounds and SaveGeometry read those pixels, so they reflect the last refresh and
 * need one after the image points or the view change. LoadGeometry goes the other way, from saved
 * fractions through pixels to image points, and then calls Measure. Results are kept per image or
 * volume through StoreResult.
 */
#include "graphics/DynamicGraphicBase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <tinyxml2.h>

#include "cells/Cell.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "scene/SceneBase.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
constexpr double kSameImage = 1e-7;

// The scene's size; false while either side is below one pixel (the saved form divides by it).
bool GetViewportSize(const std::shared_ptr<Cell>& cell, int& width, int& height)
{
    // Zeroed first, so a missing cell or scene fails the size test below.
    width = height = 0;
    if (const std::shared_ptr<VornDicomScene::SceneBase> scene = cell ? cell->GetScene() : nullptr)
        scene->GetSize(width, height);
    return width >= 1 && height >= 1;
}

// Shortest text that reads back to the same double, whatever the process locale.
std::string DoubleText(double value)
{
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    // to_chars writes no terminating zero, so the string is built from the pointer range.
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0");
}

// The attribute as a double; 0 when missing or unreadable.
double ReadDouble(const tinyxml2::XMLElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    if (!text)
        return 0.0;
    // from_chars accepts neither leading white space nor a plus sign, so both are skipped by hand;
    // " +0.25" reads as 0.25.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '+')
        ++text;
    double value = 0.0;
    const char* end = text + std::strlen(text);
    const std::from_chars_result r = std::from_chars(text, end, value);
    // Infinity, NaN and numbers too large for a double become 0, which keeps them out of the image
    // points. Text after a readable number is ignored.
    if (r.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}
} // namespace

DynamicGraphicBase::DynamicGraphicBase() = default;

DynamicGraphicBase::~DynamicGraphicBase() = default;

bool DynamicGraphicBase::Draw(QPainter& painter, const QRect& clientRect)
{
    // The slice test comes first, so a shape off the current image keeps the screen points of its
    // last refresh.
    m_drawn = IsOnCurrentImage() && UpdateScreenPoints();
    if (!m_drawn)
        return false;
    // Both results are taken before they are combined; joining the calls with || would skip the
    // shape once a handle was drawn.
    const bool handles = DrawHandles(painter, clientRect);
    const bool shape = DrawShape(painter, clientRect);
    m_drawn = handles || shape;
    return m_drawn;
}

bool DynamicGraphicBase::IsOnCurrentImage() const
{
    const std::shared_ptr<Cell> cell = GetCell();
    return cell && cell->IsOnShownSlice(m_imagePoints);
}

std::vector<Vector2D> DynamicGraphicBase::GetHandlePoints() const
{
    return m_screenPoints;
}

ColorRef DynamicGraphicBase::GetColor() const
{
    // Selection is tested before hover, so a selected shape does not change colour under the
    // mouse.
    if (!m_finished || m_selected)
        return m_selectedColor;
    if (m_moving || m_hovered)
        return m_highlightColor;
    return m_normalColor;
}

bool DynamicGraphicBase::SaveGeometry(tinyxml2::XMLElement* element)
{
    const std::shared_ptr<Cell> cell = GetCell();
    int w = 0, h = 0;
    if (m_screenPoints.empty() || !cell || !element || !GetViewportSize(cell, w, h))
        return false;
    // Dividing both axes by the smaller side keeps the shape's proportions in a viewport of
    // another aspect. In 800 x 600 the pixel (700, 300) is saved as X = 300 / 600 + 0.5 = 1 and Y
    // = 0.5; loaded into 400 x 300 it lands on (350, 150). Points near the ends of the longer side
    // fall outside 0 to 1.
    const double m = std::min(w, h);
    tinyxml2::XMLElement* list = element->InsertNewChildElement("PointList");
    for (const Vector2D& p : m_screenPoints)
    {
        tinyxml2::XMLElement* point = list->InsertNewChildElement("Point");
        point->SetAttribute("X", DoubleText((p.x - w * 0.5) / m + 0.5).c_str());
        point->SetAttribute("Y", DoubleText((p.y - h * 0.5) / m + 0.5).c_str());
    }
    return true;
}

bool DynamicGraphicBase::LoadGeometry(const tinyxml2::XMLElement* element)
{
    const std::shared_ptr<Cell> cell = GetCell();
    const tinyxml2::XMLElement* list = element ? element->FirstChildElement("PointList") : nullptr;
    int w = 0, h = 0;
    if (!cell || !list || !GetViewportSize(cell, w, h))
        return false;
    const double m = std::min(w, h);
    for (const tinyxml2::XMLElement* point = list->FirstChildElement("Point"); point;
         point = point->NextSiblingElement("Point"))
    {
        const double x = ReadDouble(point, "X");
        const double y = ReadDouble(point, "Y");
        // This inverts SaveGeometry's formula. Points are appended, so a shape that already has
        // some keeps them in front.
        m_imagePoints.push_back(ScreenToImage(Vector2D((x - 0.5) * m + w * 0.5, (y - 0.5) * m + h * 0.5)));
    }
    // Measure's result is not passed on: a list without points still counts as loaded.
    Measure();
    return true;
}

bool DynamicGraphicBase::IsValid() const
{
    if (m_imagePoints.empty())
        return false;
    if (m_imagePoints.size() == 1)
        return true;
    // Comparing with the first point alone is enough, since points that all match it leave the
    // shape without extent. One coordinate differing by more than kSameImage makes the shape
    // valid.
    const Vector3D& first = m_imagePoints.front();
    for (std::size_t k = 1; k < m_imagePoints.size(); ++k)
    {
        const Vector3D& p = m_imagePoints[k];
        if (std::fabs(p.x - first.x) > kSameImage || std::fabs(p.y - first.y) > kSameImage ||
            std::fabs(p.z - first.z) > kSameImage)
            return true;
    }
    return false;
}

bool DynamicGraphicBase::SetFinished(const bool& finished)
{
    return SetFlag(m_finished, finished);
}

bool DynamicGraphicBase::IsFinished() const
{
    return m_finished;
}

DynamicGraphicBase::ResultMap DynamicGraphicBase::GetResults() const
{
    return m_results;
}

std::vector<Vector2D> DynamicGraphicBase::GetAnchorPoints() const
{
    return m_screenPoints;
}

bool DynamicGraphicBase::GetLabelBounds(Vector2D& minimum, Vector2D& maximum) const
{
    if (m_screenPoints.empty())
        return false;
    // Both corners start at the first point, so minimum never exceeds maximum and a value below
    // the minimum cannot also be above the maximum; hence the else.
    minimum = maximum = m_screenPoints.front();
    for (std::size_t k = 1; k < m_screenPoints.size(); ++k)
    {
        const Vector2D& p = m_screenPoints[k];
        if (p.x < minimum.x)
            minimum.x = p.x;
        else if (p.x > maximum.x)
            maximum.x = p.x;
        if (p.y < minimum.y)
            minimum.y = p.y;
        else if (p.y > maximum.y)
            maximum.y = p.y;
    }
    return true;
}

ColorRef DynamicGraphicBase::GetLabelColor() const
{
    return GetColor();
}

bool DynamicGraphicBase::UpdateScreenPoints()
{
    if (m_imagePoints.empty())
        return false;
    // The list is rebuilt in order, so screen point k belongs to image point k; a point that
    // cannot be mapped still takes its place with ImageToScreen's fallback.
    m_screenPoints.clear();
    m_screenPoints.reserve(m_imagePoints.size());
    for (const Vector3D& p : m_imagePoints)
        m_screenPoints.push_back(ImageToScreen(p));
    return true;
}

bool DynamicGraphicBase::Measure()
{
    return false;
}

std::vector<DynamicGraphicBase::ImageKey> DynamicGraphicBase::GetMeasuredKeys(const Cell& cell)
{
    // A measured image takes precedence over the volumes. With neither, the list is empty and
    // StoreResult keeps nothing.
    if (const Cell::ImagePtr image = cell.GetMeasuredImage())
        return {image};
    const std::vector<Cell::VolumePtr> volumes = cell.GetVolumes();
    return std::vector<ImageKey>(volumes.begin(), volumes.end());
}

void DynamicGraphicBase::StoreResult(const Cell& cell, const ROIResult& result)
{
    // Replaces an earlier result of the same key and leaves those of other images in place.
    for (const ImageKey& key : GetMeasuredKeys(cell))
        m_results[key] = result;
}

Vector2D DynamicGraphicBase::ImageToScreen(const Vector3D& imagePoint) const
{
    const std::shared_ptr<Cell> cell = GetCell();
    Vector2D screenPoint;
    if (cell && cell->MeasurementToView(imagePoint, screenPoint))
        return screenPoint;
    return Vector2D(0.0, 1.0);
}

Vector3D DynamicGraphicBase::ScreenToImage(const Vector2D& screenPoint) const
{
    const std::shared_ptr<Cell> cell = GetCell();
    Vector3D imagePoint;
    if (cell && cell->ViewToMeasurement(screenPoint, imagePoint))
        return imagePoint;
    return Vector3D(0.0, 1.0, 0.0);
}
