#pragma once

/// What a command's update rule says: whether it may run now and whether its button or menu item
/// shows a check mark.
struct CommandState
{
    bool enabled = true;
    bool checked = false;

    bool operator==(const CommandState& other) const { return enabled == other.enabled && checked == other.checked; }
};
