/*
 * Keeps a cell's graphics in one list and passes painting and hit-testing on to them. AddGraphic
 * appends to the list, and Draw and HitTest walk a copy of it in that order. The cell is held
 * weakly, so the overlay does not keep it alive and GetCell returns null once it is gone.
 */
#include "graphics/GraphicOverlayBase.h"

#include <algorithm>

#include "cells/IGraphicObject.h"
#include "cells/OverlayType.h"

GraphicOverlayBase::GraphicOverlayBase() = default;

GraphicOverlayBase::~GraphicOverlayBase() = default;

bool GraphicOverlayBase::CreateGraphics()
{
    return false;
}

bool GraphicOverlayBase::Draw(QPainter& painter, const QRect& clientRect)
{
    bool drew = false;
    // A copy: a graphic may change the list while it draws.
    const std::vector<std::shared_ptr<IGraphicObject>> graphics = m_graphics;
    // Draw stands to the left of the ||, so a visible graphic is painted even when an earlier one
    // has already returned true. With the operands swapped, painting would stop after the first
    // success.
    for (const std::shared_ptr<IGraphicObject>& graphic : graphics)
        if (graphic && graphic->IsVisible())
            drew = graphic->Draw(painter, clientRect) || drew;
    return drew;
}

bool GraphicOverlayBase::HitTest(const int& x, const int& y, std::shared_ptr<IGraphicObject>& hit, int& handle)
{
    const std::vector<std::shared_ptr<IGraphicObject>> graphics = m_graphics;
    for (const std::shared_ptr<IGraphicObject>& graphic : graphics)
    {
        if (!graphic || !graphic->IsVisible() || !graphic->IsDrawn())
            continue;
        // Each graphic works on its own copy of the handle, so one that misses cannot alter the
        // caller's value; `hit` and `handle` change only when the result is true.
        int h = handle;
        if (graphic->HitTest(x, y, h))
        {
            hit = graphic;
            handle = h;
            return true;
        }
    }
    return false;
}

int GraphicOverlayBase::GetType() const
{
    return OverlayNone;
}

void GraphicOverlayBase::AddGraphic(const std::shared_ptr<IGraphicObject>& graphic)
{
    if (!graphic)
        return;
    // shared_from_this throws when no std::shared_ptr owns the overlay; as it runs before
    // push_back, the list is then unchanged.
    graphic->SetOwner(shared_from_this());
    m_graphics.push_back(graphic);
}

void GraphicOverlayBase::RemoveGraphic(const std::shared_ptr<IGraphicObject>& graphic)
{
    // Removes the first match only. AddGraphic does not look for duplicates, so a graphic added
    // twice is still listed once afterwards.
    const auto it = std::find(m_graphics.begin(), m_graphics.end(), graphic);
    if (it != m_graphics.end())
        m_graphics.erase(it);
}

void GraphicOverlayBase::ClearGraphics()
{
    m_graphics.clear();
}

std::vector<std::shared_ptr<IGraphicObject>> GraphicOverlayBase::GetGraphics() const
{
    return m_graphics;
}

std::shared_ptr<Cell> GraphicOverlayBase::GetCell() const
{
    return m_cell.lock();
}

void GraphicOverlayBase::SetCell(const std::shared_ptr<Cell>& cell)
{
    m_cell = cell;
}
