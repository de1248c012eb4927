// Memory the budget lets through but the system does not give (another program took it, or the
// address space is spent): the allocator fails as the test says. This executable replaces the
// global new and delete for it, apart from the library's other tests, which keep the sanitizer's
// checks of how memory is given back.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/testsupport/ImageRecipe.h"
#include "foundation/Camera.h"
#include "foundation/testsupport/FailingAllocations.h"
#include "scene/RenderVRScene.h"
#include "scene/SceneBase.h"
#include "scene/tests/SceneTestSupport.h"

using KastorinTest::ImageRecipe;
using SceneTest::MakeVolume;
using VornDicomArithmetic::Camera;
using VornDicomArithmetic::Vector3D;
using namespace VornDicomScene;

namespace
{

class VR : public RenderVRScene
{
public:
    VR() { Initialize(); }
};

// A scene whose frame meets memory it cannot have, and leaves none to be had (of `least` bytes
// and more) until its observer hears of the frame.
class ShortOfMemory : public SceneBase, public VornDicomCommon::IObserver
{
public:
    explicit ShortOfMemory(std::size_t least) : m_least(least) {}

    bool SetColorTable(const unsigned char*) override { return true; }
    const unsigned char* GetColorTable() const override { return nullptr; }
    bool SetWindow(const double&, const double&) override { return true; }
    bool GetWindow(double&, double&) const override { return false; }

    void Ask() { m_renderPending = true; }
    void Update(int) override
    {
        full.reset();
        ++frames;
    }

    std::optional<KastorinTest::FailingAllocations> full;
    int frames = 0;

protected:
    bool Render_i() override
    {
        full.emplace(m_least);
        throw std::bad_alloc();
    }

private:
    std::size_t m_least;
};

} // namespace

// A frame whose memory cannot be had, on the render thread or its workers, is given up: the cell
// is told and shows why in place of the picture, one line says so, the frame shown before is
// kept, and the thread draws the next frame once there is memory again.
TEST(VRSceneMemory, AFrameWhoseMemoryCannotBeHadIsGivenUpAndSaysWhy)
{
    for (const bool alongAnAxis : {true, false}) // the sweep of the slices, the walk of each ray
    {
        ImageRecipe recipe;
        recipe.rows = recipe.columns = 64;
        const auto volume = MakeVolume(recipe, 64, 1.0, [](int x, int y, int z) { return (x * 7 + y * 3 + z) % 100; });
        ASSERT_NE(volume, nullptr);
        const auto scene = std::make_shared<VR>();
        scene->SetVolume(volume, 1.0);
        ASSERT_TRUE(scene->SetVolumeWindow(volume, 256, 128));
        scene->Resize(80, 60);
        if (!alongAnAxis)
        {
            Camera turned = scene->GetCamera();
            turned.RotateAboutAxis(0.4, Vector3D(1, 1, 0));
            scene->SetCamera(&turned);
        }
        const auto frames = std::make_shared<SceneTest::FrameCounter>();
        scene->Attach(frames);
        ASSERT_TRUE(scene->Render(true));
        std::vector<unsigned char> shown(80 * 60 * 4);
        ASSERT_TRUE(scene->GetFrameBuffer(80, 60, shown.data()));
        ASSERT_EQ(scene->GetRenderProblem(), "");

        KastorinTest::LogCapture log;
        {
            // Each worker's scratch of a band or a tile of rays is larger than this.
            const KastorinTest::FailingAllocations full(4096);
            ASSERT_TRUE(scene->Render(true));
            ASSERT_TRUE(scene->Render(true));
            EXPECT_GE(full.GetFailures(), 2u) << alongAnAxis;
        }
        EXPECT_EQ(frames->frames, 3) << alongAnAxis;
        EXPECT_EQ(scene->GetRenderProblem(), "The picture could not be drawn: the memory it needs could not be had");
        std::vector<unsigned char> kept(shown.size());
        ASSERT_TRUE(scene->GetFrameBuffer(80, 60, kept.data()));
        EXPECT_EQ(kept, shown);
        EXPECT_EQ(log.Matching("DoRender: " + scene->GetRenderProblem()).size(), 1u)
            << ::testing::PrintToString(log.Messages());

        ASSERT_TRUE(scene->Render(true));
        EXPECT_EQ(frames->frames, 4);
        EXPECT_EQ(scene->GetRenderProblem(), "");
        scene->DetachAll();
    }
}

// A frame given up while memory stays short still reaches its observers with its reason: nothing
// between the failure and the notice needs memory; only the log line may be lost. (The observers
// are called from a copy of their list, which this test leaves room for.)
TEST(SceneMemory, AFrameGivenUpWhileMemoryStaysShortIsStillNotifiedWithItsReason)
{
    const auto scene = std::make_shared<ShortOfMemory>(64);
    scene->Attach(scene);
    scene->Ask();
    bool escaped = false;
    bool drawn = true;
    try
    {
        drawn = scene->DoRender();
    }
    catch (...)
    {
        escaped = true;
    }
    scene->full.reset();
    EXPECT_FALSE(escaped);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(scene->frames, 1);
    EXPECT_EQ(scene->GetRenderProblem(), "The picture could not be drawn: the memory it needs could not be had");
    scene->DetachAll();
}
