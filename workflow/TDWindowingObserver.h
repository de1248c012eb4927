#pragma once

#include "workflow/DragMoveObserver.h"

/// Windowing of 2D cells: a windowing drag (ToolWindowing) adjusts the event cell's window by the
/// window rules, the home command (ToolWindowHome) gives it the image's default window, the CT
/// presets (ToolWindowBrain to ToolWindowIAC) their window on CT images. Colour images are left
/// alone. Except while a drag is under way, the new window then goes to the window's data model
/// (cascade window) or to the other cells through TDCell::SynchronizeWindowLevel under the
/// SyncWindowing switch. UI thread only.
class TDWindowingObserver : public DragMoveObserver
{
public:
    TDWindowingObserver();
    ~TDWindowingObserver() override;

    void Update(int code) override;
};
