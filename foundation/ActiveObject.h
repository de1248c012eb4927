#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/ActiveObjectException.h"
#include "foundation/CommandBase.h"
#include "foundation/MessageQueue.h"
#include "foundation/Thread.h"

namespace VornDicomCommon {

/// First in, first out ordering of an active object's queue.
struct StrategyFIFO
{
};

/// A worker thread that executes posted commands one at a time, in posting order, from its
/// own bounded queue (16384 entries). The owner starts it, stops it and joins it. Commands
/// that will never run (dropped by Stop, posted after the loop ended) are discarded, so that
/// nobody waits on them forever.
template <class Strategy>
class ActiveObject : public Thread
{
public:
    static constexpr uint64_t kQueueCapacity = 16384;
    static constexpr int32_t kInfinite = 2147483647;

    ActiveObject();
    ~ActiveObject() override;

    /// Queues the command, blocking while the queue is full. A deactivated queue drops it
    /// silently. Throws ActObjSynchronizeFailure, ActObjSynchronizeTimeout or
    /// ActiveObjectException.
    void Post(const std::shared_ptr<CommandBase>& command);
    /// Takes the next command, blocking while there is none; failures as Post.
    void TakeCommand(std::shared_ptr<CommandBase>& command);
    /// Drops what is queued and ends the loop after the running command; does not wait.
    /// Nothing posted after it runs. Throws ActiveObjectException.
    void Stop();
    /// New empty queue of that capacity; only while no worker thread runs on this object.
    virtual void ResetQueue(uint64_t capacity);

    void Run() override;

protected:
    static void TakeFrom(MessageQueue& queue, std::shared_ptr<CommandBase>& command);
    /// Stop (failures ignored), then Join. The most derived destructor calls it first, so the
    /// worker is gone before any part of the object is.
    void StopAndJoin() noexcept;

private:
    // Shared with the worker loop, which keeps its own references: a command may drop the last
    // owner of this object on the worker itself, and the loop must then end without touching it.
    std::shared_ptr<MessageQueue> queue_;
    std::shared_ptr<std::atomic<bool>> destroyed_ = std::make_shared<std::atomic<bool>>(false);
};

extern template class ActiveObject<StrategyFIFO>;

} // namespace VornDicomCommon
