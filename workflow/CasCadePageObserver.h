#pragma once

#include <memory>

#include "workflow/SwitchPageObserver.h"

/// Paging of a cascade window: moves the first visible image of the window's SeriesDataModel (its
/// data model) by the page, between 0 and the last full grid, and tells the model's observers.
/// The event cell is not used. UI thread only.
class CasCadePageObserver : public SwitchPageObserver
{
public:
    CasCadePageObserver();
    ~CasCadePageObserver() override;

    void Page(const std::shared_ptr<Cell>& cell, int delta) override;
};
