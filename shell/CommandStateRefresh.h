#pragma once

/// The toolbars' states change only with something happening: a command, a loader report, the
/// user's input, a window coming or going. Instead of asking on a timer (which wakes an idle
/// viewer several times a second), every viewer window's toolbar asks its rules again once the
/// events being handled now are done. UI thread only.

/// Asks every viewer window's toolbar for its states once the current events are handled;
/// requests made before that are served by the same pass.
void RequestCommandStateRefresh();

/// From now on a key, a click, the wheel, a drop, a window shown, hidden, closed, activated or
/// deactivated, and focus moving request a refresh (mouse moves alone do not). Installing again
/// changes nothing.
void RefreshCommandStatesOnInput();
