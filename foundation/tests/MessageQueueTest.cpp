/*
 * Exercises the bounded command queue and the fixed texts of the exceptions that go with it.
 * Commands are followed from Push to the point where they leave the queue, by Pop, Clear, Close or
 * its destruction, with wait times in milliseconds. Sync commands serve as probes: one that is
 * dropped without having run must let its waiters go with a false Wait. Tests that need a blocked
 * thread start it with std::async, sleep briefly so that it can block, and then act on the queue
 * from the test thread.
 */
#include "foundation/ActiveObjectException.h"
#include "foundation/EmptySyncCommand.h"
#include "foundation/MessageQueue.h"
#include "foundation/MessageQueueException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace VornDicomCommon;

namespace {

using Clock = std::chrono::steady_clock;

// Carries nothing but a number, by which a test recognises the command that comes out of the
// queue.
class NamedCommand : public CommandBase
{
public:
    explicit NamedCommand(int id)
        : id(id)
    {
    }
    bool Execute() override { return true; }
    const int id;
};

int IdOf(const std::shared_ptr<CommandBase>& command)
{
    // The cast is unchecked: it holds only for a non-null command that was created as a
    // NamedCommand.
    return static_cast<NamedCommand&>(*command).id;
}

// Asks a copy, not the original, so the text must survive copying. Asking through Base and through
// std::exception also proves that what() is overridden virtually; a class not derived from Base
// would not compile.
template <class Exception, class Base>
void ExpectText(const char* text)
{
    const Exception exception;
    const Exception copy(exception);
    const Base& asBase = copy;
    const std::exception& asStd = copy;
    EXPECT_STREQ(asBase.what(), text);
    EXPECT_STREQ(asStd.what(), text);
}

} // namespace

TEST(ThreadingExceptionTest, EachClassAnswersItsFixedText)
{
    ExpectText<ActiveObjectException, std::exception>("Active Object Exception");
    ExpectText<ActObjConstructorFailure, ActiveObjectException>("Active Object Constructor Failure");
    ExpectText<ActObjSynchronizeFailure, ActiveObjectException>("Active Object Synchronization Failure");
    ExpectText<ActObjSynchronizeTimeout, ActiveObjectException>("Active Object Synchronization Timeout");
    ExpectText<ActObjQuitThreadLoop, ActiveObjectException>("Active Object Quit Loop.");
    ExpectText<MessageQueueException, std::exception>("Message Queue Exception");
    ExpectText<MessageQueueConstructorFailure, MessageQueueException>("Message Queue Constructor Failure");
    ExpectText<MessageQueueDeactivated, MessageQueueException>("Message Queue Deactivated");
    ExpectText<MessageQueueTimeout, MessageQueueException>("Message Queue Waiting Timeout");
}

TEST(MessageQueueTest, FirstInFirstOut)
{
    MessageQueue queue(8);
    // A wait of 0 is enough throughout, as three commands fit into 8 places and each Pop finds one
    // waiting.
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(queue.Push(std::make_shared<NamedCommand>(id), 0));
    EXPECT_EQ(queue.Size(), 3u);
    std::shared_ptr<CommandBase> taken;
    for (int id = 1; id <= 3; ++id) {
        queue.Pop(taken, 0);
        EXPECT_EQ(IdOf(taken), id);
    }
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(MessageQueueTest, CapacityZeroIsDeactivated)
{
    MessageQueue queue(0);
    EXPECT_TRUE(queue.IsDeactivated());
    std::shared_ptr<CommandBase> taken;
    // A full queue would end this call with a timeout. Capacity 0 must be reported as deactivated
    // instead, whatever the wait time.
    EXPECT_THROW(queue.Push(std::make_shared<NamedCommand>(1), 10), MessageQueueDeactivated);
    EXPECT_THROW(queue.Pop(taken, 10), MessageQueueDeactivated);
    EXPECT_THROW(queue.Clear(), MessageQueueDeactivated);
    EXPECT_FALSE(MessageQueue(1).IsDeactivated());
}

TEST(MessageQueueTest, WaitsTimeOutOnFullAndEmptyQueue)
{
    MessageQueue queue(1);
    ASSERT_TRUE(queue.Push(std::make_shared<NamedCommand>(1), 0));
    Clock::time_point start = Clock::now();
    // The only place is taken, so the call waits out its 20 ms and must leave the queue as it was.
    EXPECT_THROW(queue.Push(std::make_shared<NamedCommand>(2), 20), MessageQueueTimeout);
    // Only a lower bound can be checked, since a thread may be resumed later than asked.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_EQ(queue.Size(), 1u);

    std::shared_ptr<CommandBase> taken;
    queue.Pop(taken, 0);
    EXPECT_EQ(IdOf(taken), 1);
    start = Clock::now();
    EXPECT_THROW(queue.Pop(taken, 20), MessageQueueTimeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

TEST(MessageQueueTest, BlockedPopTakesCommandPushedLater)
{
    MessageQueue queue(2);
    // The lambda uses the queue by reference. The future is declared after the queue and so
    // destroyed first, and its destructor waits for the thread.
    auto taker = std::async(std::launch::async, [&queue] {
        std::shared_ptr<CommandBase> taken;
        queue.Pop(taken, 5000);
        return IdOf(taken);
    });
    // Gives the taker time to block. If it is slower than that, it finds the command already
    // queued and the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.Push(std::make_shared<NamedCommand>(9), 0);
    EXPECT_EQ(taker.get(), 9);
}

TEST(MessageQueueTest, ClearAndDestructionReleaseWaitersOfDroppedBarriers)
{
    // The test keeps its own references so that it can still wait on these commands after the
    // queue has dropped them.
    auto cleared = std::make_shared<EmptySyncCommand>();
    auto destroyed = std::make_shared<EmptySyncCommand>();
    std::weak_ptr<CommandBase> plain;
    {
        MessageQueue queue(4);
        auto command = std::make_shared<NamedCommand>(1);
        plain = command;
        queue.Push(command, 0);
        command.reset();
        queue.Push(cleared, 0);
        queue.Clear();
        EXPECT_EQ(queue.Size(), 0u);
        EXPECT_TRUE(plain.expired()); // only the queue held it
        // Never popped or cleared, so it is left to the queue's destructor to release its waiters
        // at the closing brace.
        queue.Push(destroyed, 0);
    }
    EXPECT_FALSE(cleared->Wait(5000));
    EXPECT_FALSE(destroyed->Wait(5000));
    // Being let go is not the same as having run: a dropped command does not count as done.
    EXPECT_FALSE(cleared->IsDone());
}

TEST(MessageQueueTest, ClearLetsBlockedPosterIn)
{
    MessageQueue queue(1);
    queue.Push(std::make_shared<NamedCommand>(1), 0);
    // Has to wait while command 1 holds the only place. Clear frees it, after which this Push
    // returns true and command 2 is the one left to pop.
    auto poster = std::async(std::launch::async, [&queue] { return queue.Push(std::make_shared<NamedCommand>(2), 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.Clear();
    EXPECT_TRUE(poster.get());
    std::shared_ptr<CommandBase> taken;
    queue.Pop(taken, 0);
    EXPECT_EQ(IdOf(taken), 2);
}

TEST(MessageQueueTest, ClosedQueueDropsPendingAndLaterCommandsAndWakesPosters)
{
    MessageQueue queue(1);
    auto pending = std::make_shared<EmptySyncCommand>();
    queue.Push(pending, 0);
    auto blocked = std::make_shared<EmptySyncCommand>();
    auto poster = std::async(std::launch::async, [&queue, blocked] { return queue.Push(blocked, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // Measured from just before Close: the poster has to be woken by it, well inside 2 seconds,
    // and not by the end of its own 5000 ms.
    const Clock::time_point start = Clock::now();
    queue.Close();
    // A Push that meets a closed queue returns false and does not throw; its command is dropped
    // and the waiters are released, whether it was already blocked or comes later.
    EXPECT_FALSE(poster.get());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(queue.IsClosed());
    EXPECT_FALSE(pending->Wait(5000));
    EXPECT_FALSE(blocked->Wait(5000));

    auto late = std::make_shared<EmptySyncCommand>();
    EXPECT_FALSE(queue.Push(late, 0));
    EXPECT_FALSE(late->Wait(5000));
    std::shared_ptr<CommandBase> taken;
    // Once closed, only Pop throws, while Push gives false and Clear is accepted. With capacity 0
    // all three throw.
    EXPECT_THROW(queue.Pop(taken, 0), MessageQueueDeactivated);
    EXPECT_NO_THROW(queue.Clear());
}
