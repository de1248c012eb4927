#pragma once

class CCellControl;
class QMimeData;

/// Lets a series dragged from the navigation pane be dropped on a cell window, which then shows
/// it. Only the series drag record (SeriesDragRecord::kMimeType) is taken: any other drag, such
/// as files and folders from the desktop, is left to the windows behind (the frame opens those).
class CCellDropTarget
{
public:
    /// `control`: the cell window the target serves (not owned; the target is its member).
    explicit CCellDropTarget(CCellControl* control);

    /// Whether a drag with this data may be dropped here (as a move).
    bool OnDragEnter(const QMimeData* data) const;
    bool OnDragOver(const QMimeData* data) const { return OnDragEnter(data); }
    /// Reads the record and asks the frame to open the series in the window's cell. False, with
    /// nothing opened, without frame, data package or cell, for other data, for a record whose
    /// lengths do not fit its bytes, and for a series the package does not hold. A patient or
    /// study that is not found ends the reading there.
    bool OnDrop(const QMimeData* data) const;

private:
    CCellControl* m_control;
};
