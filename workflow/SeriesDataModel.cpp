/*
 * Stores the display state that a grid of cells shares: series, window, colour table, zoom, pan
 * and axes. Setters overwrite without comparing or checking values, and the caller sends the
 * notification afterwards. Choosing a series also derives a start window from its images and puts
 * the view back to its start.
 */
#include "workflow/SeriesDataModel.h"

#include <cstring>

#include "cells/WindowingUtility.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "scene/Quad2D.h"

SeriesDataModel::SeriesDataModel()
{
    // A virtual call in a constructor runs this class's own version, so an override in a subclass
    // is not reached from here.
    Reset();
}

SeriesDataModel::~SeriesDataModel() = default;

void SeriesDataModel::Reset()
{
    m_series.reset();
    m_center = 400.0;
    m_width = 30.0;
    m_colorTableId = -1;
    m_colorTable.reset();
    m_zoom = 1.0;
    m_pan = VornDicomArithmetic::Vector2D(0.0, 0.0);
    m_firstAxis = VornDicomArithmetic::Vector2D(1.0, 0.0);
    m_secondAxis = VornDicomArithmetic::Vector2D(0.0, 1.0);
}

int SeriesDataModel::GetImageCount() const
{
    const std::shared_ptr<QevDatapackage::QevDicomSeries> series = m_series.lock();
    return series ? static_cast<int>(series->GetImageCount()) : 1;
}

// Copies 768 bytes, so the table must be at least that long and the caller may free it afterwards.
// A null table drops the copy, yet the id is stored all the same.
bool SeriesDataModel::SetColorTable(const unsigned char* table, int colorTableId)
{
    m_colorTableId = colorTableId;
    if (table)
    {
        auto copy = std::make_unique<std::array<unsigned char, 768>>();
        std::memcpy(copy->data(), table, copy->size());
        m_colorTable = std::move(copy);
    }
    else
    {
        m_colorTable.reset();
    }
    return true;
}

// The pointer belongs to the model and is valid only until the next SetColorTable or Reset, or the
// model's end.
const unsigned char* SeriesDataModel::GetColorTable() const
{
    return m_colorTable ? m_colorTable->data() : nullptr;
}

int SeriesDataModel::GetColorTableId() const
{
    return m_colorTableId;
}

bool SeriesDataModel::SetWindow(const double& width, const double& center)
{
    m_width = width;
    m_center = center;
    return true;
}

bool SeriesDataModel::GetWindow(double& width, double& center) const
{
    width = m_width;
    center = m_center;
    return true;
}

void SeriesDataModel::SetZoom(const double& zoom)
{
    m_zoom = zoom;
}

double SeriesDataModel::GetZoom() const
{
    return m_zoom;
}

void SeriesDataModel::SetPan(const VornDicomArithmetic::Vector2D& pan)
{
    m_pan = pan;
}

VornDicomArithmetic::Vector2D SeriesDataModel::GetPan() const
{
    return m_pan;
}

// Axes are kept as given, without being normalised.
void SeriesDataModel::SetOrientation(const VornDicomArithmetic::Vector2D& first,
                                     const VornDicomArithmetic::Vector2D& second)
{
    m_firstAxis = first;
    m_secondAxis = second;
}

void SeriesDataModel::GetOrientation(VornDicomArithmetic::Vector2D& first, VornDicomArithmetic::Vector2D& second) const
{
    first = m_firstAxis;
    second = m_secondAxis;
}

std::shared_ptr<QevDatapackage::QevDicomSeries> SeriesDataModel::GetSeries() const
{
    return m_series.lock();
}

// The model does not keep the series alive, so the caller must. A null series clears the old one
// and still resets zoom, pan and axes, but leaves the window alone.
void SeriesDataModel::SetSeries(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series)
{
    m_series = series;
    if (series)
    {
        // One image after the other: the records of a large multi-frame file are made only as far as needed.
        for (std::int32_t i = 0; i < series->GetImageCount(); ++i)
        {
            const std::shared_ptr<QevDatapackage::QevDicomImage> image = series->GetImage(i);
            // Missing images and those with three samples per pixel are passed over. If images 0
            // and 1 are colour and 2 is grey, image 2 supplies the window.
            if (!image || image->GetSamplesPerPixel() == 3)
                continue;
            // A rule that fails leaves the window as it was.
            WindowingUtility::GetInstance()->GetDefaultWindow(image, m_width, m_center);
            // Ends the search at the first grey image even if its default window could not be
            // found.
            break;
        }
    }
    m_zoom = 1.0;
    m_pan = VornDicomArithmetic::Vector2D(0.0, 0.0);
    // A new series starts upright, as a reset leaves it.
    UprightOrientation(m_firstAxis, m_secondAxis);
}

// Taken from a default quad's edges and scaled to unit length, so the quad's size has no
// influence.
void SeriesDataModel::UprightOrientation(VornDicomArithmetic::Vector2D& first, VornDicomArithmetic::Vector2D& second)
{
    const VornDicomScene::Quad2D quad;
    first = quad.xEnd - quad.origin;
    second = quad.yEnd - quad.origin;
    first.Normalize();
    second.Normalize();
}
