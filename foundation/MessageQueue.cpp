/*
 * Passes commands from posting threads to a taker through a bounded queue. Push waits on notFull_
 * and Pop on notEmpty_, and each signals the other's condition once it has changed the queue.
 * mutex_ guards items_ and closed_. Commands dropped without being taken are moved to a local list
 * under the lock and discarded after it is released. Close is final: nothing sets closed_ back.
 */
#include "foundation/MessageQueue.h"

#include <algorithm>
#include <chrono>

namespace VornDicomCommon {

namespace {

using Clock = std::chrono::steady_clock;

// A negative time-out counts as 0.
Clock::time_point DeadlineAfter(int32_t timeoutMs)
{
    return Clock::now() + std::chrono::milliseconds(std::max<int32_t>(timeoutMs, 0));
}

// Milliseconds left until the deadline, rounded up so that a wait never ends early; 0 when past.
int32_t MillisecondsLeft(Clock::time_point deadline)
{
    // With 0.2 ms left this gives 1, not 0, which the callers would take as expired; the clamp
    // keeps very long waits within int32_t.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int32_t>(std::clamp<long long>(left, 0, 2147483647));
}

} // namespace

// The function try block also covers the construction of the members, which a try inside the body
// would miss.
MessageQueue::MessageQueue(uint64_t capacity) try
    : capacity_(capacity)
{
} catch (...) {
    throw MessageQueueConstructorFailure();
}

MessageQueue::~MessageQueue()
{
    // An exception that left the destructor would end the program.
    try {
        Items dropped;
        {
            Lock lock(mutex_);
            dropped.swap(items_);
        }
        DiscardAll(dropped);
    } catch (...) {
    }
}

void MessageQueue::DiscardAll(Items& items)
{
    // Outside the queue's mutex: a dropped command may run arbitrary code as it goes.
    for (std::shared_ptr<CommandBase>& command : items) {
        // Null entries are skipped, and a Discard that throws does not keep the later commands
        // from being discarded.
        if (command) {
            try {
                command->Discard();
            } catch (...) {
            }
        }
        command.reset();
    }
    items.clear();
}

bool MessageQueue::Push(const std::shared_ptr<CommandBase>& command, const int32_t& timeoutMs)
{
    bool queued = false;
    try {
        Lock lock(mutex_);
        if (IsDeactivated())
            throw MessageQueueDeactivated();
        WaitWhileFull_i(lock, timeoutMs);
        // The wait also ends when the queue is closed, so closed_ decides here whether the command
        // still goes in.
        if (!closed_) {
            items_.push_back(command);
            queued = true;
        }
    } catch (const MessageQueueDeactivated&) {
        throw;
    } catch (const MessageQueueTimeout&) {
        throw;
    } catch (...) {
        // Other failures, such as lack of memory in push_back, come out as the general exception;
        // the handlers above let the specific ones through.
        throw MessageQueueException();
    }
    if (!queued) {
        Items dropped{command};
        DiscardAll(dropped);
        return false;
    }
    notEmpty_.NotifyOne();
    return true;
}

void MessageQueue::WaitWhileFull_i(Lock& lock, const int32_t& timeoutMs)
{
    const Clock::time_point deadline = DeadlineAfter(timeoutMs);
    // Tested again after each wake-up, as another poster may have taken the free place. The
    // deadline is fixed beforehand, so repeated wake-ups do not lengthen the wait. With a time-out
    // of 0, a full queue throws at once.
    while (!closed_ && items_.size() >= capacity_) {
        const int32_t left = MillisecondsLeft(deadline);
        if (left == 0)
            throw MessageQueueTimeout();
        notFull_.TimedWait(lock, left);
        if (IsDeactivated())
            throw MessageQueueDeactivated();
    }
}

void MessageQueue::Pop(std::shared_ptr<CommandBase>& command, const int32_t& timeoutMs)
{
    try {
        Lock lock(mutex_);
        if (IsDeactivated() || closed_)
            throw MessageQueueDeactivated();
        const Clock::time_point deadline = DeadlineAfter(timeoutMs);
        while (items_.empty()) {
            const int32_t left = MillisecondsLeft(deadline);
            if (left == 0)
                throw MessageQueueTimeout();
            notEmpty_.TimedWait(lock, left);
            // Close has emptied the queue by now, so waiting on would be pointless.
            if (closed_)
                throw MessageQueueDeactivated();
        }
        PopFront_i(command);
    } catch (const MessageQueueDeactivated&) {
        throw;
    } catch (const MessageQueueTimeout&) {
        throw;
    } catch (...) {
        throw MessageQueueException();
    }
    notFull_.NotifyOne();
}

// The caller holds the mutex and has made sure that items_ is not empty.
void MessageQueue::PopFront_i(std::shared_ptr<CommandBase>& command)
{
    command = std::move(items_.front());
    items_.pop_front();
}

void MessageQueue::Clear()
{
    Items dropped;
    try {
        Lock lock(mutex_);
        if (IsDeactivated())
            throw MessageQueueDeactivated();
        dropped.swap(items_);
    } catch (const MessageQueueDeactivated&) {
        throw;
    } catch (...) {
        throw MessageQueueException();
    }
    // Every blocked poster re-tests; there may be room for all of them now.
    notFull_.NotifyAll();
    DiscardAll(dropped);
}

bool MessageQueue::ClearAndPush(const std::shared_ptr<CommandBase>& command)
{
    Items dropped;
    bool queued = false;
    try {
        Lock lock(mutex_);
        if (IsDeactivated())
            throw MessageQueueDeactivated();
        dropped.swap(items_);
        if (!closed_) {
            // No wait for room is needed: the queue was just emptied and its capacity is at least
            // 1 here.
            items_.push_back(command);
            queued = true;
        }
    } catch (const MessageQueueDeactivated&) {
        throw;
    } catch (...) {
        throw MessageQueueException();
    }
    if (queued)
        notEmpty_.NotifyOne();
    else
        dropped.push_back(command);
    // Several places may be free at once, so waking one poster would not be enough.
    notFull_.NotifyAll();
    DiscardAll(dropped);
    return queued;
}

void MessageQueue::Close()
{
    Items dropped;
    {
        Lock lock(mutex_);
        // Set under the same lock that empties the queue, so no push can slip in between and stay
        // behind. A second call finds nothing to drop.
        closed_ = true;
        dropped.swap(items_);
    }
    notFull_.NotifyAll();
    notEmpty_.NotifyAll();
    DiscardAll(dropped);
}

bool MessageQueue::IsDeactivated() const
{
    // Needs no lock, since capacity_ is const; callers already holding the mutex rely on that.
    return capacity_ == 0;
}

bool MessageQueue::IsClosed() const
{
    Lock lock(mutex_);
    return closed_;
}

uint64_t MessageQueue::Size() const
{
    Lock lock(mutex_);
    return items_.size();
}

} // namespace VornDicomCommon
