#pragma once

#include <memory>

#include "workflow/PanObserver.h"

/// Pan drags in a 3D window: the event cell pans live; at the end an MPR cell's plane centre
/// becomes its plane type's centre in the MPRModel (ChangePan). A MIP cell keeps its own pan.
class THDPanObserver : public PanObserver
{
public:
    THDPanObserver();
    ~THDPanObserver() override;

    void SyncPan(const std::shared_ptr<Cell>& cell) override;
};
