#pragma once

#include <memory>

class Cell;

/// One mouse event as every action and the graphic selection see it; built anew for each call.
struct CellMouseEvent
{
    /// The cell the event belongs to; empty when the window shows no cell.
    std::shared_ptr<Cell> cell;
    /// Size of the cell's scene in pixels (0 without a scene), or the window's client size when
    /// the window shows no cell.
    int width = 0;
    int height = 0;
    /// Mouse position in client pixels of the cell window, y downwards.
    int x = 0;
    int y = 0;
};
