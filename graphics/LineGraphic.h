#pragma once

#include "graphics/DynamicGraphicBase.h"

/// The distance between two points of an image in millimetres. Start and end are handles 1 and 2;
/// dragging an end puts it at the mouse, dragging the body moves the line by the mouse step.
/// Measured on the cell's current image through its pixel-to-patient geometry; an image without
/// pixel spacing gives no result. UI thread only.
class LineGraphic : public DynamicGraphicBase
{
public:
    LineGraphic();
    ~LineGraphic() override;

    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;
    /// 1515 on the body, the double arrow along the line on an end, else 1501.
    int GetCursorId(const int& handle) const override;
    bool IsOnShape(const int& x, const int& y) const override;
    bool DrawShape(QPainter& painter, const QRect& clientRect) override;
    std::string GetClassName() const override;

    /// Start and end at the point.
    void AddPoint(const VornDicomArithmetic::Vector2D& point) override;
    /// The end follows the point.
    void MovePoint(const VornDicomArithmetic::Vector2D& point) override;
    void ReleasePoint(const VornDicomArithmetic::Vector2D& point) override;
    /// Nothing: the line is made by press, drag and release.
    void FinishPoints(const VornDicomArithmetic::Vector2D& point) override;
    /// Start, middle and end.
    std::vector<VornDicomArithmetic::Vector2D> GetAnchorPoints() const override;
    /// From the right-hand end to 8 pixels right of it.
    bool GetLabelBounds(VornDicomArithmetic::Vector2D& minimum, VornDicomArithmetic::Vector2D& maximum) const override;
    /// Length in mm on the current image (ResultLength, value 0).
    bool Measure() override;
};
