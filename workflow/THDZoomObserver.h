#pragma once

#include <memory>

#include "workflow/ZoomObserver.h"

/// Zoom drags in a 3D window: the event cell zooms live; at the end an MPR cell's zoom becomes its
/// plane type's zoom in the MPRModel (ChangeZoom), so the cells of that plane follow. A MIP cell
/// keeps its own zoom.
class THDZoomObserver : public ZoomObserver
{
public:
    THDZoomObserver();
    ~THDZoomObserver() override;

    void SyncZoom(const std::shared_ptr<Cell>& cell) override;
};
