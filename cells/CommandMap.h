#pragma once

#include <initializer_list>
#include <vector>

#include "cells/CommandIds.h"
#include "cells/CommandState.h"

/// The commands one kind of ICommandTarget owns, as data: for an id or a range of ids, the handler
/// and the update rule. A target answers OnCommand and OnUpdateCommand from its map, so each id it
/// owns has exactly one handler and one rule, and the ids are listed without making a window.
template <class Target>
class CommandMap
{
public:
    using Handler = void (*)(Target&, CommandId);
    using UpdateRule = void (*)(const Target&, CommandId, CommandState&);

    struct Entry
    {
        CommandId first;
        CommandId last;
        /// Null when the command only has a state (a button that just opens its menu).
        Handler handler;
        /// Null for a command that is always enabled and never checked.
        UpdateRule rule;
    };

    CommandMap(std::initializer_list<Entry> entries) : m_entries(entries) {}

    bool Owns(CommandId id) const { return Find(id) != nullptr; }

    /// Runs the handler of an owned id; false when the id is not owned or has no handler.
    bool Run(Target& target, CommandId id) const
    {
        const Entry* entry = Find(id);
        if (!entry || !entry->handler)
            return false;
        entry->handler(target, id);
        return true;
    }

    /// Applies the rule of an owned id to `state`; false, `state` untouched, for any other id.
    bool Update(const Target& target, CommandId id, CommandState& state) const
    {
        const Entry* entry = Find(id);
        if (!entry)
            return false;
        state = CommandState();
        if (entry->rule)
            entry->rule(target, id, state);
        return true;
    }

    /// Every id that has a handler, in map order.
    std::vector<CommandId> HandledIds() const
    {
        std::vector<CommandId> ids;
        for (const Entry& entry : m_entries)
        {
            if (!entry.handler)
                continue;
            for (CommandId id = entry.first; id <= entry.last; ++id)
                ids.push_back(id);
        }
        return ids;
    }

private:
    const Entry* Find(CommandId id) const
    {
        for (const Entry& entry : m_entries)
        {
            if (id >= entry.first && id <= entry.last)
                return &entry;
        }
        return nullptr;
    }

    std::vector<Entry> m_entries;
};
