/*
 * Exercises posting and sending messages with owned payloads to receivers, from the UI thread and
 * from worker threads. Payloads count their live instances in one shared static counter, so a test
 * can tell where ownership ended, and the fixture checks that count again after the test body.
 * Posted messages reach a handler only while the test thread pumps the Qt event loop, so the tests
 * post first, pump until a condition holds, then check what the handler recorded.
 */
#include "platform/MessageReceiver.h"
#include "platform/MessageService.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Counts live instances, so a test can see that every payload is destroyed exactly once.
struct CountedPayload : MessagePayload
{
    explicit CountedPayload(int v = 0) : value(v) { ++alive; }
    ~CountedPayload() override { --alive; }
    int value;
    // Atomic because workers create payloads while the UI thread destroys others.
    static std::atomic<int> alive;
};
std::atomic<int> CountedPayload::alive{0};

// Never created here; it only gives a test a type that a CountedPayload does not match.
struct OtherPayload : MessagePayload
{
};

// What a handler saw in one call, with the thread it ran on, kept so the checks can be made after
// the handler has returned.
struct Received
{
    unsigned int message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    QThread* thread;
};

// Runs the UI event loop until `done` holds; the limit only keeps a broken build from hanging.
bool ProcessEventsUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the clock, so one that already holds returns true without
    // processing an event.
    while (!done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        // Returns early when no event is pending, so the loop keeps polling `done`, which may also
        // depend on counters that other threads change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class MessageServiceTest : public ::testing::Test
{
protected:
    // Runs after the locals of the test body are destroyed, receivers included. One more pass over
    // the event queue comes before the count, which is shared by all tests in the process and must
    // be back at zero for the next one.
    void TearDown() override
    {
        QCoreApplication::processEvents();
        EXPECT_EQ(CountedPayload::alive.load(), 0);
    }
};

TEST_F(MessageServiceTest, PostFromWorkerArrivesOnUiThreadWithParametersAndPayload)
{
    // Declared before the receiver, so they are destroyed after it and the references held by its
    // handler stay valid as long as it can be called.
    std::vector<Received> received;
    std::unique_ptr<MessagePayload> kept;
    MessageReceiver receiver([&](unsigned int id, std::uintptr_t w, std::intptr_t l, std::unique_ptr<MessagePayload> p) {
        received.push_back({id, w, l, QThread::currentThread()});
        kept = std::move(p);
    });

    // Written by the worker and read here only after join(), which makes plain variables enough.
    CountedPayload* sent = nullptr;
    bool posted = false;
    std::thread worker([&] {
        auto payload = std::make_unique<CountedPayload>(42);
        sent = payload.get();
        posted = MessageService::Post(receiver.Handle(), WM_SCANNING_FOLDER, 0x1234, -7, std::move(payload));
    });
    worker.join();
    ASSERT_TRUE(posted);
    EXPECT_TRUE(received.empty()); // nothing runs before the event loop does

    ASSERT_TRUE(ProcessEventsUntil([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    // A literal instead of the constant's name, so renumbering WM_SCANNING_FOLDER fails here.
    EXPECT_EQ(received[0].message, 0x0400u + 9);
    EXPECT_EQ(received[0].wParam, 0x1234u);
    EXPECT_EQ(received[0].lParam, -7);
    EXPECT_EQ(received[0].thread, QCoreApplication::instance()->thread());

    // The handler owns the very object the worker allocated.
    ASSERT_EQ(kept.get(), sent);
    EXPECT_EQ(CountedPayload::alive.load(), 1);
    kept.reset();
}

TEST_F(MessageServiceTest, PayloadTheHandlerDoesNotKeepIsFreedAfterIt)
{
    int handled = 0;
    MessageReceiver receiver([&](unsigned int, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload> p) {
        EXPECT_EQ(TakePayload<OtherPayload>(p), nullptr); // wrong type: not taken, still owned by p
        EXPECT_NE(p, nullptr);
        ++handled;
    });
    ASSERT_TRUE(MessageService::Post(receiver.Handle(), WM_LOADING_IMAGES, 0, 0, std::make_unique<CountedPayload>()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return handled == 1; }));
    // The handler's parameter was destroyed when its call ended. The receiver is still alive at
    // this point, so the payload's end did not depend on the receiver's.
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

TEST_F(MessageServiceTest, TakePayloadHandsOverTheTypedRecord)
{
    std::unique_ptr<MessagePayload> payload = std::make_unique<CountedPayload>(5);
    // A matching type moves ownership out and leaves the source null; an empty source, as below,
    // yields null.
    std::unique_ptr<CountedPayload> typed = TakePayload<CountedPayload>(payload);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->value, 5);
    EXPECT_EQ(payload, nullptr);
    std::unique_ptr<MessagePayload> none;
    EXPECT_EQ(TakePayload<CountedPayload>(none), nullptr);
}

TEST_F(MessageServiceTest, PostsFromManyThreadsAllArriveInPerThreadOrder)
{
    constexpr int kThreads = 6;
    constexpr int kPerThread = 3000;
    // Only the handler, on the UI thread, writes these while the workers run, so they need no
    // lock. Worker t sends t as wParam and its counter i both as lParam and as the payload's
    // value, which lets the handler sort messages by sender and notice a payload paired with the
    // wrong message.
    std::vector<std::vector<std::intptr_t>> sequences(kThreads);
    int total = 0;
    MessageReceiver receiver([&](unsigned int id, std::uintptr_t w, std::intptr_t l, std::unique_ptr<MessagePayload> p) {
        // A failed ASSERT leaves only the handler, not the test: `total` then falls short and the
        // wait below runs to its limit.
        ASSERT_EQ(id, WM_CELL_REDRAW);
        ASSERT_LT(w, static_cast<std::uintptr_t>(kThreads));
        auto typed = TakePayload<CountedPayload>(p);
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->value, static_cast<int>(l));
        sequences[w].push_back(l);
        ++total;
    });
    const ReceiverHandle handle = receiver.Handle();

    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds the workers until all six have been started, so that their posts overlap.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
                if (!MessageService::Post(handle, WM_CELL_REDRAW, t, i, std::make_unique<CountedPayload>(i)))
                    ++failures;
        });
    go = true;
    // Handle messages while the threads still post.
    ASSERT_TRUE(ProcessEventsUntil([&] { return total == kThreads * kPerThread; }));
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(sequences[t].size(), static_cast<size_t>(kPerThread)) << "thread " << t;
        // Order is checked within one sender only; how messages of different senders interleave is
        // left open.
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(sequences[t][i], i) << "thread " << t;
    }
}

TEST_F(MessageServiceTest, DeadOrNullHandleFailsAndFreesThePayloadAtOnce)
{
    ReceiverHandle dead;
    {
        MessageReceiver receiver([](unsigned int, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload>) {});
        dead = receiver.Handle();
        EXPECT_FALSE(dead.IsNull());
        EXPECT_TRUE(MessageService::IsAlive(dead));
    }
    EXPECT_FALSE(MessageService::IsAlive(dead));

    // Covers a handle whose receiver is gone and a default-made one that never had a receiver. The
    // count is read straight after each call, with no event processed between, so the refused call
    // itself must have freed the payload.
    for (ReceiverHandle handle : {dead, ReceiverHandle()})
    {
        EXPECT_FALSE(MessageService::Post(handle, WM_SCANNED_FOLDER, 1, 2, std::make_unique<CountedPayload>()));
        EXPECT_EQ(CountedPayload::alive.load(), 0);
        EXPECT_FALSE(MessageService::Send(handle, WM_SERIES_SELECTED, 1, 2, std::make_unique<CountedPayload>()));
        EXPECT_EQ(CountedPayload::alive.load(), 0);
    }
}

TEST_F(MessageServiceTest, HandlesAreNotReusedByLaterReceivers)
{
    auto ignore = [](unsigned int, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload>) {};
    ReceiverHandle first;
    {
        MessageReceiver receiver(ignore);
        first = receiver.Handle();
    }
    int handled = 0;
    MessageReceiver second([&](unsigned int, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload>) { ++handled; });
    // The second receiver is made after the first has died, which is when a recycled handle would
    // show up. The post and the pass over the queue then check that the old handle does not lead
    // to the new receiver.
    EXPECT_NE(second.Handle(), first);
    EXPECT_FALSE(MessageService::Post(first, WM_CELL_REDRAW));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST_F(MessageServiceTest, DestroyingReceiversWithMessagesInFlightFreesEveryPayload)
{
    // Workers post to a set of receivers while the UI thread handles some messages and destroys
    // the receivers one by one; under ASan this also shows that no post touches a dead receiver.
    constexpr int kReceivers = 8;
    constexpr int kThreads = 4;
    constexpr int kLate = 10;
    std::atomic<int> handled{0};
    std::vector<std::unique_ptr<MessageReceiver>> receivers;
    // Filled before the workers start and only read afterwards, so they share it without a lock.
    // The receivers themselves are touched by the UI thread alone.
    std::vector<ReceiverHandle> handles;
    for (int r = 0; r < kReceivers; ++r)
    {
        receivers.push_back(std::make_unique<MessageReceiver>(
            [&](unsigned int, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload>) { ++handled; }));
        handles.push_back(receivers.back()->Handle());
    }

    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i)
            {
                // Each worker cycles through all eight handles from its own offset (t = 1, i = 7
                // gives 0) and keeps using those of destroyed receivers, which is what makes
                // `refused` grow.
                const ReceiverHandle to = handles[(i + t) % kReceivers];
                if (MessageService::Post(to, WM_LOADING_IMAGES, t, i, std::make_unique<CountedPayload>(i)))
                    ++accepted;
                else
                    ++refused;
            }
        });

    for (int r = 0; r < kReceivers; ++r)
    {
        // The threshold rises from 200 to 1600 over the rounds, so posts go on between two
        // destructions. Receiver r is still alive during this wait, so `accepted` can always grow.
        ASSERT_TRUE(ProcessEventsUntil([&] { return accepted.load() > (r + 1) * 200; }));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Make sure this receiver dies with messages of its own still queued.
        std::thread late([&] {
            for (int i = 0; i < kLate; ++i)
                if (MessageService::Post(handles[r], WM_LOADED_IMAGES, 0, i, std::make_unique<CountedPayload>(i)))
                    ++accepted;
        });
        late.join();
        // No event is processed between join() and this reset, so the ten late messages are still
        // queued when their receiver dies.
        receivers[r].reset();
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return refused.load() > 100; })); // all receivers gone now
    stop = true;
    for (auto& thread : threads)
        thread.join();
    QCoreApplication::processEvents();

    EXPECT_GT(handled.load(), 0);
    // With 8 receivers and 10 late posts each, at least 80 accepted messages must have gone
    // unhandled.
    EXPECT_LE(handled.load() + kReceivers * kLate, accepted.load()); // the late ones were never handled
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

TEST_F(MessageServiceTest, SendCallsTheHandlerBeforeReturningOnTheUiThreadOnly)
{
    std::vector<Received> received;
    std::unique_ptr<MessagePayload> kept;
    MessageReceiver receiver([&](unsigned int id, std::uintptr_t w, std::intptr_t l, std::unique_ptr<MessagePayload> p) {
        received.push_back({id, w, l, QThread::currentThread()});
        kept = std::move(p);
    });

    // No event is processed before the checks, so the record can only come from a handler called
    // inside Send.
    ASSERT_TRUE(MessageService::Send(receiver.Handle(), WM_SERIES_SELECTED, 3, 4, std::make_unique<CountedPayload>(9)));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_SERIES_SELECTED);
    EXPECT_EQ(received[0].wParam, 3u);
    EXPECT_EQ(received[0].lParam, 4);
    ASSERT_NE(kept, nullptr);
    // The cast only looks at the payload; unlike TakePayload it leaves ownership with `kept`.
    EXPECT_EQ(static_cast<CountedPayload*>(kept.get())->value, 9);
    kept.reset();

    // Starts true, so that the false expected below must come from Send.
    bool sent = true;
    std::thread worker([&] {
        sent = MessageService::Send(receiver.Handle(), WM_SERIES_SELECTED, 0, 0, std::make_unique<CountedPayload>());
    });
    worker.join();
    EXPECT_FALSE(sent);
    // Shows that the refused message was not queued for later delivery either.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(MessageServiceTest, HandlerMayDestroyItsReceiverThroughSend)
{
    // The handler of a sent message ends its own receiver; the rest of the handler still runs
    // and later posts to the handle fail.
    std::unique_ptr<MessageReceiver> receiver;
    bool finished = false;
    // The shared pointer belongs to the closure itself, so reading 7 after the reset is valid only
    // if the handler being run outlives its receiver until the call ends.
    receiver = std::make_unique<MessageReceiver>(
        [&, value = std::make_shared<int>(7)](unsigned int, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload>) {
            receiver.reset();
            finished = (*value == 7);
        });
    const ReceiverHandle handle = receiver->Handle();
    EXPECT_TRUE(MessageService::Send(handle, WM_SCROLLBAR_CHANGED));
    EXPECT_TRUE(finished);
    EXPECT_EQ(receiver, nullptr);
    EXPECT_FALSE(MessageService::Post(handle, WM_SCROLLBAR_CHANGED));
}

} // namespace
