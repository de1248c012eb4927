#pragma once

#include "foundation/Vector3D.h"
#include "graphics/DynamicGraphicBase.h"

/// The rectangle region: corners 0 (the press), 1, 2 (the drag point) and 3 in drawing order, its
/// sides along the screen axes when drawn. Dragging a corner keeps the opposite one and the sides'
/// directions, so a rectangle drawn on a rotated view stays rotated. Measures the pixels inside on
/// the cell's current 2D image: the corners go to whole pixels, the right column and bottom row of
/// corner pixels stay outside. UI thread only.
class RectangleGraphic : public DynamicGraphicBase
{
public:
    RectangleGraphic();
    ~RectangleGraphic() override;

    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;
    int GetCursorId(const int& handle) const override;
    bool IsOnShape(const int& x, const int& y) const override;
    bool DrawShape(QPainter& painter, const QRect& clientRect) override;
    /// The points, then the side directions from them; false with fewer than four corners.
    bool LoadGeometry(const tinyxml2::XMLElement* element) override;
    std::string GetClassName() const override;

    /// All four corners at the press.
    void AddPoint(const VornDicomArithmetic::Vector2D& point) override;
    /// The opposite corner at the point, the others on the screen axes through both.
    void MovePoint(const VornDicomArithmetic::Vector2D& point) override;
    void ReleasePoint(const VornDicomArithmetic::Vector2D& point) override;
    void FinishPoints(const VornDicomArithmetic::Vector2D& point) override;
    /// ResultArea on the current image. Not valid when a corner lies outside the image, the
    /// rectangle holds no pixel, or the image is not grey of 8, 16 or 32 bits.
    bool Measure() override;

private:
    /// Corner 1 - corner 0 and corner 3 - corner 0 when shaped; only their directions matter later.
    VornDicomArithmetic::Vector3D m_firstEdge;
    VornDicomArithmetic::Vector3D m_secondEdge;
};
