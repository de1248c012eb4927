#pragma once

#include "platform/ReceiverHandle.h"

#include <cstdint>

/// What the loader's worker threads may know of the main window: where its messages go, and which
/// workspace is current. Every open without append starts a new workspace; reports made for an
/// older one are dropped, so nothing of a superseded open reaches the new package.
/// Any thread.
class MainWindowLink
{
public:
    /// Null when there is no main window (before start-up made it, after it has gone).
    static ReceiverHandle GetHandle();
    static void SetHandle(ReceiverHandle handle);

    static std::uint64_t CurrentWorkspace();
    /// Makes a new workspace current and returns its number.
    static std::uint64_t NewWorkspace();
};
