/*
 * Keeps the pressed and changed flags that derived handlers write and answers the cell window's
 * queries from them.
 */
#include "cells/IAction.h"

IAction::IAction() = default;

IAction::~IAction() = default;

bool IAction::IsActive() const
{
    return m_pressed;
}

bool IAction::IsChanged() const
{
    return m_changed;
}

int IAction::GetCursorId() const
{
    return kDefaultCursorId;
}

void IAction::Reset()
{
    // m_changed and the workflow control keep their values.
    m_pressed = false;
}

void IAction::SetWorkFlowControl(const std::shared_ptr<IWorkFlowControl>& control)
{
    m_workFlowControl = control;
}

std::shared_ptr<IWorkFlowControl> IAction::GetWorkFlowControl() const
{
    return m_workFlowControl.lock();
}
