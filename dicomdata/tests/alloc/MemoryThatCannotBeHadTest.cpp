// Memory the budget lets through but the system does not give (another program took it, or the
// address space is spent): the allocator fails as the test says. This executable replaces the
// global new and delete for it, apart from the library's other tests, which keep the sanitizer's
// checks of how memory is given back.

#include "dcmtk/config/osconfig.h"

#include "dicomdata/PixelBudget.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/dicom_loading_command.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/testsupport/FailingAllocations.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

// Voxels that cannot be allocated end the build as voxels that do not fit do, never the caller.
TEST(VolumeBuild, VoxelsThatCannotBeAllocatedAreNotBuiltAndSayWhy)
{
    const auto series = KastorinTest::MakeSeries(KastorinTest::MakeSlices(KastorinTest::ImageRecipe(), 300, 1.0));
    const std::uint64_t before = QevDatapackage::PixelBudget::Instance().HeldBytes();
    std::string why;
    {
        const KastorinTest::FailingAllocations full(300 * 16 * 2);
        EXPECT_EQ(series->BuildVolumes(nullptr, &why), QevDatapackage::VolumeCheckTooLarge);
        EXPECT_GE(full.GetFailures(), 1u);
    }
    EXPECT_EQ(why, "The volume of 9600 bytes could not be allocated");
    EXPECT_EQ(series->GetVolumeCount(), 0);
    EXPECT_EQ(QevDatapackage::PixelBudget::Instance().HeldBytes(), before);
    EXPECT_EQ(series->BuildVolumes(), QevDatapackage::VolumeCheckSuccess);
}

namespace
{

struct Command : QevDatapackage::LoaderCommandBase
{
    using LoaderCommandBase::RunToItsEnd;
    bool Execute() override { return false; }
};

} // namespace

// A command whose work fails while no memory at all can be had still makes its final report (the
// application would wait for it for good), and nothing leaves it; only its log line may be lost.
TEST(LoadingCommandMemory, AFailureWhileNoMemoryCanBeHadStillMakesTheFinalReport)
{
    const std::runtime_error unexpected("the disc went away"); // its text made before
    for (const bool memory : {true, false})
    {
        bool ended = false;
        const std::function<bool()> work = [&]() -> bool {
            if (memory)
                throw std::bad_alloc();
            throw unexpected;
        };
        const std::function<void()> end = [&] { ended = true; };
        bool result = true;
        bool escaped = false;
        {
            const KastorinTest::FailingAllocations none(1);
            try
            {
                result = Command::RunToItsEnd("TestCommand", work, end);
            }
            catch (...)
            {
                escaped = true;
            }
        }
        EXPECT_FALSE(escaped) << memory;
        EXPECT_FALSE(result) << memory;
        EXPECT_TRUE(ended) << memory;
    }
}
