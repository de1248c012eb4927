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

std::unique_ptr<MessageQueue> MakeQueue(uint64_t capacity)
{
    try {
        return std::make_unique<MessageQueue>(capacity);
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
    // The queue goes only after the worker has left Run.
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
    try {
        queue_->Pop(command, kInfinite);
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
    queue_ = std::make_unique<MessageQueue>(capacity);
}

template <class Strategy>
void ActiveObject<Strategy>::Run()
{
    bool running = true;
    while (running) {
        std::shared_ptr<CommandBase> command;
        try {
            TakeCommand(command);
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
    }
    // Nothing will take commands any more: release whoever waits on one.
    queue_->Close();
}

template class ActiveObject<StrategyFIFO>;

} // namespace VornDicomCommon
