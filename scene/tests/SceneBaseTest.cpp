/*
 * Tests a scene base class that renders on one render thread shared by the scenes, and the
 * FrameBuffer that holds its pixels. A test makes a TestScene owned by a shared_ptr, attaches
 * observers and asks for frames; the render thread then runs Render_i, publishes the back buffer
 * and calls the observers, while a shared Record keeps what happened. A test first passes a
 * barrier, either Render(true) or WaitForRenderThread, and then checks results the render thread
 * wrote. Where timing matters, a Gate holds that thread inside a command or an observer, so
 * requests can pile up in a known state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/ActiveObjectFIFO.h"
#include "foundation/testsupport/ThreadNameCommand.h"
#include "scene/SceneBase.h"

using namespace VornDicomScene;

namespace
{

// A command that holds the render thread until the test opens it.
class Gate
{
public:
    // The gate is never closed again, so a WaitOpen that comes later returns at once.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Runs on the thread to be held. It reports its arrival before it sleeps; both flags share one
    // condition variable, so every waiter rechecks its own flag after a wake-up.
    void WaitOpen()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_entered = false;
};

class GateCommand : public VornDicomCommon::CommandBase
{
public:
    explicit GateCommand(std::shared_ptr<Gate> gate)
        : m_gate(std::move(gate))
    {
    }
    bool Execute() override
    {
        m_gate->WaitOpen();
        return true;
    }

private:
    std::shared_ptr<Gate> m_gate;
};

// Closes the render thread until the returned gate opens.
std::shared_ptr<Gate> BlockRenderThread()
{
    // The command shares ownership of the gate, so the gate outlives a test that drops its pointer
    // while the render thread is still waking up inside WaitOpen.
    auto gate = std::make_shared<Gate>();
    SceneBase::GetRenderThread()->Post(std::make_shared<GateCommand>(gate));
    // Without this wait the thread might not have reached the gate yet, and requests made next
    // could be rendered one by one. The caller must open the gate before it waits for the render
    // thread, or that wait never ends.
    gate->WaitEntered();
    return gate;
}

// Kept apart from the scene by shared ownership, so a test can still read it after the scene is
// destroyed. The two thread ids are plain fields and must be read only after a barrier.
struct Record
{
    std::atomic<int> renders{0};
    std::atomic<int> fits{0};
    std::thread::id renderThread;
    std::thread::id destroyedOn;
    std::atomic<bool> destroyed{false};
};

class TestScene : public SceneBase
{
public:
    explicit TestScene(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    {
    }
    ~TestScene() override
    {
        // The id is stored before the atomic flag, so whoever sees destroyed as true also sees the
        // id.
        m_record->destroyedOn = std::this_thread::get_id();
        m_record->destroyed = true;
    }

    bool SetColorTable(const unsigned char*) override { return true; }
    const unsigned char* GetColorTable() const override { return nullptr; }
    bool SetWindow(const double&, const double&) override { return true; }
    bool GetWindow(double&, double&) const override { return false; }

    // The three switches are atomic because the test thread sets them and Render_i reads them on
    // the render thread.
    std::atomic<bool> failRender{false};
    std::atomic<bool> throwInRender{false};
    std::atomic<bool> drawNothing{false};
    // Not atomic: change it only while no frame is pending, for example after Render(true) has
    // returned.
    unsigned char fill = 0x5A;
    const unsigned char* BackBufferData() const { return m_backBuffer.GetData(); }

protected:
    bool Render_i() override
    {
        // Thread and count are recorded before the throw, so a render that throws still counts as
        // one.
        m_record->renderThread = std::this_thread::get_id();
        ++m_record->renders;
        if (throwInRender)
            throw std::runtime_error("render failed");
        // A scene that was never resized has an empty buffer without memory, yet it is rendered
        // too, so the fill must be skipped. The fill also comes before the failure result: a
        // failed render leaves new pixels behind.
        if (!m_backBuffer.IsEmpty() && !drawNothing)
            std::fill(m_backBuffer.GetData(), m_backBuffer.GetData() + m_backBuffer.GetByteCount(), fill);
        return !failRender;
    }
    void FitToView() override { ++m_record->fits; }

private:
    std::shared_ptr<Record> m_record;
};

class CountingObserver : public VornDicomCommon::IObserver
{
public:
    void Update(int eventCode) override
    {
        codes.push_back(eventCode);
        ++count;
    }
    std::vector<int> codes; // render thread only, read after a barrier
    std::atomic<int> count{0};
};

// The default argument is evaluated at each call, so scenes made without a record do not share
// one. The scene has to be owned by a shared_ptr, since a request for a frame from an unowned
// scene throws.
std::shared_ptr<TestScene> MakeScene(std::shared_ptr<Record> record = std::make_shared<Record>())
{
    auto scene = std::make_shared<TestScene>(std::move(record));
    EXPECT_TRUE(scene->Initialize());
    return scene;
}

// Each exit code names the step that went wrong: 1 for a thread that exists too early, 2 for a
// request accepted without a thread, 3 for a missing thread or one replaced by a second scene.
TEST(SceneBaseDeathTest, NoRenderThreadBeforeTheFirstInitialisation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a fresh process, where no scene was initialised yet.
    EXPECT_EXIT(
        {
            if (SceneBase::GetRenderThread())
                std::exit(1);
            auto scene = std::make_shared<TestScene>(std::make_shared<Record>());
            scene->Attach(std::make_shared<CountingObserver>());
            if (scene->Render(false)) // an observer but no render thread
                std::exit(2);
            SceneBase::WaitForRenderThread(); // returns at once
            scene->Initialize();
            const auto first = SceneBase::GetRenderThread();
            MakeScene();
            if (!first || SceneBase::GetRenderThread() != first)
                std::exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SceneBase, RenderWithoutObserverDoesNothing)
{
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    scene->Resize(4, 3);
    EXPECT_TRUE(scene->Render(true));
    SceneBase::WaitForRenderThread();
    EXPECT_EQ(record->renders, 0);
    // Prefilled with 0xFF so that the zeros found later prove that GetFrameBuffer wrote all 48
    // bytes, black, although no frame was ever drawn.
    std::vector<unsigned char> frame(4 * 3 * 4, 0xFF);
    ASSERT_TRUE(scene->GetFrameBuffer(4, 3, frame.data()));
    EXPECT_EQ(frame, std::vector<unsigned char>(frame.size(), 0));
}

TEST(SceneBase, FramePublishesTheBackBufferAndNotifiesInOrder)
{
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    auto first = std::make_shared<CountingObserver>();
    auto second = std::make_shared<CountingObserver>();
    scene->Attach(first);
    scene->Attach(second);
    scene->Resize(5, 2);
    ASSERT_TRUE(scene->Render(true));
    EXPECT_EQ(record->renders, 1);
    // The codes can be read without a lock here because Render(true) returns only after the
    // observers were told.
    EXPECT_EQ(first->codes, std::vector<int>{SceneFrameReady});
    EXPECT_EQ(second->codes, std::vector<int>{SceneFrameReady});
    EXPECT_EQ(record->renderThread, SceneBase::GetRenderThread()->GetThreadId());
    std::vector<unsigned char> frame(5 * 2 * 4, 0);
    ASSERT_TRUE(scene->GetFrameBuffer(5, 2, frame.data()));
    EXPECT_EQ(frame, std::vector<unsigned char>(frame.size(), 0x5A));

    // A failed render still publishes what the back buffer holds and notifies.
    scene->failRender = true;
    // A value other than the first frame's 0x5A, so finding it in the copy shows that the failed
    // render was published and not the earlier frame.
    scene->fill = 0x11;
    ASSERT_TRUE(scene->Render(true));
    EXPECT_EQ(first->count, 2);
    ASSERT_TRUE(scene->GetFrameBuffer(5, 2, frame.data()));
    EXPECT_EQ(frame[0], 0x11);
}

TEST(SceneBase, RequestsMadeWhileTheThreadIsBusyGiveOneFrame)
{
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    auto observer = std::make_shared<CountingObserver>();
    scene->Attach(observer);
    scene->Resize(2, 2);
    auto gate = BlockRenderThread();
    // All four requests succeed, but the first is still pending when the others arrive, so they
    // join it and one frame serves them all.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(scene->Render(false));
    gate->Open();
    SceneBase::WaitForRenderThread();
    EXPECT_EQ(record->renders, 1);
    EXPECT_EQ(observer->count, 1);
}

TEST(SceneBase, ManyRequestsNeverFillTheQueue)
{
    // Far more requests than the queue holds while the thread is blocked: each would wait for
    // room forever if every request posted a command.
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    scene->Attach(std::make_shared<CountingObserver>());
    auto gate = BlockRenderThread();
    for (int k = 0; k < 20000; ++k)
        ASSERT_TRUE(scene->Render(false));
    gate->Open();
    SceneBase::WaitForRenderThread();
    EXPECT_EQ(record->renders, 1);
}

TEST(SceneBase, WaitingRenderReturnsAfterEverythingPostedBefore)
{
    std::atomic<bool> earlierRan{false};
    class SlowCommand : public VornDicomCommon::CommandBase
    {
    public:
        explicit SlowCommand(std::atomic<bool>& ran)
            : m_ran(ran)
        {
        }
        bool Execute() override
        {
            // Long enough that a Render(true) which did not wait for earlier commands would return
            // while the flag is still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_ran = true;
            return true;
        }

    private:
        std::atomic<bool>& m_ran;
    };
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    scene->Attach(std::make_shared<CountingObserver>());
    SceneBase::GetRenderThread()->Post(std::make_shared<SlowCommand>(earlierRan));
    ASSERT_TRUE(scene->Render(true));
    EXPECT_TRUE(earlierRan);
    EXPECT_EQ(record->renders, 1);
}

TEST(SceneBase, DoRenderWithNothingPendingNotifiesNobody)
{
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    auto observer = std::make_shared<CountingObserver>();
    scene->Attach(observer);
    // Called directly on the test thread: with no request pending it reports success without
    // rendering, even though an observer is attached.
    EXPECT_TRUE(scene->DoRender());
    EXPECT_EQ(record->renders, 0);
    EXPECT_EQ(observer->count, 0);
}

TEST(SceneBase, ResizeGetFrameBufferAndReset)
{
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    int w = -1, h = -1;
    scene->GetSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    // A size with a zero or negative side is ignored as a whole: the valid 640 of the second call
    // is not taken over either, and the view is not fitted.
    scene->Resize(0, 480);
    scene->Resize(640, -3);
    scene->GetSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(record->fits, 0);

    scene->Resize(640, 480);
    scene->GetSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(record->fits, 1);
    // One column more than the scene, 1,230,720 bytes against the 1,228,800 that are copied, so
    // the byte at index 1,228,800 shows whether the copy runs past its end.
    std::vector<unsigned char> frame(641 * 480 * 4, 0xEE);
    ASSERT_TRUE(scene->GetFrameBuffer(640, 480, frame.data()));
    EXPECT_EQ(std::count(frame.begin(), frame.begin() + 640 * 480 * 4, 0), 640 * 480 * 4);
    EXPECT_EQ(frame[640 * 480 * 4], 0xEE);

    std::fill(frame.begin(), frame.end(), 0xEE);
    // Another size, a null target and an empty size are each refused, and the target keeps its old
    // bytes.
    EXPECT_FALSE(scene->GetFrameBuffer(641, 480, frame.data()));
    EXPECT_FALSE(scene->GetFrameBuffer(640, 480, nullptr));
    EXPECT_FALSE(scene->GetFrameBuffer(0, 0, frame.data()));
    EXPECT_EQ(frame[0], 0xEE);

    scene->SetZoomFactor(3.0);
    scene->SetLevelOfDetail(5);
    scene->SetInteractive(true);
    // Reset drops the size, zoom and interactive state but keeps the level of detail that was set.
    // Afterwards even a 0 x 0 request is refused, although it equals the scene's size.
    scene->Reset();
    scene->GetSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 1.0);
    EXPECT_EQ(scene->GetLevelOfDetail(), 5);
    EXPECT_FALSE(scene->IsInteractive());
    EXPECT_FALSE(scene->GetFrameBuffer(640, 480, frame.data()));
    EXPECT_FALSE(scene->GetFrameBuffer(0, 0, frame.data()));
    EXPECT_EQ(scene->ComputeLevelOfDetail(), 2);
}

TEST(FrameBuffer, ReshapeKeepsItsMemoryUnlessItMustGrow)
{
    FrameBuffer buffer(640, 480);
    const unsigned char* held = buffer.GetData();
    // Asks the buffer for its pointer at every call, because a Reshape that grows may move the
    // memory.
    const auto allOf = [&buffer](unsigned char value) {
        const unsigned char* data = buffer.GetData();
        return std::all_of(data, data + buffer.GetByteCount(), [value](unsigned char byte) { return byte == value; });
    };
    // Smaller, then back to the size it was made with: the same memory, and not a byte of it
    // written (a resize on the UI thread touches no page).
    std::memset(buffer.GetData(), 0xAB, buffer.GetByteCount());
    // The second step grows from 240,000 to 307,200 pixels but still fits the first allocation, so
    // what counts is the memory held and not the previous size.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{600, 400}, {640, 480}, {1, 1}})
    {
        buffer.Reshape(w, h);
        EXPECT_EQ(buffer.GetData(), held) << w << " x " << h;
        EXPECT_EQ(buffer.GetWidth(), w);
        EXPECT_EQ(buffer.GetHeight(), h);
        EXPECT_EQ(buffer.GetByteCount(), std::size_t(w) * h * FrameBuffer::kBytesPerPixel);
        EXPECT_TRUE(allOf(0xAB)) << w << " x " << h;
    }

    // 307,680 pixels exceed the 307,200 the buffer was made for, so this one needs new memory.
    buffer.Reshape(641, 480);
    ASSERT_EQ(buffer.GetByteCount(), std::size_t(641) * 480 * FrameBuffer::kBytesPerPixel);
    EXPECT_TRUE(allOf(0)) << "fresh memory is zero-filled";

    buffer.Reshape(0, 480);
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.GetData(), nullptr);
}

// A resize runs on the UI thread while a window is dragged: it keeps the buffers' memory and writes
// none of it; the frame shows black until the render thread, which clears the back buffer first,
// draws the next one.
TEST(SceneBase, ResizeToASmallerCellKeepsTheMemoryOfItsBuffersAndWritesNoneOfIt)
{
    auto scene = MakeScene();
    scene->Attach(std::make_shared<CountingObserver>());
    scene->Resize(640, 480);
    const unsigned char* held = scene->BackBufferData();
    scene->Render(true);
    scene->Resize(600, 400);
    // A render was published in between, so this would also fail if publishing swapped the buffers
    // instead of leaving the back buffer in place.
    EXPECT_EQ(scene->BackBufferData(), held);
    EXPECT_EQ(std::count(held, held + 600 * 400 * 4, scene->fill), 600 * 400 * 4) << "the resize wrote pixels";
    std::vector<unsigned char> frame(600 * 400 * 4, 0xEE);
    ASSERT_TRUE(scene->GetFrameBuffer(600, 400, frame.data()));
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 600 * 400 * 4); // the last frame is not shown cut
    int calls = 0;
    // At the current size the reader is called once, with null while there is no frame to show;
    // the lambda counts only such calls. At a size that does not match, ReadFrame returns false
    // and never calls it.
    EXPECT_TRUE(scene->ReadFrame(600, 400, [&calls](const unsigned char* shown) { calls += shown == nullptr; }));
    EXPECT_EQ(calls, 1) << "no frame at this size yet";
    EXPECT_FALSE(scene->ReadFrame(640, 480, [&calls](const unsigned char*) { ++calls; }));
    EXPECT_EQ(calls, 1);

    // A frame that draws nothing shows black, not what the buffer held before the resize.
    scene->drawNothing = true;
    // Render_i now leaves the buffer alone, so the black pixels can only come from the clearing
    // done before it; otherwise old 0x5A bytes would show.
    scene->Resize(500, 300);
    scene->Render(true);
    ASSERT_TRUE(scene->GetFrameBuffer(500, 300, frame.data()));
    EXPECT_EQ(std::count(frame.begin(), frame.begin() + 500 * 300 * 4, 0), 500 * 300 * 4);
    scene->drawNothing = false;
    scene->Render(true);
    ASSERT_TRUE(scene->GetFrameBuffer(500, 300, frame.data()));
    EXPECT_EQ(std::count(frame.begin(), frame.begin() + 500 * 300 * 4, scene->fill), 500 * 300 * 4);
}

TEST(SceneBase, ReleasedSceneStillRendersAndDiesOnTheRenderThread)
{
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    auto observer = std::make_shared<CountingObserver>();
    scene->Attach(observer);
    scene->Resize(3, 3);
    auto gate = BlockRenderThread();
    ASSERT_TRUE(scene->Render(false));
    // The pending request keeps the scene alive. Its reference is the last one, so the destructor
    // runs on the render thread once the frame is done.
    scene.reset(); // the cell lets its scene go
    EXPECT_FALSE(record->destroyed);
    gate->Open();
    SceneBase::WaitForRenderThread();
    EXPECT_EQ(record->renders, 1);
    EXPECT_EQ(observer->count, 1);
    ASSERT_TRUE(record->destroyed);
    EXPECT_EQ(record->destroyedOn, SceneBase::GetRenderThread()->GetThreadId());
}

TEST(SceneBase, ThrowingRenderDoesNotEndTheRenderThread)
{
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    auto observer = std::make_shared<CountingObserver>();
    scene->Attach(observer);
    scene->throwInRender = true;
    // The request succeeds and the observer is told although Render_i threw. The second frame then
    // proves that the thread survived.
    ASSERT_TRUE(scene->Render(true));
    scene->throwInRender = false;
    ASSERT_TRUE(scene->Render(true));
    EXPECT_EQ(record->renders, 2);
    EXPECT_EQ(observer->count, 2);
}

TEST(SceneBase, UnownedSceneCannotRequestAFrame)
{
    TestScene scene(std::make_shared<Record>());
    scene.Initialize();
    // Needed to reach the ownership check: without observers Render returns true before it asks
    // for a frame.
    scene.Attach(std::make_shared<CountingObserver>());
    EXPECT_THROW(scene.Render(false), std::bad_weak_ptr);
    // Nothing was left pending by the failed request.
    EXPECT_TRUE(scene.DoRender());
}

// An observer that stays inside Update until the test lets it go.
class BlockingObserver : public VornDicomCommon::IObserver
{
public:
    void Update(int) override
    {
        // Counted before blocking, so the number is right as soon as WaitEntered returns.
        ++calls;
        gate.WaitOpen();
    }
    Gate gate;
    std::atomic<int> calls{0};
};

TEST(SceneBase, DetachAllWaitsForARunningNotification)
{
    auto scene = MakeScene();
    auto observer = std::make_shared<BlockingObserver>();
    scene->Attach(observer);
    ASSERT_TRUE(scene->Render(false));
    observer->gate.WaitEntered();

    std::atomic<bool> detached{false};
    // DetachAll blocks until Update returns, and the test thread is the one that opens the gate,
    // so calling it there would deadlock.
    std::thread ui(
        [&]
        {
            scene->DetachAll();
            detached = true;
        });
    // Gives a DetachAll that does not wait the time to finish and be caught. A correct one cannot
    // fail here, however slow the machine is.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(detached); // the render thread is still inside Update
    observer->gate.Open();
    ui.join();
    EXPECT_TRUE(detached);

    // Detached: later frames reach nobody, and the request without observers posts nothing.
    EXPECT_TRUE(scene->Render(true));
    EXPECT_EQ(observer->calls, 1);
}

TEST(SceneBase, ObserverAskingForAWaitingFrameDoesNotHangTheRenderThread)
{
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    class Again : public VornDicomCommon::IObserver
    {
    public:
        explicit Again(std::weak_ptr<SceneBase> scene)
            : m_scene(std::move(scene))
        {
        }
        void Update(int) override
        {
            // Only the first call asks again, or frames would follow each other without end. The
            // request waits for the render thread from within that thread, which must not block on
            // itself.
            if (++calls == 1)
                m_scene.lock()->Render(true);
        }
        std::atomic<int> calls{0};

    private:
        // Weak, because the scene holds its observers and a shared pointer back would keep both
        // alive forever.
        std::weak_ptr<SceneBase> m_scene;
    };
    auto observer = std::make_shared<Again>(scene);
    scene->Attach(observer);
    ASSERT_TRUE(scene->Render(true));
    SceneBase::WaitForRenderThread(); // the frame the observer asked for
    EXPECT_EQ(record->renders, 2);
    EXPECT_EQ(observer->calls, 2);
}

TEST(SceneBase, ObserversChangeWhileFramesAreNotified)
{
    // For the thread sanitizer: attach and detach on one thread while the render thread renders
    // and notifies the same scene.
    auto record = std::make_shared<Record>();
    auto scene = MakeScene(record);
    scene->Resize(8, 8);
    std::atomic<int> heard{0};
    class Listener : public VornDicomCommon::IObserver
    {
    public:
        explicit Listener(std::atomic<int>& heard)
            : m_heard(heard)
        {
        }
        void Update(int) override { ++m_heard; }

    private:
        std::atomic<int>& m_heard;
    };
    for (int k = 0; k < 300; ++k)
    {
        scene->Attach(std::make_shared<Listener>(heard));
        ASSERT_TRUE(scene->Render(false));
        // Detaches at k = 0, 3, 6 and so on, so up to three listeners gather in between. The last
        // detach is at k = 297, which leaves two listeners for the final request.
        if (k % 3 == 0)
            scene->DetachAll();
    }
    SceneBase::WaitForRenderThread();
    // Only lower bounds are certain, since requests that meet a pending one are merged and the
    // number of frames depends on timing.
    EXPECT_GT(record->renders, 0);
    EXPECT_GT(heard, 0);
}

} // namespace

TEST(SceneBase, TheRenderThreadIsNamedForTheSystem)
{
    auto scene = MakeScene(std::make_shared<Record>());
    auto command = std::make_shared<threading_test::ThreadNameCommand>();
    std::future<std::string> name = command->name.get_future();
    SceneBase::GetRenderThread()->Post(command);
    // The time limit turns a command that never runs into a failed test instead of a hang.
    ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(name.get(), "render");
}
