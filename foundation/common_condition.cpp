#include "foundation/common_condition.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace VornDicomCommon {

namespace {

[[noreturn]] void AssertFailed(const char* expression, const char* file, int line)
{
    const char* slash = std::strrchr(file, '/');
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, slash ? slash + 1 : file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace

// Lives on the waiting thread's stack; the notifier touches it only under mutex_, which the
// waiter needs before it can return and free it.
struct Condition::Waiter
{
    std::condition_variable wake;
    bool woken = false;
    std::list<Waiter*>::iterator position;
};

Condition::Condition() = default;

Condition::~Condition() = default;

std::unique_lock<std::mutex> Condition::Enter()
{
    try {
        return std::unique_lock<std::mutex>(mutex_);
    } catch (const std::system_error&) {
        AssertFailed("res == WAIT_OBJECT_0", __FILE__, __LINE__);
    }
}

void Condition::Register(Waiter& waiter)
{
    std::unique_lock<std::mutex> guard = Enter();
    waiter.position = waiters_.insert(waiters_.end(), &waiter);
}

void Condition::Wait(Lock& lock)
{
    Waiter waiter;
    // Registered before the caller's mutex goes, so a notification right after is not lost.
    Register(waiter);
    lock.GetMutex().Release();
    {
        std::unique_lock<std::mutex> guard = Enter();
        waiter.wake.wait(guard, [&waiter] { return waiter.woken; });
    }
    lock.GetMutex().Acquire();
}

bool Condition::TimedWait(Lock& lock, const int32_t& timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int32_t>(timeoutMs, 0));
    Waiter waiter;
    Register(waiter);
    lock.GetMutex().Release();
    bool woken = false;
    {
        std::unique_lock<std::mutex> guard = Enter();
        woken = waiter.wake.wait_until(guard, deadline, [&waiter] { return waiter.woken; });
        // A waiter that gave up leaves the list, so a later notification goes to one still waiting.
        if (!woken)
            waiters_.erase(waiter.position);
    }
    lock.GetMutex().Acquire();
    return woken;
}

void Condition::NotifyOne()
{
    std::unique_lock<std::mutex> guard = Enter();
    if (waiters_.empty())
        return;
    Waiter* waiter = waiters_.front();
    waiters_.pop_front();
    waiter->woken = true;
    // Under mutex_: once it is released the waiter may return and its Waiter is gone.
    waiter->wake.notify_one();
}

void Condition::NotifyAll()
{
    std::unique_lock<std::mutex> guard = Enter();
    for (Waiter* waiter : waiters_) {
        waiter->woken = true;
        waiter->wake.notify_one();
    }
    waiters_.clear();
}

} // namespace VornDicomCommon
