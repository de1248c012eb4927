/*
 * Keeps the receiver handle's id and the workspace number in two process-wide atomics, so threads
 * can use them without a lock.
 */
#include "shell/MainWindowLink.h"

#include <atomic>

namespace
{
std::atomic<std::uint64_t> g_handle{0};
std::atomic<std::uint64_t> g_workspace{1};
} // namespace

ReceiverHandle MainWindowLink::GetHandle()
{
    return ReceiverHandle(g_handle.load());
}

void MainWindowLink::SetHandle(ReceiverHandle handle)
{
    g_handle.store(handle.Id());
}

std::uint64_t MainWindowLink::CurrentWorkspace()
{
    return g_workspace.load();
}

std::uint64_t MainWindowLink::NewWorkspace()
{
    // fetch_add returns the old number: 1 becomes 2, and 2 is returned.
    return g_workspace.fetch_add(1) + 1;
}
