#pragma once

#include <array>
#include <memory>

#include "foundation/Vector2D.h"
#include "graphics/GraphicObjectBase.h"

class MPRCell;
class MPRModel;

/// The cross-hair of an MPR cell: the lines where the two other plane types cut the cell's slice,
/// through the window's MPR cross point, each in its plane's colour (axial yellow, coronal
/// RGB(255, 0, 128), sagittal RGB(0, 162, 162)), with a gap of 32 pixels about the cross point
/// and a three-tick marker halfway out on each side. Dragging edits the MPRModel: the centre moves
/// the cross point, the outer half of a line turns its plane about the cell's viewing axis, the
/// inner half slides its plane along the other line. Never saved. UI thread only.
class CrossHairGraphic : public GraphicObjectBase
{
public:
    /// Handles of HitTest.
    enum Handle
    {
        HandleCentre = 0,
        /// Line 1: outer and inner half on the far side, inner and outer half on the near side.
        HandleFirstOuterBack = 1,
        HandleFirstInnerBack = 2,
        HandleFirstInnerFront = 3,
        HandleFirstOuterFront = 4,
        HandleSecondOuterBack = 5,
        HandleSecondInnerBack = 6,
        HandleSecondInnerFront = 7,
        HandleSecondOuterFront = 8
    };
    /// Pixels about the cross point that grab the centre and that the lines leave open.
    static constexpr double kCentreRadius = 16.0;

    using LinePoints = std::array<VornDicomArithmetic::Vector2D, 6>;

    CrossHairGraphic();
    ~CrossHairGraphic() override;

    /// Both lines of a visible graphic of an MPR cell whose model lives; false (not drawn)
    /// otherwise. Remembers the centre, angles and points for hit tests and drags.
    bool Draw(QPainter& painter, const QRect& clientRect) override;
    /// Within kCentreRadius of the centre: HandleCentre; else the first line half near the point,
    /// outer halves before inner ones.
    bool HitTest(const int& x, const int& y, int& handle) override;
    /// 1515 on the centre, 1528 on an outer half, the double arrow across the line on an inner half.
    int GetCursorId(const int& handle) const override;
    /// Applies a drag of a handle to the current point; false for no handle.
    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;

    /// The model whose cross point and plane statuses the graphic shows and edits (kept weakly).
    void SetMPRModel(const std::shared_ptr<MPRModel>& model) { m_mprModel = model; }
    std::shared_ptr<MPRModel> GetMPRModel() const { return m_mprModel.lock(); }

    VornDicomArithmetic::Vector2D GetCentre() const { return m_centre; }
    double GetFirstAngle() const { return m_firstAngle; }
    double GetSecondAngle() const { return m_secondAngle; }
    const LinePoints& GetFirstLinePoints() const { return m_firstLinePoints; }
    const LinePoints& GetSecondLinePoints() const { return m_secondLinePoints; }

    /// The six points of a line at `angle` through `centre` in the rectangle (left, top, right,
    /// bottom): the border point, the middle, the gap's end on the far side (angle + pi), then
    /// the gap's end, the middle and the border point on the near side. A centre on or beyond a
    /// border and a line along an axis give finite points (the border point is then the centre
    /// or the border along the other axis).
    static LinePoints ComputeLinePoints(const VornDicomArithmetic::Vector2D& centre, double angle, double left,
                                        double top, double right, double bottom);
    /// The planes whose lines a cell of this plane type shows: line 1, then line 2.
    static void GetLinePlanes(int planeType, int& firstPlane, int& secondPlane);
    /// The colour of a plane type's line.
    static ColorRef GetPlaneColor(int planeType);

    std::string GetClassName() const override;

private:
    /// The cell as an MPR cell and the model, both alive; false otherwise.
    bool GetContext(std::shared_ptr<MPRCell>& cell, std::shared_ptr<MPRModel>& model) const;
    void MoveCrossPoint(const VornDicomArithmetic::Vector2D& point);
    void RotatePlanes(double firstAngle, double secondAngle);
    /// Where the line of the other plane through the centre meets the parallel to the dragged
    /// line through the point; false for (nearly) parallel lines.
    bool ShiftedCrossPoint(double draggedAngle, double otherAngle, const VornDicomArithmetic::Vector2D& point,
                           VornDicomArithmetic::Vector2D& crossPoint) const;

    VornDicomArithmetic::Vector2D m_centre{0.0, 1.0};
    LinePoints m_firstLinePoints;
    LinePoints m_secondLinePoints;
    double m_firstAngle = 0.0;
    double m_secondAngle = 0.0;
    std::weak_ptr<MPRModel> m_mprModel;
};
