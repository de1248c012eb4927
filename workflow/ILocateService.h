#pragma once

#include <memory>

#include "cells/CellMouseEvent.h"

class IWorkFlowControl;

/// The single-click locate that the 3D paging and rotation drags start: a click without drag is
/// delivered as a locate after the click delay unless a double click cancels it. The drag actions
/// reach it through the process-wide instance; the locate timer installs itself there. Without an
/// installed service a click locates nothing. UI thread only.
class ILocateService
{
public:
    virtual ~ILocateService() = default;

    /// Drops a pending locate. False only while a locate was delivered less than a double-click
    /// time ago (the click was the first half of a double click).
    virtual bool Cancel() = 0;
    /// Delivers a pending locate at once.
    virtual void FireNow() = 0;
    /// Arms a locate of the point (client pixels) in the event's cell of that window.
    virtual void Start(const std::shared_ptr<IWorkFlowControl>& control, const CellMouseEvent& event, double x,
                       double y) = 0;

    /// The installed service; empty when none.
    static std::shared_ptr<ILocateService> GetInstance();
    /// Replaces the installed service (empty uninstalls); a service that owns timers uninstalls
    /// itself before the application object goes.
    static void SetInstance(const std::shared_ptr<ILocateService>& service);
};
