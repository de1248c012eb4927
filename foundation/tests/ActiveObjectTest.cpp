/*
 * Drives an ActiveObjectFIFO through posting, stopping, quitting, blocking and destruction, and
 * judges it by what a shared Journal recorded. Recording commands go through RunProbe, which
 * enters the journal, may signal, block or sleep, and then leaves its id. Barriers are empty
 * commands to wait on: true means the worker reached them, false that they were dropped or the
 * wait ran out. The fixture makes the worker but leaves Start to the tests, since some post or
 * reset the queue before it.
 */
#include "foundation/ActiveObjectFIFO.h"
#include "foundation/EmptySyncCommand.h"
#include "foundation/SyncCommandBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ThreadingTestSupport.h"

using namespace VornDicomCommon;
using threading_test::Gate;
using threading_test::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

// What the worker executed, in order, and whether two commands ever ran at once.
class Journal
{
public:
    void Enter()
    {
        // The increment yields the new count, so a command entering before another has left sees
        // 2. The flag is never cleared, so one overlap anywhere in a test is enough.
        if (++active_ > 1)
            overlap_ = true;
    }
    void Leave(int id)
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ids_.push_back(id);
        }
        // Lowered only after the id is stored, so recording still counts as part of the run when
        // overlaps are looked for.
        --active_;
    }
    std::vector<int> Ids()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return ids_;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return ids_.size();
    }
    bool Overlapped() const { return overlap_; }

private:
    std::mutex mutex_;
    std::vector<int> ids_;
    std::atomic<int> active_{0};
    std::atomic<bool> overlap_{false};
};

struct Probe
{
    std::promise<void>* started = nullptr; // set once it runs
    Gate* gate = nullptr;                  // passed before it finishes
    int sleepMs = 0;
};

// Signals before it blocks, so a test that has seen `started` knows the worker is inside this
// command. The id is written last: an id in the journal means the command finished, not merely
// began.
void RunProbe(Journal& journal, int id, const Probe& probe)
{
    journal.Enter();
    if (probe.started)
        probe.started->set_value();
    if (probe.gate)
        probe.gate->Pass();
    if (probe.sleepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(probe.sleepMs));
    journal.Leave(id);
}

// Holds the journal by reference and copies the probe, whose pointers must stay valid until the
// command has run.
class RecordCommand : public CommandBase
{
public:
    RecordCommand(Journal& journal, int id, Probe probe = {})
        : journal_(journal), id_(id), probe_(probe)
    {
    }
    bool Execute() override
    {
        RunProbe(journal_, id_, probe_);
        return true;
    }

private:
    Journal& journal_;
    int id_;
    Probe probe_;
};

// Counterpart of RecordCommand that can be waited on. The work goes into DoExecute, and callers
// still use Execute, which also marks the command done.
class RecordSyncCommand : public SyncCommandBase
{
public:
    RecordSyncCommand(Journal& journal, int id)
        : journal_(journal), id_(id)
    {
    }
    int Id() const { return id_; }

protected:
    bool DoExecute() override
    {
        RunProbe(journal_, id_, {});
        return true;
    }

private:
    Journal& journal_;
    int id_;
};

class ThrowingSyncCommand : public SyncCommandBase
{
protected:
    bool DoExecute() override { throw std::runtime_error("sync work failed"); }
};

class ThrowingCommand : public CommandBase
{
public:
    bool Execute() override { throw std::runtime_error("work failed"); }
};

// This exception type is the request to leave the worker's loop; a std::runtime_error, as in
// ThrowingCommand, must leave the loop running.
class QuitCommand : public CommandBase
{
public:
    bool Execute() override { throw ActObjQuitThreadLoop(); }
};

// Since commands run in posting order, a successful Wait on a barrier means that whatever was
// posted ahead of it has been dealt with.
std::shared_ptr<EmptySyncCommand> MakeBarrier()
{
    return std::make_shared<EmptySyncCommand>();
}

class ActiveObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        worker = MakeActiveObjectFIFO();
        ASSERT_TRUE(worker);
    }
    void TearDown() override
    {
        // Opened first, because a command still held at the gate would keep Join from returning,
        // for instance after a failed assertion left a test early.
        gate.Open();
        if (worker) {
            // Stop throws on a queue deactivated by ResetQueue(0). The exception is swallowed so
            // that the Join below still happens.
            try {
                worker->Stop();
            } catch (const ActiveObjectException&) {
            }
            worker->Join();
        }
    }

    // Runs first command (id 0) and holds the worker in it until the gate opens.
    void OccupyWorker()
    {
        std::promise<void> started;
        Probe probe;
        probe.started = &started;
        probe.gate = &gate;
        worker->Post(std::make_shared<RecordCommand>(journal, 0, probe));
        // Returning only once the command is running guarantees that it has left the queue and
        // that later posts pile up behind it.
        ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }

    // Declared before the worker, so they outlive its thread.
    Journal journal;
    Gate gate;
    std::shared_ptr<ActiveObjectFIFO> worker;
};

} // namespace

TEST_F(ActiveObjectTest, MadeNotStartedAndHeldByItsSharedPointer)
{
    // A default-constructed id stands for no thread.
    EXPECT_EQ(worker->GetThreadId(), std::thread::id());
    EXPECT_EQ(worker->shared_from_this().get(), worker.get());
}

TEST_F(ActiveObjectTest, ExecutesInPostingOrderOneAtATimeAndBarrierWaitsForAll)
{
    worker->Post(std::make_shared<RecordCommand>(journal, 1)); // before the start: kept
    worker->Start();
    // The 5 ms sleep keeps this command running while the next is queued, which gives a faulty
    // worker the chance to overlap them.
    worker->Post(std::make_shared<RecordCommand>(journal, 2, Probe{nullptr, nullptr, 5}));
    worker->Post(std::make_shared<RecordCommand>(journal, 3));
    auto barrier = MakeBarrier();
    worker->Post(barrier);

    EXPECT_TRUE(barrier->Wait());
    EXPECT_EQ(journal.Ids(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(journal.Overlapped());
    EXPECT_TRUE(barrier->IsDone());
    EXPECT_TRUE(barrier->Wait()); // done is never reset
}

TEST_F(ActiveObjectTest, FailingCommandsDoNotEndTheWorker)
{
    // The exception from DoExecute must come out as a false result, not escape to the caller.
    EXPECT_FALSE(ThrowingSyncCommand().Execute());
    RecordSyncCommand direct(journal, 7);
    EXPECT_TRUE(direct.Execute());
    EXPECT_TRUE(direct.IsDone());

    worker->Start();
    auto failingSync = std::make_shared<ThrowingSyncCommand>();
    worker->Post(failingSync);
    worker->Post(std::make_shared<ThrowingCommand>());
    worker->Post(std::make_shared<RecordCommand>(journal, 1));
    auto barrier = MakeBarrier();
    worker->Post(barrier);

    // Wait reports that the command was run, not that its work succeeded, so it is true even
    // though DoExecute threw.
    EXPECT_TRUE(failingSync->Wait());
    EXPECT_TRUE(barrier->Wait());
    // The 7 comes from the direct call on the test thread, before the worker was started.
    EXPECT_EQ(journal.Ids(), (std::vector<int>{7, 1}));
}

TEST_F(ActiveObjectTest, StopDropsQueuedWorkLetsRunningOneFinishAndReleasesWaiters)
{
    worker->Start();
    OccupyWorker();
    for (int i = 1; i <= 100; ++i)
        worker->Post(std::make_shared<RecordCommand>(journal, i));
    auto dropped = MakeBarrier();
    worker->Post(dropped);

    // The worker is still held in command 0, so 100 commands and the barrier are queued at this
    // moment and none of them may run.
    worker->Stop();
    auto postedAfterStop = MakeBarrier();
    worker->Post(postedAfterStop);
    gate.Open();
    worker->Join();

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(dropped->Wait(5000));
    EXPECT_FALSE(postedAfterStop->Wait(5000));
    auto postedAfterEnd = MakeBarrier();
    worker->Post(postedAfterEnd);
    EXPECT_FALSE(postedAfterEnd->Wait(5000));
    // Three waits that timed out would take 15 s, so staying under 1 s shows that dropping a
    // command wakes its waiter.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)); // released, not timed out
    EXPECT_FALSE(dropped->IsDone());
    EXPECT_EQ(journal.Ids(), (std::vector<int>{0}));
}

TEST_F(ActiveObjectTest, QuitCommandEndsWorkerAndLaterCommandsNeverRun)
{
    worker->Start();
    worker->Post(std::make_shared<RecordCommand>(journal, 1));
    worker->Post(std::make_shared<QuitCommand>());
    worker->Post(std::make_shared<RecordCommand>(journal, 2));
    auto barrier = MakeBarrier();
    worker->Post(barrier);
    // With no Stop, this returns only if the quit command ended the loop.
    worker->Join(); // ends without Stop

    EXPECT_FALSE(barrier->Wait(5000));
    EXPECT_EQ(journal.Ids(), (std::vector<int>{1}));
    EXPECT_NO_THROW(worker->Stop()); // stopping an ended worker is harmless
}

TEST_F(ActiveObjectTest, FullQueueBlocksPosterUntilWorkerTakesOne)
{
    worker->Start();
    OccupyWorker();
    const int capacity = static_cast<int>(ActiveObjectFIFO::kQueueCapacity);
    ASSERT_EQ(capacity, 16384);
    // Command 0 has already been taken out, so this many posts fill the queue exactly without
    // blocking the test thread.
    for (int i = 1; i <= capacity; ++i)
        worker->Post(std::make_shared<RecordCommand>(journal, i));

    std::atomic<bool> posted{false};
    // The extra post is expected to block, so it needs its own thread; here it would block the
    // test before the gate opens.
    std::thread poster([&] {
        worker->Post(std::make_shared<RecordCommand>(journal, capacity + 1));
        posted = true;
    });
    // Gives the poster time to reach Post; otherwise `posted` could be false merely because the
    // thread had not begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(posted);
    gate.Open();
    poster.join();
    EXPECT_TRUE(posted);

    auto barrier = MakeBarrier();
    worker->Post(barrier);
    EXPECT_TRUE(barrier->Wait());
    // Ids run from 0 to capacity + 1: command 0, the 16384 that filled the queue and the one that
    // had to wait, 16386 in all.
    std::vector<int> expected(capacity + 2);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(journal.Ids(), expected);
}

TEST_F(ActiveObjectTest, DeactivatedQueueDropsPostsAndFailsTakes)
{
    // Capacity 0 deactivates the queue instead of making each post wait for room.
    worker->ResetQueue(0);
    worker->Post(std::make_shared<RecordCommand>(journal, 1));
    auto barrier = MakeBarrier();
    EXPECT_NO_THROW(worker->Post(barrier));
    EXPECT_FALSE(barrier->Wait(5000));

    std::shared_ptr<CommandBase> taken;
    try {
        worker->TakeCommand(taken);
        // Reached only if TakeCommand returns normally; the catch below then does not run, so the
        // failure has to be reported here.
        ADD_FAILURE() << "TakeCommand on a deactivated queue returned";
    } catch (const ActObjSynchronizeFailure& failure) {
        EXPECT_STREQ(failure.what(), "Active Object Synchronization Failure");
    }
    EXPECT_THROW(worker->Stop(), ActiveObjectException);

    worker->Start(); // its loop ends at once
    worker->Join();
    EXPECT_EQ(journal.Count(), 0u);
}

TEST_F(ActiveObjectTest, DestroyingStartedObjectWithoutStopFinishesRunningCommandFirst)
{
    worker->Start();
    std::promise<void> started;
    Probe probe;
    probe.started = &started;
    probe.sleepMs = 30;
    worker->Post(std::make_shared<RecordCommand>(journal, 0, probe));
    started.get_future().wait();
    auto barrier = MakeBarrier();
    worker->Post(barrier);

    // Drops the last reference while command 0 is in its 30 ms sleep. The journal can hold its id
    // on the next line only if destruction waited for it, and the barrier behind it must be
    // released unexecuted. TearDown skips the now empty pointer.
    worker.reset();
    EXPECT_EQ(journal.Ids(), (std::vector<int>{0}));
    EXPECT_FALSE(barrier->Wait(5000));
}

TEST_F(ActiveObjectTest, StressManyProducersKeepTheirOwnOrder)
{
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 1000;
    worker->Start();
    std::vector<std::future<bool>> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.push_back(std::async(std::launch::async, [this, p] {
            for (int i = 0; i < kPerProducer; ++i)
                worker->Post(std::make_shared<RecordCommand>(journal, p * kPerProducer + i));
            // Posted after this producer's own 1000 commands, so its completion implies theirs,
            // whatever the other producers have interleaved.
            auto barrier = MakeBarrier();
            worker->Post(barrier);
            return barrier->Wait(5000);
        }));
    for (auto& producer : producers)
        EXPECT_TRUE(producer.get());

    const std::vector<int> ids = journal.Ids();
    ASSERT_EQ(ids.size(), size_t(kProducers * kPerProducer));
    std::vector<int> next(kProducers, 0);
    // Ids encode producer and position: 3042 is item 42 of producer 3. Producers may interleave
    // freely, but each one's items must appear as 0, 1, 2 and so on.
    for (int id : ids) {
        const int p = id / kPerProducer;
        EXPECT_EQ(id % kPerProducer, next[p]++) << "producer " << p;
    }
    EXPECT_FALSE(journal.Overlapped());
}

TEST_F(ActiveObjectTest, StressStopWhileProducersBlockOnSmallQueue)
{
    constexpr int kProducers = 6;
    constexpr int kPerProducer = 300;
    worker->ResetQueue(4); // posters keep running into a full queue
    worker->Start();
    // Sized up front, and each producer appends only to its own inner vector, so no lock is
    // needed. The test reads them after joining the producers.
    std::vector<std::vector<std::shared_ptr<RecordSyncCommand>>> posted(kProducers);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([this, p, &posted] {
            for (int i = 0; i < kPerProducer; ++i) {
                auto command = std::make_shared<RecordSyncCommand>(journal, p * kPerProducer + i);
                // Stored before posting, so a command whose Post blocks until the stop is checked
                // as well.
                posted[p].push_back(command);
                worker->Post(command);
            }
        });
    // 200 of 1800 commands shows that work is flowing while plenty remains, so Stop lands among
    // active and blocked posters.
    ASSERT_TRUE(WaitUntil([this] { return journal.Count() >= 200; }));
    worker->Stop();
    worker->Join();
    for (auto& producer : producers)
        producer.join(); // a poster blocked on the full queue must have been let go

    const Clock::time_point start = Clock::now();
    const std::vector<int> ids = journal.Ids();
    EXPECT_LT(ids.size(), size_t(kProducers * kPerProducer));
    for (int p = 0; p < kProducers; ++p) {
        bool dropped = false;
        for (const auto& command : posted[p]) {
            const bool executed = command->Wait(5000);
            // Wait and the journal must agree: true exactly for the commands whose id was
            // recorded.
            EXPECT_EQ(executed, std::find(ids.begin(), ids.end(), command->Id()) != ids.end());
            // FIFO: once one of a producer's commands was dropped, none of its later ones ran.
            EXPECT_FALSE(dropped && executed) << "command " << command->Id();
            dropped = dropped || !executed;
        }
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)); // every waiter was released
    EXPECT_FALSE(journal.Overlapped());
}

// A command may hold the last reference to its own active object. Dropping it destroys the
// object on its own worker, which must then leave its loop without touching the freed object
// (AddressSanitizer reports any such touch).
TEST(ActiveObjectSelfRelease, LastReferenceDroppedByItsOwnCommand)
{
    class LastOwner : public CommandBase
    {
    public:
        std::shared_ptr<ActiveObjectFIFO> object;
        std::shared_future<void> go;
        std::promise<void> released;
        bool Execute() override
        {
            // Holds the command until the test has let go of its own references, so that the reset
            // below really is the last release.
            go.wait();
            object.reset();
            released.set_value();
            return true;
        }
    };
    std::promise<void> go;
    auto command = std::make_shared<LastOwner>();
    command->go = go.get_future().share();
    // Fetched now because the test gives up its pointer to the command before waiting; the future
    // keeps the shared state alive on its own.
    std::future<void> released = command->released.get_future();
    {
        std::shared_ptr<ActiveObjectFIFO> object = MakeActiveObjectFIFO();
        // From here the object and the queued command refer to each other. When this block ends,
        // the command's member is the only owner left.
        command->object = object;
        object->Start();
        object->Post(command);
    }
    command.reset();
    go.set_value();
    ASSERT_EQ(released.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Time for the worker to go round its loop once more, where a freed object would be read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}
