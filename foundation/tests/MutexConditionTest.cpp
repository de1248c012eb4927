/*
 * Tests a mutex that its owner may take repeatedly, the scoped lock on it, and a condition that
 * waits with such a lock. Since the owner can always acquire again, a second thread has to judge
 * whether the mutex is held. The condition tests let waiters count themselves while they hold the
 * mutex, which they give up only inside the wait. Once the test has the mutex and sees the full
 * count, a notification can no longer come too early.
 */
#include "foundation/common_condition.h"
#include "foundation/common_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ThreadingTestSupport.h"

using namespace VornDicomCommon;
using threading_test::WaitUntil;

namespace {

// Whether another thread could take the mutex right now (it lets it go again at once).
bool FreeForOtherThread(Mutex& mutex)
{
    // The calling thread may own the mutex, and TryAcquire would then succeed as a repeated
    // acquire. The async policy forces a separate thread, where a deferred call would run on the
    // caller.
    return std::async(std::launch::async, [&mutex] {
               if (!mutex.TryAcquire())
                   return false;
               mutex.Release();
               return true;
           }).get();
}

} // namespace

TEST(MutexTest, OwnerReacquiresAndOthersWaitForEveryRelease)
{
    Mutex mutex;
    mutex.Acquire();
    mutex.Acquire(); // must not block
    EXPECT_FALSE(FreeForOtherThread(mutex));
    mutex.Release();
    // Two acquires need two releases, so after the first one the mutex is still held.
    EXPECT_FALSE(FreeForOtherThread(mutex));
    mutex.Release();
    EXPECT_TRUE(FreeForOtherThread(mutex));
}

TEST(MutexTest, AcquireBlocksUntilOwnerReleased)
{
    Mutex mutex;
    std::atomic<bool> acquired{false};
    mutex.Acquire();
    std::thread other([&] {
        Lock lock(mutex);
        acquired = true;
    });
    // Time enough for the other thread to set the flag if Acquire did not block it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(acquired);
    mutex.Release();
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(MutexTest, ReleaseByNonOwnerChangesNothing)
{
    Mutex mutex;
    mutex.Acquire();
    // Waiting on get() makes sure that the foreign Release has taken place before the mutex is
    // examined.
    std::async(std::launch::async, [&mutex] { mutex.Release(); }).get();
    EXPECT_FALSE(FreeForOtherThread(mutex));
    mutex.Release();
    EXPECT_TRUE(FreeForOtherThread(mutex));
    mutex.Release(); // nobody owns it: no effect
    EXPECT_TRUE(FreeForOtherThread(mutex));
}

TEST(MutexTest, LockHoldsForItsScope)
{
    Mutex mutex;
    {
        Lock outer(mutex);
        {
            Lock inner(mutex);
            EXPECT_EQ(&inner.GetMutex(), &mutex);
        }
        // The inner lock has undone just its own acquire; the outer one still holds the mutex.
        EXPECT_FALSE(FreeForOtherThread(mutex));
    }
    EXPECT_TRUE(FreeForOtherThread(mutex));
}

TEST(ConditionTest, TimedWaitWithoutNotifierGivesFalseAndHoldsLockAgain)
{
    Mutex mutex;
    Condition condition;
    Lock lock(mutex);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(condition.TimedWait(lock, 30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    // The wait gives the mutex up and has to take it back even after a timeout, because the lock
    // releases it at the end of the scope.
    EXPECT_FALSE(FreeForOtherThread(mutex));
}

TEST(ConditionTest, NotificationWithoutWaiterIsNotKept)
{
    Mutex mutex;
    Condition condition;
    // Both are sent before anyone waits. A condition stores nothing, unlike a semaphore, so the
    // later wait runs out its 20 ms.
    condition.NotifyOne();
    condition.NotifyAll();
    Lock lock(mutex);
    EXPECT_FALSE(condition.TimedWait(lock, 20));
}

namespace {

// Two threads blocked on one condition; counts how many have woken.
class TwoWaiters
{
public:
    TwoWaiters(Mutex& mutex, Condition& condition)
        : mutex_(mutex), condition_(condition)
    {
        // The threads start in the constructor's body, when registered_ and the other members they
        // use are already initialised.
        for (auto& thread : threads_)
            thread = std::thread([this] {
                Lock lock(mutex_);
                ++registered_;
                condition_.Wait(lock);
                ++woken;
            });
        // Holding the mutex with both counted means both are registered inside Wait.
        EXPECT_TRUE(WaitUntil([this] {
            Lock lock(mutex_);
            return registered_ == 2;
        }));
    }
    ~TwoWaiters()
    {
        condition_.NotifyAll(); // never leave a thread hanging when a check failed
        // Destroying a std::thread that is still joinable would terminate the program.
        for (auto& thread : threads_)
            thread.join();
    }

    // Read by the tests without the mutex, hence atomic.
    std::atomic<int> woken{0};

private:
    // The mutex and the condition must be declared before this object, so that they outlive the
    // threads joined in its destructor.
    Mutex& mutex_;
    Condition& condition_;
    int registered_ = 0; // guarded by mutex_
    std::thread threads_[2];
};

} // namespace

TEST(ConditionTest, NotifyOneWakesExactlyOneWaiterAtATime)
{
    Mutex mutex;
    Condition condition;
    TwoWaiters waiters(mutex, condition);
    condition.NotifyOne();
    ASSERT_TRUE(WaitUntil([&] { return waiters.woken == 1; }));
    // Gives a second waiter, if it was woken by mistake, time to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(waiters.woken, 1);
    condition.NotifyOne();
    EXPECT_TRUE(WaitUntil([&] { return waiters.woken == 2; }));
}

TEST(ConditionTest, NotifyAllWakesEveryWaiter)
{
    Mutex mutex;
    Condition condition;
    TwoWaiters waiters(mutex, condition);
    condition.NotifyAll();
    EXPECT_TRUE(WaitUntil([&] { return waiters.woken == 2; }));
}

TEST(ConditionTest, TimedOutWaiterDoesNotAbsorbLaterNotification)
{
    Mutex mutex;
    Condition condition;
    int registered = 0; // guarded by mutex
    std::atomic<bool> longWaiterWoken{false};
    auto shortWaiter = std::async(std::launch::async, [&] {
        Lock lock(mutex);
        ++registered;
        return condition.TimedWait(lock, 20);
    });
    std::thread longWaiter([&] {
        Lock lock(mutex);
        ++registered;
        condition.Wait(lock);
        longWaiterWoken = true;
    });
    // The count never goes down, so this also holds when the short waiter has timed out by now.
    ASSERT_TRUE(WaitUntil([&] {
        Lock lock(mutex);
        return registered == 2;
    }));
    // Waits until the short waiter has left the condition without a notification, so the single
    // one sent next has only the long waiter to go to.
    EXPECT_FALSE(shortWaiter.get());
    condition.NotifyOne();
    const bool woken = WaitUntil([&] { return longWaiterWoken.load(); });
    // Frees the long waiter when the notification did not reach it, since join would hang
    // otherwise. The result is kept and checked after the join.
    if (!woken)
        condition.NotifyAll();
    longWaiter.join();
    EXPECT_TRUE(woken);
}

TEST(ConditionTest, TimedWaitWokenByNotificationGivesTrue)
{
    Mutex mutex;
    Condition condition;
    bool ready = false; // guarded by mutex
    auto waiter = std::async(std::launch::async, [&] {
        Lock lock(mutex);
        ready = true;
        // The largest 32-bit int, nearly 25 days in milliseconds. If the deadline overflowed into
        // the past, the wait would end at once with false.
        return condition.TimedWait(lock, 2147483647);
    });
    ASSERT_TRUE(WaitUntil([&] {
        Lock lock(mutex);
        return ready;
    }));
    condition.NotifyOne();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}
