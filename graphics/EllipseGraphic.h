#pragma once

#include "graphics/DynamicGraphicBase.h"

/// The ellipse region: points 0 and 2 end the first axis, 1 and 3 the second, which is drawn
/// 0.618 times as long as the first and is kept perpendicular to it through its middle. Handles
/// 1 to 4 are the four ends; dragging one keeps the opposite end and the other axis's length.
/// Measures count, area, minimum, maximum, mean and standard deviation of the rescaled pixels inside
/// on the cell's current 2D image. UI thread only.
class EllipseGraphic : public DynamicGraphicBase
{
public:
    /// Length of the second axis against the first at creation.
    static constexpr double kAxisRatio = 0.618;

    EllipseGraphic();
    ~EllipseGraphic() override;

    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;
    int GetCursorId(const int& handle) const override;
    bool IsOnShape(const int& x, const int& y) const override;
    bool DrawShape(QPainter& painter, const QRect& clientRect) override;
    std::string GetClassName() const override;

    /// All four points at the press.
    void AddPoint(const VornDicomArithmetic::Vector2D& point) override;
    /// The first axis ends at the point; the second follows at kAxisRatio.
    void MovePoint(const VornDicomArithmetic::Vector2D& point) override;
    void ReleasePoint(const VornDicomArithmetic::Vector2D& point) override;
    void FinishPoints(const VornDicomArithmetic::Vector2D& point) override;
    /// The rectangle around the ellipse.
    bool GetLabelBounds(VornDicomArithmetic::Vector2D& minimum, VornDicomArithmetic::Vector2D& maximum) const override;
    /// ResultArea on the current image. Not valid when an axis end lies outside the image, the
    /// ellipse is cut by the border, holds no pixel, or the image is not grey of 8, 16 or 32 bits.
    bool Measure() override;

private:
    /// Sets the screen point and its image point.
    void SetPoint(std::size_t index, const VornDicomArithmetic::Vector2D& screenPoint);
};
