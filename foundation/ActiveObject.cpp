#include "foundation/ActiveObject.h"

#include <cstdio>
#include <new>

namespace VornDicomCommon {

namespace {

class ActObjQuitThreadCmd : public CommandBase
{
public:
    bool Execute() override { throw ActObjQuitThreadLoop(); }
};

std::shared_ptr<MessageQueue> MakeQueue(uint64_t capacity)
{
    try {
        return std::make_shared<MessageQueue>(capacity);
    } catch (...) {
        throw ActObjConstructorFailure();
    }
}

void Dismiss(const std::shared_ptr<CommandBase>& command)
{
    if (command) {
        try {
            command->Discard();
        } catch (...) {
        }
    }
}

} // namespace

template <class Strategy>
ActiveObject<Strategy>::ActiveObject()
    : queue_(MakeQueue(kQueueCapacity))
{
}

template <class Strategy>
ActiveObject<Strategy>::~ActiveObject()
{
    destroyed_->store(true);
    // The queue goes only after the worker has left Run (or, destroyed on the worker itself,
    // with the loop's own reference).
    StopAndJoin();
}

template <class Strategy>
void ActiveObject<Strategy>::StopAndJoin() noexcept
{
    try {
        Stop();
    } catch (...) {
    }
    Join();
}

template <class Strategy>
void ActiveObject<Strategy>::Post(const std::shared_ptr<CommandBase>& command)
{
    if (queue_->IsDeactivated()) {
        Dismiss(command);
        return;
    }
    try {
        queue_->Push(command, kInfinite);
    } catch (const MessageQueueDeactivated&) {
        Dismiss(command);
        throw ActObjSynchronizeFailure();
    } catch (const MessageQueueTimeout&) {
        Dismiss(command);
        throw ActObjSynchronizeTimeout();
    } catch (...) {
        Dismiss(command);
        throw ActiveObjectException();
    }
}

template <class Strategy>
void ActiveObject<Strategy>::TakeCommand(std::shared_ptr<CommandBase>& command)
{
    TakeFrom(*queue_, command);
}

template <class Strategy>
void ActiveObject<Strategy>::TakeFrom(MessageQueue& queue, std::shared_ptr<CommandBase>& command)
{
    try {
        queue.Pop(command, kInfinite);
    } catch (const MessageQueueDeactivated&) {
        throw ActObjSynchronizeFailure();
    } catch (const MessageQueueTimeout&) {
        throw ActObjSynchronizeTimeout();
    } catch (...) {
        throw ActiveObjectException();
    }
}

template <class Strategy>
void ActiveObject<Strategy>::Stop()
{
    try {
        // One step, so that a command posted meanwhile cannot slip in ahead of the quit.
        queue_->ClearAndPush(std::make_shared<ActObjQuitThreadCmd>());
    } catch (...) {
        throw ActiveObjectException();
    }
}

template <class Strategy>
void ActiveObject<Strategy>::ResetQueue(uint64_t capacity)
{
    queue_ = std::make_shared<MessageQueue>(capacity);
}

template <class Strategy>
void ActiveObject<Strategy>::Run()
{
    const std::shared_ptr<MessageQueue> queue = queue_;
    const std::shared_ptr<std::atomic<bool>> destroyed = destroyed_;
    bool running = true;
    while (running) {
        std::shared_ptr<CommandBase> command;
        try {
            TakeFrom(*queue, command);
        } catch (...) {
            running = false;
        }
        if (command) {
            try {
                command->Execute();
            } catch (const ActObjQuitThreadLoop&) {
                running = false;
            } catch (const std::exception& e) {
                // One failed command must not take the process down; the next one still runs.
                std::fprintf(stderr, "ActiveObject: command failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "ActiveObject: command failed\n");
            }
        }
        command.reset();
        if (destroyed->load())
            running = false; // the object may be gone: only the loop's own references are left
    }
    // Nothing will take commands any more: release whoever waits on one.
    queue->Close();
}

template class ActiveObject<StrategyFIFO>;

} // namespace VornDicomCommon
