/*
 * Finds the target that owns a command and asks or runs it there; both public calls go through
 * FindOwner, so the state shown and the permission to run come from the same rule.
 */
#include "shell/CommandRouter.h"

#include <utility>

CommandRouter::CommandRouter(std::vector<ICommandTarget*> chain) : m_chain(std::move(chain))
{
}

ICommandTarget* CommandRouter::FindOwner(CommandId id, CommandState& state) const
{
    for (ICommandTarget* target : m_chain)
    {
        // Fresh for each target, so nothing a declining target wrote reaches the caller.
        CommandState answer;
        if (target && target->OnUpdateCommand(id, answer))
        {
            state = answer;
            return target;
        }
    }
    state = CommandState{false, false};
    return nullptr;
}

CommandState CommandRouter::Query(CommandId id) const
{
    CommandState state;
    FindOwner(id, state);
    return state;
}

bool CommandRouter::Execute(CommandId id) const
{
    CommandState state;
    ICommandTarget* owner = FindOwner(id, state);
    return owner && state.enabled && owner->OnCommand(id);
}
