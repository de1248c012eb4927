/*
 * Checks how a model keeps and notifies its observers: their order, duplicates, ownership, and
 * changes to the list during a notification. The model shares ownership of what is attached until
 * DetachAll or its own destruction, which the tests observe through weak pointers and a use count.
 * A notification goes to the observers attached when it started, so an observer or another thread
 * may change the list meanwhile.
 */
#include "foundation/IModel.h"
#include "foundation/IObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace VornDicomCommon;

namespace {

class RecordingObserver : public IObserver
{
public:
    RecordingObserver(std::vector<std::string>& log, std::string name)
        : log_(log), name_(std::move(name))
    {
    }
    // Writes entries such as "A:7", so one log shows who was called, with which code and in what
    // order.
    void Update(int eventCode) override { log_.push_back(name_ + ":" + std::to_string(eventCode)); }

private:
    // Belongs to the test and must outlive every call of Update. It has no lock, so this observer
    // is for notifications from one thread.
    std::vector<std::string>& log_;
    std::string name_;
};

class CountingObserver : public IObserver
{
public:
    void Update(int) override { ++calls; }
    // Atomic because in the threaded test Update may run on the notifying thread.
    std::atomic<int> calls{0};
};

} // namespace

TEST(ModelTest, NotifiesEveryObserverInAttachOrderDuplicatesIncluded)
{
    std::vector<std::string> log;
    IModel model;
    model.Notify(1); // nobody attached
    auto a = std::make_shared<RecordingObserver>(log, "A");
    auto b = std::make_shared<RecordingObserver>(log, "B");
    model.Attach(a);
    model.Attach(b);
    // Attaching again adds a second entry, so each notification reaches A, B and A once more.
    model.Attach(a);
    model.Notify(7);
    model.Notify(-1);
    EXPECT_EQ(log, (std::vector<std::string>{"A:7", "B:7", "A:7", "A:-1", "B:-1", "A:-1"}));
    EXPECT_EQ(model.GetObservers(), (std::vector<std::shared_ptr<IObserver>>{a, b, a}));
}

TEST(ModelTest, DetachAllAndDestructionReleaseObservers)
{
    std::vector<std::string> log;
    auto kept = std::make_shared<RecordingObserver>(log, "kept");
    std::weak_ptr<IObserver> onlyModel;
    {
        IModel model;
        auto temporary = std::make_shared<RecordingObserver>(log, "temporary");
        onlyModel = temporary;
        // Moved in, which leaves the model with the only strong reference; expiry then proves that
        // it let go.
        model.Attach(std::move(temporary));
        model.Attach(kept);
        model.DetachAll();
        EXPECT_TRUE(onlyModel.expired());
        model.Notify(3);
        EXPECT_TRUE(log.empty());

        // This second round stays attached, so it is the model's destructor that has to release
        // it.
        auto again = std::make_shared<RecordingObserver>(log, "again");
        onlyModel = again;
        model.Attach(std::move(again));
        model.Attach(kept);
    }
    EXPECT_TRUE(onlyModel.expired());
    // Just the test's own reference is left, although the observer was attached twice, once before
    // DetachAll and once after.
    EXPECT_EQ(kept.use_count(), 1);
}

namespace {

// Detaches everything from its model while being notified.
class DetachingObserver : public IObserver
{
public:
    explicit DetachingObserver(IModel& model)
        : model_(model)
    {
    }
    // Drops the model's reference to this very observer while its Update is running, so the
    // notification under way has to keep it alive.
    void Update(int) override { model_.DetachAll(); }

private:
    IModel& model_;
};

} // namespace

TEST(ModelTest, ObserverMayChangeTheListWhileBeingNotified)
{
    IModel model;
    auto counter = std::make_shared<CountingObserver>();
    // Attached first, so the list is already empty when the counter's turn comes.
    model.Attach(std::make_shared<DetachingObserver>(model));
    model.Attach(counter);
    model.Notify(0); // the running notification still reaches everyone attached at its start
    EXPECT_EQ(counter->calls, 1);
    model.Notify(0);
    EXPECT_EQ(counter->calls, 1);
    EXPECT_TRUE(model.GetObservers().empty());
}

TEST(ModelTest, ListChangesOnOneThreadWhileAnotherNotifies)
{
    IModel model;
    std::atomic<bool> stop{false};
    std::atomic<int> notifications{0};
    std::thread notifier([&] {
        while (!stop) {
            model.Notify(0);
            ++notifications;
        }
    });
    std::vector<std::weak_ptr<CountingObserver>> released;
    for (int i = 0; i < 300; ++i) {
        auto observer = std::make_shared<CountingObserver>();
        released.push_back(observer);
        model.Attach(observer);
        model.Attach(std::make_shared<CountingObserver>());
        // Emptying the list every third round keeps it short and lets releases overlap with
        // running notifications.
        if (i % 3 == 0)
            model.DetachAll();
    }
    // The 300 rounds may be over before the notifier gets going; this makes sure that at least 10
    // notifications have run.
    while (notifications < 10)
        std::this_thread::yield();
    stop = true;
    // Must come before the expiry checks: a notification still running could hold references to
    // observers that are already detached.
    notifier.join();
    model.DetachAll();
    for (const auto& observer : released)
        EXPECT_TRUE(observer.expired());
}
