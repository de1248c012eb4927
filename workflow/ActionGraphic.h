#pragma once

#include <memory>

#include "cells/Cell.h"
#include "cells/IAction.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "foundation/Vector2D.h"

/// The measurement tools that draw a shape by press, drag and release (line, rectangle, ellipse):
/// the press makes a new T in the cell's measurement overlay and sets its first point, moves drag
/// its last point, the release ends it. A shape that is not valid then (a click without a drag)
/// is removed again; a valid one stays as a finished measurement. The cell window repaints on
/// IsChanged; nothing needs a render. T is a DynamicGraphicBase. UI thread only.
template <class T>
class ActionGraphic : public IAction
{
public:
    static constexpr int kCursorId = 1519;

    ActionGraphic() = default;
    /// A shape still under way when the tool is replaced is finished or removed like at the end of
    /// the drag, so no half-made shape stays behind.
    ~ActionGraphic() override { Conclude(m_graphic); }

    void OnMouseDown(const CellMouseEvent& event) override
    {
        // A press while another shape is under way ends that one first.
        if (m_graphic)
            Reset();
        m_creating = true;
        m_pressed = true;
        m_changed = true;
        m_graphic = CreateGraphic(event);
        AttachGraphic(m_graphic, event);
        if (m_graphic)
            m_graphic->AddPoint(PointOf(event));
    }
    void OnMouseMove(const CellMouseEvent& event) override
    {
        if (m_creating && m_graphic)
        {
            m_graphic->MovePoint(PointOf(event));
            m_changed = true;
        }
        else
            m_changed = false;
    }
    void OnMouseUp(const CellMouseEvent& event) override
    {
        m_pressed = false;
        if (!m_creating)
        {
            m_changed = false;
            return;
        }
        if (m_graphic)
            m_graphic->ReleasePoint(PointOf(event));
        Reset();
    }
    void OnMouseLeave(const CellMouseEvent&) override {}
    void OnDoubleClick(const CellMouseEvent&) override { m_changed = false; }
    int GetCursorId() const override { return kCursorId; }
    /// Ends the creation: the shape is finished when valid, else removed (a change); forgotten
    /// either way.
    void Reset() override
    {
        m_pressed = false;
        m_creating = false;
        if (!m_graphic)
            return;
        const std::shared_ptr<T> shape = std::move(m_graphic);
        m_graphic.reset();
        if (shape->IsValid())
            shape->SetFinished(true);
        else
        {
            DetachGraphic(shape);
            m_changed = true;
        }
    }

    /// A new T in its initial state.
    virtual std::shared_ptr<T> CreateGraphic(const CellMouseEvent&) { return std::make_shared<T>(); }
    /// Adds the graphic to the event cell's measurement overlay (which becomes its owner); nothing
    /// when the cell has none.
    virtual void AttachGraphic(const std::shared_ptr<T>& graphic, const CellMouseEvent& event)
    {
        if (!graphic || !event.cell)
            return;
        if (const std::shared_ptr<IGraphicOverlay> overlay = event.cell->GetOverlay(OverlayGraphic))
            overlay->AddGraphic(graphic);
    }
    /// Removes the graphic from its overlay; nothing without a live owner.
    virtual void DetachGraphic(const std::shared_ptr<T>& graphic) { RemoveFromOwner(graphic); }

    /// The shape under way; empty when none.
    std::shared_ptr<T> GetGraphic() const { return m_graphic; }

protected:
    static VornDicomArithmetic::Vector2D PointOf(const CellMouseEvent& event)
    {
        return VornDicomArithmetic::Vector2D(event.x, event.y);
    }
    static void RemoveFromOwner(const std::shared_ptr<T>& graphic)
    {
        if (!graphic)
            return;
        if (const std::shared_ptr<IGraphicOverlay> owner = graphic->GetOwner())
            owner->RemoveGraphic(graphic);
    }
    /// Reset's ending for the destructor, which must not call virtual operations.
    static void Conclude(std::shared_ptr<T>& graphic)
    {
        if (!graphic)
            return;
        const std::shared_ptr<T> shape = std::move(graphic);
        graphic.reset();
        if (shape->IsValid())
            shape->SetFinished(true);
        else
            RemoveFromOwner(shape);
    }

    bool m_creating = false;
    std::shared_ptr<T> m_graphic;
};
