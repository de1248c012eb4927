/*
 * Turns mouse events on a cell into selecting and dragging one graphic. A press walks the cell's
 * overlays and stores the hit graphic, its handle and the point; moves pass on the steps between
 * points, and the release ends the drag. Press, move, release and hover change each restart
 * m_changed, so IsChanged must be read before the next call. Dragging and hovering share m_handle.
 */
#include "cells/GraphicSelectionInfo.h"

#include "cells/Cell.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"

GraphicSelectionInfo::GraphicSelectionInfo() = default;

GraphicSelectionInfo::~GraphicSelectionInfo() = default;

void GraphicSelectionInfo::OnMouseDown(const CellMouseEvent& event)
{
    // Cleared before the cell check, so a press without a cell still leaves nothing pressed or
    // selected here.
    m_pressed = false;
    m_changed = false;
    m_selectedGraphic.reset();
    if (!event.cell)
        return;
    bool picked = false;
    for (const std::shared_ptr<IGraphicOverlay>& overlay : event.cell->GetOverlays())
    {
        if (!overlay)
            continue;
        // Walk copies: the flag changes below must not disturb the lists.
        for (const std::shared_ptr<IGraphicObject>& graphic : overlay->GetGraphics())
        {
            if (!graphic)
                continue;
            int handle = -1;
            // A hidden graphic keeps the drawn flag of its last paint; it must not catch a press
            // that the user meant for the image.
            if (!picked && graphic->IsVisible() && graphic->HitTest(event.x, event.y, handle))
            {
                picked = true;
                m_pressed = true;
                m_lastX = event.x;
                m_lastY = event.y;
                m_selectedGraphic = graphic;
                m_handle = handle;
                // The setter stands left of the || on purpose: with the operands swapped, a flag
                // that is already true would skip the call.
                m_changed = graphic->SetSelected(true) || m_changed;
                m_changed = graphic->SetMoving(true) || m_changed;
            }
            else
            {
                // The walk goes on after the hit, so graphics that follow the picked one are
                // deselected too.
                m_changed = graphic->SetSelected(false) || m_changed;
            }
        }
    }
}

void GraphicSelectionInfo::OnMouseMove(const CellMouseEvent& event)
{
    m_changed = false;
    const std::shared_ptr<IGraphicObject> graphic = m_selectedGraphic.lock();
    if (!m_pressed || !graphic)
        return;
    // Each step starts where the last one ended: a press at (10, 10) with moves to (12, 10) and
    // (15, 11) passes (10, 10) to (12, 10), then (12, 10) to (15, 11).
    m_changed = graphic->DragHandle(m_handle, m_lastX, m_lastY, event.x, event.y);
    m_lastX = event.x;
    m_lastY = event.y;
}

void GraphicSelectionInfo::OnMouseUp(const CellMouseEvent& event)
{
    m_pressed = false;
    m_changed = false;
    if (const std::shared_ptr<IGraphicObject> graphic = m_selectedGraphic.lock())
        m_changed = graphic->SetMoving(false);
    m_selectedGraphic.reset();
}

void GraphicSelectionInfo::OnMouseLeave(const CellMouseEvent& event)
{
}

void GraphicSelectionInfo::OnDoubleClick(const CellMouseEvent& event)
{
}

int GraphicSelectionInfo::GetCursorId() const
{
    // A pressed graphic that has gone yields the default cursor, not the hovered graphic's.
    const std::shared_ptr<IGraphicObject> graphic = m_pressed ? m_selectedGraphic.lock() : m_hoverGraphic.lock();
    return graphic ? graphic->GetCursorId(m_handle) : kDefaultCursorId;
}

void GraphicSelectionInfo::SetHoverGraphic(const std::shared_ptr<IGraphicObject>& graphic, const int& handle)
{
    m_changed = false;
    // Switching off comes before switching on, so passing the same graphic again leaves it
    // hovered.
    if (const std::shared_ptr<IGraphicObject> previous = m_hoverGraphic.lock())
        m_changed = previous->SetHovered(false);
    if (graphic)
        m_changed = graphic->SetHovered(true) || m_changed;
    m_handle = handle;
    m_hoverGraphic = graphic;
}

bool GraphicSelectionInfo::HasHoverGraphic() const
{
    return !m_hoverGraphic.expired();
}

bool GraphicSelectionInfo::HasSelectedGraphic() const
{
    return !m_selectedGraphic.expired();
}
