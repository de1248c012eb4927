#pragma once

#include <memory>

#include "cells/CellMouseEvent.h"

class IWorkFlowControl;

/// One mouse interaction on a cell. A cell holds one action per MouseButtonKey; its cell window
/// feeds the action of the held buttons every event of one interaction and repaints at once when
/// IsChanged reports true. Owned by the cell; knows its workflow control weakly. UI thread only.
class IAction : public std::enable_shared_from_this<IAction>
{
public:
    /// Plain arrow.
    static constexpr int kDefaultCursorId = 1501;

    IAction();
    virtual ~IAction();
    IAction(const IAction&) = delete;
    IAction& operator=(const IAction&) = delete;

    virtual void OnMouseDown(const CellMouseEvent& event) = 0;
    virtual void OnMouseMove(const CellMouseEvent& event) = 0;
    virtual void OnMouseUp(const CellMouseEvent& event) = 0;
    virtual void OnMouseLeave(const CellMouseEvent& event) = 0;
    virtual void OnDoubleClick(const CellMouseEvent& event) = 0;
    /// An interaction is under way and wants further moves and the button up.
    virtual bool IsActive() const;
    /// The last call changed what the cell shows.
    virtual bool IsChanged() const;
    /// Cursor resource id to show over the cell.
    virtual int GetCursorId() const;
    /// Abandons the interaction; the base clears the pressed flag.
    virtual void Reset();

    /// Kept as a weak reference.
    void SetWorkFlowControl(const std::shared_ptr<IWorkFlowControl>& control);
    /// Empty when the control has gone or was never set.
    std::shared_ptr<IWorkFlowControl> GetWorkFlowControl() const;

protected:
    bool m_pressed = false;
    bool m_changed = false;

private:
    std::weak_ptr<IWorkFlowControl> m_workFlowControl;
};
