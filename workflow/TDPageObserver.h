#pragma once

#include <memory>

#include "workflow/SwitchPageObserver.h"

/// Paging of the main 2D window: the event cell moves by the page, clamped to its series, and is
/// rendered; then, with slice synchronisation on, the other cells move to the image nearest to its
/// slice, and, when the paged cell is the source of its reference lines (the window's active
/// cell), the other cells recompute their lines and repaint. UI thread only.
class TDPageObserver : public SwitchPageObserver
{
public:
    TDPageObserver();
    ~TDPageObserver() override;

    void Page(const std::shared_ptr<Cell>& cell, int delta) override;

    /// The cell's reference-line graphic takes it as its source.
    static bool IsReferenceLineSource(const std::shared_ptr<Cell>& cell);
};
