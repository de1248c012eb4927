#include "foundation/Thread.h"

#include <atomic>
#include <future>
#include <system_error>

namespace VornDicomCommon {

namespace {
std::atomic<Thread::StartHook> g_startHook{nullptr};
} // namespace

void Thread::SetStartHook(StartHook hook)
{
    g_startHook.store(hook);
}

Thread::Thread() = default;

Thread::~Thread()
{
    Join();
}

void Thread::Start()
{
    if (thread_.joinable())
        return;
    try {
        // The body waits until the handle is stored, so that it may look at its own thread
        // (or drop its object) safely.
        std::promise<void> stored;
        thread_ = std::thread([this, ready = stored.get_future()] {
            ready.wait();
            if (const StartHook hook = g_startHook.load())
                hook();
            ThreadProc(this);
        });
        stored.set_value();
    } catch (const std::system_error&) {
        // Not reported: a thread that could not be made never runs.
    }
}

void Thread::Join()
{
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Dropped by its own thread (the last reference went away on it): it cannot wait
        // for itself, so it lets the thread end on its own.
        thread_.detach();
        return;
    }
    thread_.join();
}

unsigned int Thread::ThreadProc(void* param)
{
    if (param)
        static_cast<Thread*>(param)->Run();
    return 0;
}

} // namespace VornDicomCommon
