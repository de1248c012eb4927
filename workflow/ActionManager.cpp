/*
 * Tool ids lead through one map to generators, and each action made is given the window's control
 * before the caller gets it. A null generator can be stored; the lookups then treat its id as if
 * it had never been registered.
 */
#include "workflow/ActionManager.h"

#include "cells/IAction.h"
#include "cells/IWorkFlowControl.h"
#include "workflow/IActionGenerator.h"

ActionManager::ActionManager(const std::shared_ptr<IWorkFlowControl>& context) : m_context(context)
{
}

ActionManager::~ActionManager() = default;

void ActionManager::RegisterGenerator(int toolId, const std::shared_ptr<IActionGenerator>& generator)
{
    m_generators[toolId] = generator;
}

std::shared_ptr<IAction> ActionManager::CreateAction(int toolId) const
{
    const auto found = m_generators.find(toolId);
    if (found == m_generators.end() || !found->second)
        return nullptr;
    std::shared_ptr<IAction> action = found->second->Generate();
    if (action)
        action->SetWorkFlowControl(m_context.lock());
    return action;
}

bool ActionManager::HasGenerator(int toolId) const
{
    const auto found = m_generators.find(toolId);
    return found != m_generators.end() && found->second;
}

std::vector<int> ActionManager::GetToolIds() const
{
    std::vector<int> ids;
    // The map iterates in key order, so ids registered as 7, 3, 5 come out as 3, 5, 7.
    for (const auto& entry : m_generators)
        if (entry.second)
            ids.push_back(entry.first);
    return ids;
}
