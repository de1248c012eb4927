/*
 * Hit-tests and drags the test graphics, and lets an overlay pass a hit on to its graphics in the
 * order they were added. The overlay must already be held by a shared_ptr when a graphic is added,
 * because it hands itself over as the owner.
 */
#include "cells/tests/CellTestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace CellTest
{

bool FakeGraphic::HitTest(const int& x, const int& y, int& handle)
{
    if (!drawn || !hitTestEnabled)
        return false;
    // Tested before the body because the two areas overlap: with the corner at (10, 10), the point
    // (12, 12) lies in both and must answer handle 1.
    if (std::abs(x - left) <= 3 && std::abs(y - top) <= 3)
    {
        handle = 1;
        return true;
    }
    if (x >= left && x <= right && y >= top && y <= bottom)
    {
        handle = 0;
        return true;
    }
    return false;
}

bool FakeGraphic::DragHandle(const int& handle, const int& px, const int& py, const int& cx, const int& cy)
{
    const int dx = cx - px, dy = cy - py;
    if (dx == 0 && dy == 0)
        return false;
    left += dx;
    top += dy;
    // The body moves all four edges; another handle moves just the top-left corner and so resizes.
    if (handle == 0)
    {
        right += dx;
        bottom += dy;
    }
    return true;
}

bool FakeOverlay::HitTest(const int& x, const int& y, std::shared_ptr<IGraphicObject>& hit, int& handle)
{
    for (const auto& graphic : graphics)
    {
        if (!graphic->IsVisible() || !graphic->IsDrawn())
            continue;
        if (graphic->HitTest(x, y, handle))
        {
            hit = graphic;
            return true;
        }
    }
    return false;
}

void FakeOverlay::AddGraphic(const std::shared_ptr<IGraphicObject>& graphic)
{
    graphic->SetOwner(shared_from_this());
    graphics.push_back(graphic);
}

void FakeOverlay::RemoveGraphic(const std::shared_ptr<IGraphicObject>& graphic)
{
    const auto it = std::find(graphics.begin(), graphics.end(), graphic);
    if (it != graphics.end())
        graphics.erase(it);
}

} // namespace CellTest
