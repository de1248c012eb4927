#pragma once

#include <QRect>

#include <string>

#include "graphics/GraphicObjectBase.h"

/// The patient directions towards the view's top edge and left edge (A, P, L, R, H, F), written
/// centred at the top and at the left of the cell: the strongest direction's letter, then smaller
/// letters for the other directions of an oblique view. Recomputed from the cell on every paint.
/// Never hit-tested, never saved. UI thread only.
class OrientationGraphic : public GraphicObjectBase
{
public:
    /// One label as the last Draw placed it.
    struct Label
    {
        std::string main;
        std::string rest;
        QRect box;
    };

    OrientationGraphic();
    ~OrientationGraphic() override;

    /// False, nothing drawn, without cell, image with pixel data or view orientation.
    bool Draw(QPainter& painter, const QRect& clientRect) override;

    /// The labels of the last Draw that drew.
    const Label& GetTopLabel() const { return m_top; }
    const Label& GetLeftLabel() const { return m_left; }

private:
    Label m_top;
    Label m_left;
};
