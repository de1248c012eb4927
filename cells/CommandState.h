#pragma once

#include <string>
#include <utility>

/// What a command's update rule says: whether it may run now and whether its button or menu item
/// shows a check mark.
struct CommandState
{
    CommandState(bool isEnabled = true, bool isChecked = false, std::string why = std::string())
        : enabled(isEnabled), checked(isChecked), reason(std::move(why))
    {
    }

    bool enabled = true;
    bool checked = false;
    /// Why a disabled command cannot run, in words for the user; empty when the rule says nothing.
    std::string reason;

    bool operator==(const CommandState& other) const
    {
        return enabled == other.enabled && checked == other.checked && reason == other.reason;
    }
};
