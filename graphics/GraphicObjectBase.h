#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cells/IGraphicObject.h"
#include "foundation/Vector2D.h"
#include "graphics/DrawingUtility.h"

class Cell;

namespace tinyxml2
{
class XMLElement;
}

/// Common state and default behaviour of every graphic: the five flags, colours, line width, the
/// handle squares drawn under the shape, the handle hit test and the XML element skeleton
/// ("GraphicObjectBase" with the attribute "GraphicObjectClass"). Subclasses draw their shape and
/// report their handle points in client pixels. UI thread only.
class GraphicObjectBase : public IGraphicObject
{
public:
    static constexpr ColorRef kNormalColor = MakeColorRef(59, 197, 0);
    static constexpr ColorRef kSelectedColor = MakeColorRef(0, 254, 255);
    static constexpr ColorRef kHighlightColor = MakeColorRef(255, 255, 0);
    /// Handle squares: light cyan on a selected graphic, yellow on one only hovered or moving.
    static constexpr ColorRef kSelectedHandleColor = MakeColorRef(0x0D, 0xFE, 0xFF);
    static constexpr ColorRef kHighlightHandleColor = MakeColorRef(0xFF, 0xFF, 0x00);
    static constexpr int kHandleSize = 6;

    GraphicObjectBase();
    ~GraphicObjectBase() override;

    bool IsDrawn() const override;
    /// Handle squares first, then the shape over them; nothing unless IsOnCurrentImage.
    bool Draw(QPainter& painter, const QRect& clientRect) override;
    /// Nothing in the base.
    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;
    /// Only drawn, hit-testable graphics hit; a handle point wins over the body (0).
    bool HitTest(const int& x, const int& y, int& handle) override;
    /// 1515 on the body, 1501 for no handle, 1505 on a handle point.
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
    /// Nothing (false) for a graphic without class name; otherwise an element that is appended
    /// only when its attributes and geometry were written.
    bool SaveXml(tinyxml2::XMLNode* parent) override;
    bool LoadXml(const tinyxml2::XMLElement* element) override;
    void SetOwner(const std::shared_ptr<IGraphicOverlay>& owner) override;
    std::shared_ptr<IGraphicOverlay> GetOwner() const override;

    /// True: the base belongs to no image.
    bool IsOnCurrentImage() const override;
    /// Selected, hovered or moving.
    virtual bool IsActive() const;
    /// 1-based index of the first handle point strictly closer than the tolerance; -1 when none,
    /// and always with fewer than two handle points.
    virtual int FindHandle(const int& x, const int& y) const;
    virtual bool IsOnShape(const int& x, const int& y) const;
    /// 6 x 6 squares around the handle points of an active graphic.
    virtual bool DrawHandles(QPainter& painter, const QRect& clientRect);
    virtual bool DrawShape(QPainter& painter, const QRect& clientRect);
    /// Client pixels.
    virtual std::vector<VornDicomArithmetic::Vector2D> GetHandlePoints() const;
    /// Selected colour when selected, else highlight colour when moving or hovered, else normal.
    virtual ColorRef GetColor() const;
    virtual double GetLineWidth() const;
    /// "Visible" and "HitTest" as "true" or "false".
    virtual bool SaveAttributes(tinyxml2::XMLElement* element);
    /// "Visible" and "HitTest": an integer (non-zero is true) or exactly "true" / "false"; a missing
    /// or unreadable value is true.
    virtual bool LoadAttributes(const tinyxml2::XMLElement* element);
    virtual bool SaveGeometry(tinyxml2::XMLElement* element);
    virtual bool LoadGeometry(const tinyxml2::XMLElement* element);
    /// The factory name; empty for graphics that are never saved.
    virtual std::string GetClassName() const;

    /// The cell of the owning overlay; empty without owner.
    std::shared_ptr<Cell> GetCell() const;

protected:
    /// Stores `value` in `flag`; true when it changed.
    static bool SetFlag(bool& flag, bool value);

    double m_tolerance = 8.0;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_moving = false;
    bool m_visible = true;
    bool m_hitTestEnabled = true;
    bool m_drawn = false;
    ColorRef m_normalColor = kNormalColor;
    ColorRef m_selectedColor = kSelectedColor;
    ColorRef m_highlightColor = kHighlightColor;
    double m_lineWidth = 1.0;
    std::weak_ptr<IGraphicOverlay> m_owner;
};
