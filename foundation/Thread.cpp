#include "foundation/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <system_error>

#include <pthread.h>

namespace VornDicomCommon {

namespace {
std::atomic<Thread::StartHook> g_startHook{nullptr};
// The system keeps 15 characters and a terminating zero.
constexpr std::size_t kNameCapacity = 16;
} // namespace

void Thread::SetStartHook(StartHook hook)
{
    g_startHook.store(hook);
}

// Set by the thread as its last step, so that a join can wait with a deadline.
struct Thread::EndSignal
{
    std::mutex mutex;
    std::condition_variable condition;
    bool ended = false;
};

Thread::Thread() = default;

Thread::~Thread()
{
    Join();
}

void Thread::SetCurrentName(const char* name)
{
    if (!name)
        return;
    const std::string shown = std::string(name).substr(0, kNameCapacity - 1);
    pthread_setname_np(pthread_self(), shown.c_str());
}

std::string Thread::CurrentName()
{
    char name[kNameCapacity] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0)
        return std::string();
    return name;
}

void Thread::Start(const char* name)
{
    if (thread_.joinable())
        return;
    try {
        end_ = std::make_shared<EndSignal>();
        // The body waits until the handle is stored, so that it may look at its own thread
        // (or drop its object) safely. The name comes first: the start hook may read it.
        std::promise<void> stored;
        thread_ = std::thread([this, ready = stored.get_future(), ownName = std::string(name ? name : ""), end = end_] {
            ready.wait();
            if (!ownName.empty())
                SetCurrentName(ownName.c_str());
            if (const StartHook hook = g_startHook.load())
                hook();
            // The last edge of every thread: what its body let through ends the thread, never
            // the process (bodies give up their own work and report first).
            try
            {
                ThreadProc(this);
            }
            catch (const std::exception& error)
            {
                std::fprintf(stderr, "Thread %s: ended by %s\n", ownName.c_str(), error.what());
            }
            catch (...)
            {
                std::fprintf(stderr, "Thread %s: ended by an exception\n", ownName.c_str());
            }
            {
                std::lock_guard<std::mutex> lock(end->mutex);
                end->ended = true;
            }
            end->condition.notify_all();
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

bool Thread::JoinUntil(std::chrono::steady_clock::time_point deadline)
{
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
    {
        Join();
        return true;
    }
    {
        EndSignal& end = *end_;
        std::unique_lock<std::mutex> lock(end.mutex);
        if (!end.condition.wait_until(lock, deadline, [&end] { return end.ended; }))
            return false;
    }
    thread_.join();
    return true;
}

unsigned int Thread::ThreadProc(void* param)
{
    if (param)
        static_cast<Thread*>(param)->Run();
    return 0;
}

} // namespace VornDicomCommon
