#pragma once

#include "foundation/Vector2D.h"
#include "graphics/DynamicGraphicBase.h"

/// The free-hand region: a press lays a vertex, a drag with the button held lays one every time
/// the pointer is more than 3 pixels from the last, a move without a button drags a rubber-band
/// vertex, and the double click closes the outline. It has no handles and is not dragged: it is
/// hovered and selected on its outline. Measures the pixels inside on the cell's current 2D image
/// (vertices on whole pixels; the lowest vertex's row stays outside). UI thread only.
class PolygonGraphic : public DynamicGraphicBase
{
public:
    /// Pointer travel (client pixels) beyond which a held drag lays the next vertex.
    static constexpr double kStrokeStep = 3.0;

    PolygonGraphic();
    ~PolygonGraphic() override;

    int GetCursorId(const int& handle) const override;
    /// On the segments laid so far; the closing one only once the outline was closed.
    bool IsOnShape(const int& x, const int& y) const override;
    /// Open while being drawn, closed once finished.
    bool DrawShape(QPainter& painter, const QRect& clientRect) override;
    /// None: the outline is not reshaped.
    std::vector<VornDicomArithmetic::Vector2D> GetHandlePoints() const override;
    std::string GetClassName() const override;

    /// Each change of the outline is measured.
    void AddPoint(const VornDicomArithmetic::Vector2D& point) override;
    void MovePoint(const VornDicomArithmetic::Vector2D& point) override;
    /// The last vertex goes to the release point.
    void ReleasePoint(const VornDicomArithmetic::Vector2D& point) override;
    /// Closes the outline with a copy of the first vertex (with at least two).
    void FinishPoints(const VornDicomArithmetic::Vector2D& point) override;
    /// ResultArea on the current image. Not valid when a vertex lies outside the image, the outline
    /// holds no pixel, or the image is not grey of 8, 16 or 32 bits; nothing with fewer than two vertices.
    bool Measure() override;

private:
    bool m_pressing = false;
    VornDicomArithmetic::Vector2D m_lastPressPoint;
};
