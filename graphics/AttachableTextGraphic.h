#pragma once

#include <QSize>

#include <string>

#include "foundation/Vector2D.h"
#include "graphics/AttachableGraphicBase.h"

/// The text label of a measurement: the target's results for the cell's image, printed in the
/// label face at the viewport's font size. Docked, it sits right of the target's label bounds (or
/// left, or clamped inside the view); once dragged it keeps its place as fractions of the
/// viewport. Its colour is the target's. It has no handle points: a hit is on its body. UI thread.
class AttachableTextGraphic : public AttachableGraphicBase
{
public:
    AttachableTextGraphic();
    ~AttachableTextGraphic() override;

    /// Moves the box by the mouse step (as fractions of the viewport) and undocks it for good;
    /// false without cell or with a viewport side below one pixel.
    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;
    /// Inside the box, right and bottom edges excluded.
    bool IsOnShape(const int& x, const int& y) const override;
    /// Places the box (docked: at GetDockedPosition; else around its stored centre), stores it
    /// back as fractions of the client size and draws the text; nothing for an empty text.
    bool DrawShape(QPainter& painter, const QRect& clientRect) override;
    /// Middles of the top, right and left sides 5.5 pixels outside the box, and its centre.
    std::vector<VornDicomArithmetic::Vector2D> GetAnchorPoints() const override;

    /// The target's result for the cell's image as label text; empty without cell, target or
    /// result for the image shown.
    virtual std::string GetText() const;
    /// Top-left of the docked box for a text of `size` in the client rectangle.
    virtual VornDicomArithmetic::Vector2D GetDockedPosition(const QSize& size, const QRect& clientRect) const;

    /// The box corners as fractions of the viewport width and height.
    VornDicomArithmetic::Vector2D GetBoxTopLeft() const { return m_boxTopLeft; }
    VornDicomArithmetic::Vector2D GetBoxBottomRight() const { return m_boxBottomRight; }

protected:
    VornDicomArithmetic::Vector2D m_boxTopLeft;
    VornDicomArithmetic::Vector2D m_boxBottomRight;
};
