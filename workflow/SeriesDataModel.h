#pragma once

#include <array>
#include <memory>

#include "foundation/Vector2D.h"
#include "cells/ImageDataModel.h"

namespace QevDatapackage
{
class QevDicomSeries;
}

/// The one series of a cascade window with the window, colour table, zoom, pan and orientation
/// that every cell of its grid shows. Holds the series weakly; never notifies by itself.
/// UI thread only.
class SeriesDataModel : public ImageDataModel
{
public:
    SeriesDataModel();
    ~SeriesDataModel() override;

    /// Width 30, centre 400, no colour table (id -1), zoom 1, pan (0, 0), axes (1, 0) and (0, 1);
    /// the grid's paging state is kept.
    void Reset() override;
    /// Images of the live series; 1 without one.
    int GetImageCount() const override;
    /// Always true.
    bool SetColorTable(const unsigned char* table, int colorTableId) override;
    const unsigned char* GetColorTable() const override;
    int GetColorTableId() const override;
    bool SetWindow(const double& width, const double& center) override;
    bool GetWindow(double& width, double& center) const override;

    virtual void SetZoom(const double& zoom);
    virtual double GetZoom() const;
    /// Image centre of every cell, in 2-D scene coordinates.
    virtual void SetPan(const VornDicomArithmetic::Vector2D& pan);
    virtual VornDicomArithmetic::Vector2D GetPan() const;
    /// On-screen directions of the image's row and column axes.
    virtual void SetOrientation(const VornDicomArithmetic::Vector2D& first, const VornDicomArithmetic::Vector2D& second);
    virtual void GetOrientation(VornDicomArithmetic::Vector2D& first, VornDicomArithmetic::Vector2D& second) const;
    /// The screen axes of an unturned 2D view: the image quad's row and column edges as they are.
    static void UprightOrientation(VornDicomArithmetic::Vector2D& first, VornDicomArithmetic::Vector2D& second);

    /// Empty when none or gone.
    std::shared_ptr<QevDatapackage::QevDicomSeries> GetSeries() const;
    /// Takes the series (weakly) with the default window of its first grey-scale image, zoom 1,
    /// no pan and the axes (-1, 0), (0, -1); paging state and colour table stay. Does not notify.
    void SetSeries(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series);

private:
    std::weak_ptr<QevDatapackage::QevDicomSeries> m_series;
    double m_center = 400.0;
    double m_width = 30.0;
    int m_colorTableId = -1;
    std::unique_ptr<std::array<unsigned char, 768>> m_colorTable;
    double m_zoom = 1.0;
    VornDicomArithmetic::Vector2D m_pan{0.0, 0.0};
    VornDicomArithmetic::Vector2D m_firstAxis{1.0, 0.0};
    VornDicomArithmetic::Vector2D m_secondAxis{0.0, 1.0};
};
