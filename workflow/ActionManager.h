#pragma once

#include <map>
#include <memory>
#include <vector>

class IAction;
class IActionGenerator;
class IWorkFlowControl;

/// Turns tool ids into actions for the cells of one window: one generator per tool id, and the
/// current tool that new cells get under the left button. Owned by the window's workflow control,
/// which it holds weakly. UI thread only.
class ActionManager
{
public:
    explicit ActionManager(const std::shared_ptr<IWorkFlowControl>& context);
    virtual ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    /// Stores the generator under the id, replacing an earlier one.
    void RegisterGenerator(int toolId, const std::shared_ptr<IActionGenerator>& generator);
    /// A new action of the tool, given the control (empty in it when the control has gone); an
    /// empty pointer for an id without generator. Every call makes a new action.
    std::shared_ptr<IAction> CreateAction(int toolId) const;
    bool HasGenerator(int toolId) const;
    /// The registered tool ids in ascending order.
    std::vector<int> GetToolIds() const;

    /// The tool installed under MouseLeft on cells and shown checked on the toolbar; written only
    /// by IWorkFlowControl::Init and SetCurrentTool.
    int CurrentTool = 0;

private:
    std::map<int, std::shared_ptr<IActionGenerator>> m_generators;
    std::weak_ptr<IWorkFlowControl> m_context;
};
