#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include "foundation/common_mutex.h"

namespace VornDicomCommon {

/// Condition over the mutex of a Lock. A waiter wakes only for a notification sent while it
/// was registered, or on time-out: no spurious wake-ups, and a notification with nobody
/// waiting is lost. All waiters of one condition must use the same mutex.
class Condition
{
public:
    Condition();
    virtual ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    /// Releases the lock's mutex once while blocked and holds it again on return.
    void Wait(Lock& lock);
    /// As Wait, but false when timeoutMs (monotonic clock) passed without a notification.
    bool TimedWait(Lock& lock, const int32_t& timeoutMs);
    void NotifyOne();
    void NotifyAll();

private:
    struct Waiter;

    std::unique_lock<std::mutex> Enter();
    void Register(Waiter& waiter);

    std::mutex mutex_;
    std::list<Waiter*> waiters_; // registered and not yet woken, oldest first
};

} // namespace VornDicomCommon
