#pragma once

#include <QRect>

#include <string>
#include <vector>

#include "graphics/GraphicObjectBase.h"

/// A vertical ruler near the right edge of a cell: a white line with ticks, 1, 2, 3 or 5 times a
/// power of ten millimetres long at the current zoom, labelled with that length ("50mm",
/// "0.5mm"). Computed from the client size and the cell's millimetres per screen pixel on every
/// paint. Never hit-tested, never saved. UI thread only.
class ScaleRulerGraphic : public GraphicObjectBase
{
public:
    /// Where the ruler goes in a client rectangle; y grows downwards.
    struct Geometry
    {
        int unitExponent = 1;  ///< the unit is 10^unitExponent mm
        double unit = 10.0;    ///< mm
        int units = 0;         ///< how many units the ruler spans: 1, 2, 3 or 5
        int subdivisions = 0;  ///< minor steps per unit: 10 or 5
        double length = 0.0;   ///< pixels
        double x = 0.0;        ///< the ruler line's column
        double top = 0.0;
        double bottom = 0.0;
        double majorTickLength = 0.0;
        double minorTickLength = 0.0;
        std::vector<double> majorTicks; ///< y of each major tick, top to bottom, both ends included
        std::vector<double> minorTicks; ///< y of each minor tick between them, top to bottom
        std::string label;
    };

    ScaleRulerGraphic();
    ~ScaleRulerGraphic() override;

    /// False, nothing drawn, without cell, image with pixel data or pixel spacing.
    bool Draw(QPainter& painter, const QRect& clientRect) override;

    /// The ruler for `mmPerPixel` vertical millimetres per screen pixel; false when no ruler fits
    /// (a client too low for any span, a spacing that is not a positive finite number).
    static bool ComputeGeometry(const QRect& clientRect, double mmPerPixel, Geometry& geometry);
    /// Label height: 14, 12, 10 or 8 pixels as both sides reach 1, 0.5, 0.3 or 0.1 of 1246 x 741;
    /// 8 below that too.
    static int GetLabelFontSize(const QRect& clientRect);

    /// The ruler of the last Draw that drew.
    const Geometry& GetLastGeometry() const { return m_lastGeometry; }

private:
    Geometry m_lastGeometry;
};
