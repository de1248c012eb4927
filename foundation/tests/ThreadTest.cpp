#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <omp.h>

#include "ThreadingTestSupport.h"
#include "foundation/ParallelFailure.h"

using namespace VornDicomCommon;

namespace {

// Only pointers to outside state, read before it reports that it started: the base destructor
// joins after the derived part is gone.
class SleepyThread : public Thread
{
public:
    SleepyThread(std::promise<void>* started, std::atomic<bool>* finished, std::thread::id* ranOn)
        : started_(started), finished_(finished), ranOn_(ranOn)
    {
    }

protected:
    void Run() override
    {
        std::atomic<bool>* finished = finished_;
        *ranOn_ = std::this_thread::get_id();
        if (started_)
            started_->set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished->store(true);
    }

private:
    std::promise<void>* started_;
    std::atomic<bool>* finished_;
    std::thread::id* ranOn_;
};

class CountingThread : public Thread
{
public:
    ~CountingThread() override { Join(); }
    std::atomic<int> runs{0};

protected:
    void Run() override { ++runs; }
};

// A body that lets memory it could not have through ends its own thread, never the process: the
// thread can be joined and the next one runs.
class ThrowingThread : public Thread
{
public:
    ~ThrowingThread() override { Join(); }
    std::atomic<bool> began{false};

protected:
    void Run() override
    {
        began = true;
        throw std::bad_alloc();
    }
};

} // namespace

TEST(ThreadTest, AnExceptionThatLeavesTheBodyEndsOnlyItsThread)
{
    ThrowingThread thread;
    thread.Start("throwing");
    thread.Join();
    EXPECT_TRUE(thread.began);
    CountingThread next;
    next.Start();
    next.Join();
    EXPECT_EQ(next.runs, 1);
}

// As the viewer's pixel loops: one thread under ThreadSanitizer, which cannot see libgomp's
// barriers and would take the region's reads of this stack for races with the tests after it.
#if defined(__SANITIZE_THREAD__)
constexpr int kRegionThreads = 1;
#else
constexpr int kRegionThreads = 4;
#endif

// What a thread of an OpenMP region throws is carried out of it (the first, whatever the others
// threw) and thrown again after it; the threads that saw the failure pass over their steps.
TEST(ParallelFailureTest, CarriesTheFirstExceptionOutOfTheRegion)
{
    ParallelFailure failure;
    std::atomic<int> stepsAfter{0};
    std::atomic<bool> failed{false};
#pragma omp parallel num_threads(kRegionThreads)
    {
        failure.Run([&] {
            if (omp_get_thread_num() == 0)
                throw std::bad_alloc();
        });
#pragma omp barrier
#pragma omp for
        for (int k = 0; k < 64; ++k)
        {
            if (failure.Failed())
            {
                failed = true;
                continue;
            }
            ++stepsAfter;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(stepsAfter, 0);
    EXPECT_THROW(failure.Rethrow(), std::bad_alloc);

    ParallelFailure none;
    EXPECT_TRUE(none.Run([] {}));
    EXPECT_NO_THROW(none.Rethrow());
}

// Threads that fail at once, on threads the sanitizers see: one of their exceptions is kept whole
// and thrown again, the others are dropped.
TEST(ParallelFailureTest, KeepsOneOfTheFailuresOfThreadsThatFailAtOnce)
{
    constexpr int kThreads = 8;
    ParallelFailure failure;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::atomic<int> ran{0};
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            if (failure.Run([k] { throw std::runtime_error(std::to_string(k)); }))
                ++ran;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(failure.Failed());
    try
    {
        failure.Rethrow();
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const std::runtime_error& error)
    {
        const int thrower = std::stoi(error.what());
        EXPECT_TRUE(thrower >= 0 && thrower < kThreads) << error.what();
    }
}

TEST(ThreadTest, JoinWithoutThreadReturnsAtOnce)
{
    CountingThread thread;
    thread.Join();
    thread.Join();
    EXPECT_EQ(thread.GetThreadId(), std::thread::id());
    EXPECT_EQ(thread.runs, 0);
}

TEST(ThreadTest, StartRunsBodyOnceOnItsOwnThreadAndJoinForgetsIt)
{
    auto thread = std::make_shared<CountingThread>();
    thread->Start();
    EXPECT_NE(thread->GetThreadId(), std::thread::id());
    EXPECT_NE(thread->GetThreadId(), std::this_thread::get_id());
    thread->Start(); // a second start must not make a second thread
    thread->Join();
    EXPECT_EQ(thread->runs, 1);
    EXPECT_EQ(thread->GetThreadId(), std::thread::id());
    thread->Join();
}

TEST(ThreadTest, ThreadProcRunsGivenObjectAndIgnoresNull)
{
    EXPECT_EQ(Thread::ThreadProc(nullptr), 0u);

    std::atomic<bool> finished{false};
    std::thread::id ranOn;
    SleepyThread thread(nullptr, &finished, &ranOn);
    EXPECT_EQ(Thread::ThreadProc(&thread), 0u);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ThreadTest, DestructorBlocksUntilRunReturned)
{
    std::promise<void> started;
    std::atomic<bool> finished{false};
    std::thread::id ranOn;
    {
        auto thread = std::make_shared<SleepyThread>(&started, &finished, &ranOn);
        thread->Start();
        started.get_future().wait();
        EXPECT_FALSE(finished);
    }
    EXPECT_TRUE(finished);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

namespace {

// Runs until the test opens its gate.
class GatedThread : public Thread
{
public:
    ~GatedThread() override { Join(); }
    threading_test::Gate gate;

protected:
    void Run() override { gate.Pass(); }
};

} // namespace

TEST(ThreadTest, JoinUntilLeavesAThreadStillRunningAtTheDeadlineJoinable)
{
    GatedThread thread;
    EXPECT_TRUE(thread.JoinUntil(std::chrono::steady_clock::now())) << "no thread: nothing to wait for";
    thread.Start();
    EXPECT_FALSE(thread.JoinUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    EXPECT_NE(thread.GetThreadId(), std::thread::id());
    thread.gate.Open();
    EXPECT_TRUE(thread.JoinUntil(std::chrono::steady_clock::time_point::max()));
    EXPECT_EQ(thread.GetThreadId(), std::thread::id());
}

namespace
{

// Drops the last reference to itself on its own thread.
class SelfReleasingThread : public Thread
{
public:
    SelfReleasingThread(std::shared_ptr<Thread>* holder, std::promise<void>* destroyed)
        : holder_(holder), destroyed_(destroyed)
    {
    }
    ~SelfReleasingThread() override { destroyed_->set_value(); }

protected:
    void Run() override { holder_->reset(); }

private:
    std::shared_ptr<Thread>* holder_;
    std::promise<void>* destroyed_;
};

} // namespace

TEST(ThreadTest, LastReferenceDroppedOnItsOwnThreadDoesNotAbort)
{
    std::promise<void> destroyed;
    auto future = destroyed.get_future();
    auto holder = std::make_shared<std::shared_ptr<Thread>>();
    *holder = std::make_shared<SelfReleasingThread>(holder.get(), &destroyed);
    (*holder)->Start();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

namespace
{
// Records its own name as the system has it, from procfs, and as CurrentName gives it.
class NameReadingThread : public Thread
{
public:
    ~NameReadingThread() override { Join(); }
    std::string procName;
    std::string currentName;

protected:
    void Run() override
    {
        std::ifstream comm("/proc/thread-self/comm");
        std::getline(comm, procName);
        currentName = CurrentName();
    }
};
} // namespace

TEST(ThreadTest, AStartedThreadCarriesItsNameForTheSystem)
{
    struct Case
    {
        const char* given;
        const char* shown;
    };
    // The system keeps 15 characters; without a name the thread keeps its creator's.
    const std::string creator = Thread::CurrentName();
    for (const Case& c : {Case{"loading", "loading"}, Case{"a-rather-long-thread-name", "a-rather-long-t"},
                          Case{nullptr, creator.c_str()}})
    {
        NameReadingThread thread;
        thread.Start(c.given);
        thread.Join();
        EXPECT_EQ(thread.procName, c.shown);
        EXPECT_EQ(thread.currentName, c.shown);
    }
}
