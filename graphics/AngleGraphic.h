#pragma once

#include "graphics/DynamicGraphicBase.h"

/// The angle between two arms that meet at a vertex, 0 to 180 degrees: point 0 is the vertex,
/// 1 and 2 the arm ends, set by three clicks with the arm being placed following the mouse.
/// Handles 1 to 3 move their point by the mouse step. Measured between patient-space directions,
/// so it is the true angle whatever the pixel spacing; the arc on screen marks the smaller angle.
/// UI thread only.
class AngleGraphic : public DynamicGraphicBase
{
public:
    /// The arc of the screen points: `radius` a third of the shorter arm, from `start` over
    /// `sweep` degrees clockwise on the screen (0 along +x), `sweep` at most 180.
    struct Arc
    {
        double radius = 0.0;
        double start = 0.0;
        double sweep = 0.0;
    };
    static Arc ArcOf(const VornDicomArithmetic::Vector2D& vertex, const VornDicomArithmetic::Vector2D& end1,
                     const VornDicomArithmetic::Vector2D& end2);

    AngleGraphic();
    ~AngleGraphic() override;

    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;
    int GetCursorId(const int& handle) const override;
    /// On either arm; the arc is not hit.
    bool IsOnShape(const int& x, const int& y) const override;
    bool DrawShape(QPainter& painter, const QRect& clientRect) override;
    std::string GetClassName() const override;

    /// One click: the vertex (all three points), then the first arm's end (both arms), then the
    /// second's, each measured; later clicks change nothing.
    void AddPoint(const VornDicomArithmetic::Vector2D& point) override;
    /// Between clicks the arm being placed follows the point.
    void MovePoint(const VornDicomArithmetic::Vector2D& point) override;
    void ReleasePoint(const VornDicomArithmetic::Vector2D& point) override;
    void FinishPoints(const VornDicomArithmetic::Vector2D& point) override;
    /// From the right-most point to 8 pixels right of it.
    bool GetLabelBounds(VornDicomArithmetic::Vector2D& minimum, VornDicomArithmetic::Vector2D& maximum) const override;
    /// ResultAngle in degrees on the current 2D image; not valid while an arm has no length (no
    /// direction to measure from). No result on an image without pixel spacing.
    bool Measure() override;

    /// Clicks taken so far, 0 to 3.
    int GetClickCount() const { return m_clicks; }

private:
    int m_clicks = 0;
};
