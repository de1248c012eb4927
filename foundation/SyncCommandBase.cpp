/*
 * Lets threads wait for a command that another thread runs or drops. Execute and Discard both
 * finish in End, which moves the shared state out of Pending once and wakes the waiters. Wait and
 * IsDone read that state, and neither tells whether DoExecute succeeded: only Execute's caller
 * gets its result.
 */
#include "foundation/SyncCommandBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "foundation/common_condition.h"
#include "foundation/common_mutex.h"

namespace VornDicomCommon {

namespace {

enum CompletionState { Pending = 0, Executed = 1, Dropped = 2 };

} // namespace

struct SyncCommandBase::CompletionSignal
{
    std::atomic<int> state{Pending}; // set once under mutex, never reset
    Mutex mutex;
    Condition condition;
};

SyncCommandBase::SyncCommandBase()
    : signal_(new CompletionSignal)
{
}

// Defined here because unique_ptr needs the complete CompletionSignal to delete it.
SyncCommandBase::~SyncCommandBase() = default;

bool SyncCommandBase::Execute()
{
    bool result = false;
    try {
        result = DoExecute();
    } catch (...) {
        // Waiters must not hang on a failed command; the failure is the false result.
        result = false;
    }
    SignalDone();
    return result;
}

void SyncCommandBase::SignalDone()
{
    End(Executed);
}

void SyncCommandBase::Discard()
{
    End(Dropped);
}

void SyncCommandBase::End(int state)
{
    try {
        {
            // The state changes under the mutex so that a waiter cannot miss the wake-up between
            // its check and its wait. The first ending wins, and a later one changes nothing.
            Lock lock(signal_->mutex);
            if (signal_->state.load(std::memory_order_relaxed) != Pending)
                return;
            signal_->state.store(state, std::memory_order_release);
        }
        signal_->condition.NotifyAll();
    } catch (...) {
    }
}

bool SyncCommandBase::IsDone() const
{
    return signal_->state.load(std::memory_order_acquire) == Executed;
}

bool SyncCommandBase::Wait(int32_t timeoutMs)
{
    try {
        int state = signal_->state.load(std::memory_order_acquire);
        if (state != Pending)
            return state == Executed;
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max<int32_t>(timeoutMs, 0));
        Lock lock(signal_->mutex);
        while ((state = signal_->state.load(std::memory_order_acquire)) == Pending) {
            // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as expired. The loop
            // takes the remaining time anew after each wake-up, so early ones do not extend the
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            const int32_t slice = static_cast<int32_t>(std::min<long long>(left, 2147483647));
            signal_->condition.TimedWait(lock, slice);
        }
        return state == Executed;
    } catch (...) {
        return false;
    }
}

} // namespace VornDicomCommon
