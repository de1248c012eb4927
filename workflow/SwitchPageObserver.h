#pragma once

#include <memory>

#include "workflow/DragMoveObserver.h"

/// Paging on the drag bus (ToolPage): a wheel notch or scroll-bar page moves by its page step, a
/// drag step of at least one pixel within 20 degrees of vertical moves by one image (pointer down
/// pages forward). Subclasses say what a page is in their window. UI thread only.
class SwitchPageObserver : public DragMoveObserver
{
public:
    SwitchPageObserver();
    ~SwitchPageObserver() override;

    void Update(int code) override;

    /// Pages by `delta` images; positive is towards later images.
    virtual void Page(const std::shared_ptr<Cell>& cell, int delta) = 0;

    /// The page of one bus step: the rounded page step of a wheel step, +1 or -1 for a drag step
    /// near the vertical, 0 for anything else.
    static int PageDelta(int phase, const VornDicomArithmetic::Vector2D& start,
                         const VornDicomArithmetic::Vector2D& current);
};
