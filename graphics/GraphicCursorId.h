#pragma once

/// Cursor resource ids the graphics name (see CursorTable for their pictures).
enum GraphicCursorId : int
{
    CursorArrow = 1501,
    CursorSizeWestEast = 1505,
    CursorSizeNorthEastSouthWest = 1506,
    CursorSizeNorthWestSouthEast = 1507,
    CursorSizeNorthSouth = 1508,
    CursorMove = 1515,
    CursorRotate = 1528
};
