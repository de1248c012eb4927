// The toolkit makes its data dictionary at the first look-up of a tag, on whatever thread that is;
// a reading thread that found no memory failed to make it and made it again at every look-up after,
// for good. The loader (and before it the application's start-up) makes it on the thread that makes
// the loader. This executable is a fresh process for it: nothing here looks up a tag before the
// loader is made, so a worker would be the first.

#include "dcmtk/config/osconfig.h"

#include "dicomdata/loading/ILoadingNotifier.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/loading/dicom_loading_command.h"
#include "dicomdata/records/QevDicomImage.h"
#include "foundation/Thread.h"
#include "foundation/testsupport/FailingAllocations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// The toolkit's dictionary needs one allocation of 16,088 bytes (its hash table) among 39,000
// small ones; reading a native slice of 512 x 512 needs none that large, its pixels staying in
// the file's bytes.
constexpr std::size_t kDictionarySized = 16000;

// Counts the images and the final report of one command.
class EndNotifier : public QevDatapackage::ILoadingNotifier
{
public:
    bool NotifyScanningFolder(const std::shared_ptr<QevDatapackage::QevDicomImage>&,
                              const std::vector<std::string>&) override
    {
        return true;
    }
    bool NotifyScannedFolder() override { return true; }
    bool NotifyPreLoadingFiles(const std::shared_ptr<QevDatapackage::QevDicomImage>&,
                               const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>&,
                               const std::uint64_t&) override
    {
        return true;
    }
    bool NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>&,
                               const std::uint64_t&) override
    {
        return true;
    }
    bool NotifyPreLoadedFiles(const std::string&, const std::vector<std::string>&) override { return true; }
    bool NotifyLoadingImages(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images,
                             const std::uint64_t&) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_nImages += images.size();
        return true;
    }
    bool NotifyLoadedImages(const std::string&, const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>&,
                            const std::vector<std::string>&) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bEnded = true;
        }
        m_ended.notify_all();
        return true;
    }

    /// The images reported once the command has ended; max() when it did not end in time.
    std::size_t ImagesAtTheEnd()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_ended.wait_for(lock, std::chrono::seconds(60), [this] { return m_bEnded; }))
            return std::numeric_limits<std::size_t>::max();
        return m_nImages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::size_t m_nImages = 0;
    bool m_bEnded = false;
};

} // namespace

// The loading thread cannot have the memory the dictionary needs; it reads its file all the same,
// since the dictionary was made before it.
TEST(DataDictionary, IsMadeBeforeAWorkerThatCouldNotMakeItReadsATag)
{
    const std::string file = std::string(KASTORIN_TESTDATA) + "/ct-series/I10";
    VornDicomCommon::Thread::SetStartHook([] {
        if (VornDicomCommon::Thread::CurrentName() == "loading")
            KastorinTest::FailingAllocations::OnThisThread(kDictionarySized);
    });
    const KastorinTest::FailingAllocations counting(std::numeric_limits<std::size_t>::max());
    const std::shared_ptr<QevDatapackage::QevDicomLoader> loader = QevDatapackage::QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<EndNotifier>();
    // One file: it is read on the loading thread itself.
    loader->PostLoadingCommand(std::make_shared<QevDatapackage::LoadingDicomCommand>(
        "", std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>(), std::vector<std::string>{file}, notifier));
    const std::size_t images = notifier->ImagesAtTheEnd();
    // Only now: the loading thread runs the hook when it starts, which may be late.
    VornDicomCommon::Thread::SetStartHook(nullptr);
    loader->Stop();
    EXPECT_EQ(images, 1u);
    EXPECT_EQ(counting.GetFailures(), 0u);
}
