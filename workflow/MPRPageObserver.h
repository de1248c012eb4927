#pragma once

#include <memory>

#include "workflow/SwitchPageObserver.h"

/// Paging in a 3D window (ToolPage): moves the MPR cross point of an MPR cell with an image by
/// whole slice steps along the cell's normal, stopping at the ends of the volumes' range, and
/// notifies ChangeCrossPoint on the MPRModel (its data model); the MPRObserver re-slices.
class MPRPageObserver : public SwitchPageObserver
{
public:
    MPRPageObserver();
    ~MPRPageObserver() override;

    /// Positive pages towards patient left, feet or posterior.
    void Page(const std::shared_ptr<Cell>& cell, int delta) override;
};
