#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "foundation/CommandBase.h"
#include "foundation/MessageQueueException.h"
#include "foundation/common_condition.h"
#include "foundation/common_mutex.h"

namespace VornDicomCommon {

/// Bounded blocking FIFO of shared commands, owned by one active object. Capacity 0 makes a
/// deactivated queue. Time-outs are milliseconds on a monotonic clock. Failures throw
/// MessageQueueDeactivated, MessageQueueTimeout or MessageQueueException.
class MessageQueue
{
public:
    explicit MessageQueue(uint64_t capacity);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    /// Appends, waiting while the queue holds capacity or more commands. False when the queue
    /// is closed: the command was dropped (and discarded) instead.
    bool Push(const std::shared_ptr<CommandBase>& command, const int32_t& timeoutMs);
    /// Moves the oldest command out, waiting while the queue is empty. A closed queue counts
    /// as deactivated.
    void Pop(std::shared_ptr<CommandBase>& command, const int32_t& timeoutMs);
    /// Drops every pending command (each is discarded, then released).
    void Clear();
    /// Clear and Push in one step, so that nothing posted meanwhile gets in ahead of the
    /// command. False when the queue is closed (the command was discarded).
    bool ClearAndPush(const std::shared_ptr<CommandBase>& command);
    bool IsDeactivated() const;

    /// The taker is gone for good: drops what is pending and every later push, and wakes
    /// blocked posters, so that nobody waits for a command that will never run.
    void Close();
    bool IsClosed() const;
    uint64_t Size() const;

private:
    using Items = std::deque<std::shared_ptr<CommandBase>>;

    void WaitWhileFull_i(Lock& lock, const int32_t& timeoutMs);
    void PopFront_i(std::shared_ptr<CommandBase>& command);
    static void DiscardAll(Items& items);

    Items items_;
    const uint64_t capacity_;
    bool closed_ = false;
    mutable Mutex mutex_;
    Condition notEmpty_;
    Condition notFull_;
};

} // namespace VornDicomCommon
