#pragma once

#include <memory>

#include "graphics/AttachableGraphicBase.h"
#include "graphics/DynamicGraphicBase.h"

/// A measurement as the tools make it: a shape and its label, handled as one graphic. Flags and
/// owner go to both parts (and are read from the shape); the point operations go to the shape.
/// Handles 0 to n (n = the shape's anchor count) are the shape's, n + 1 + k the label's k. The
/// shape's element is nested in the composite's; the label is not saved. A dashed connector links
/// a label that was dragged away to the nearest shape anchor. UI thread only.
class CompositeGraphicBase : public DynamicGraphicBase
{
public:
    ~CompositeGraphicBase() override;

    bool IsDrawn() const override;
    /// The shape's: the label has no image of its own.
    bool IsOnCurrentImage() const override;
    /// The shape, then the label; nothing at all when the shape draws nothing.
    bool Draw(QPainter& painter, const QRect& clientRect) override;
    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;
    /// Only while the shape is drawn; the shape wins over the label.
    bool HitTest(const int& x, const int& y, int& handle) override;
    int GetCursorId(const int& handle) const override;
    bool SetSelected(const bool& selected) override;
    bool IsSelected() const override;
    bool SetHitTestEnabled(const bool& enabled) override;
    bool IsHitTestEnabled() const override;
    bool SetVisible(const bool& visible) override;
    bool IsVisible() const override;
    bool SetHovered(const bool& hovered) override;
    bool IsHovered() const override;
    bool SetMoving(const bool& moving) override;
    bool IsMoving() const override;
    void SetOwner(const std::shared_ptr<IGraphicOverlay>& owner) override;
    std::shared_ptr<IGraphicOverlay> GetOwner() const override;
    /// The shape's own element, nested.
    bool SaveAttributes(tinyxml2::XMLElement* element) override;
    /// The first nested "GraphicObjectBase" element, loaded by the shape; false without one.
    bool LoadAttributes(const tinyxml2::XMLElement* element) override;
    bool SaveGeometry(tinyxml2::XMLElement* element) override;
    bool LoadGeometry(const tinyxml2::XMLElement* element) override;

    void AddPoint(const VornDicomArithmetic::Vector2D& point) override;
    void MovePoint(const VornDicomArithmetic::Vector2D& point) override;
    void ReleasePoint(const VornDicomArithmetic::Vector2D& point) override;
    void FinishPoints(const VornDicomArithmetic::Vector2D& point) override;
    bool IsValid() const override;
    bool SetFinished(const bool& finished) override;
    bool IsFinished() const override;
    bool Measure() override;

    virtual std::shared_ptr<DynamicGraphicBase> GetShape() const;
    virtual std::shared_ptr<AttachableGraphicBase> GetLabel() const;
    /// Dashed line from the nearest pair of shape and label anchors, with a small circle at the
    /// label's end.
    virtual void DrawConnector(QPainter& painter, const QRect& clientRect);

protected:
    /// The subclass makes both parts; the label is attached to the shape here.
    CompositeGraphicBase(std::shared_ptr<DynamicGraphicBase> shape, std::shared_ptr<AttachableGraphicBase> label);

    /// Number of the shape's anchor points: the last handle that belongs to the shape.
    int GetShapeHandleCount() const;

    std::shared_ptr<DynamicGraphicBase> m_shape;
    std::shared_ptr<AttachableGraphicBase> m_label;
};
