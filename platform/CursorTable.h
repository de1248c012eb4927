#pragma once

#include <QCursor>

/// The program's cursors by resource id (1500 to 1541), as actions, graphics and the cell window
/// name them. Ids with a standard shape map to Qt's own cursor; the tool cursors are drawn once
/// (32 x 32, with their hot spots) and kept. Ids without a known picture show the arrow.
/// UI thread only (cursors need the GUI application).
class CursorTable
{
public:
    static constexpr int kFirstId = 1500;
    static constexpr int kLastId = 1541;
    static constexpr int kArrowId = 1501;

    static QCursor GetCursor(int id);
    /// Whether the id has a picture of its own (standard shape or drawn); others fall back to the arrow.
    static bool HasOwnShape(int id);
};
