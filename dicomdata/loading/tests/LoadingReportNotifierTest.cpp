/*
 * Checks that a LoadingReportNotifier turns each loading report into a record, hands it to its
 * receiver and passes the receiver's answer back to the caller. The fixture prepares one loaded
 * image, two headers and two file names, and sends them through the notifier's operations. A
 * receiver that stores the records lets the tests see what arrived, or that nothing did. The cases
 * cover a missing or refusing receiver, reports with too little to say, and records that must
 * outlive the caller's lists.
 */
#include <gtest/gtest.h>

#include "LoaderTestSupport.h"
#include "dicomdata/loading/ILoadingReportReceiver.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/LoadingReportNotifier.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"

using namespace QevDatapackage;
using PreInfoList = std::vector<std::shared_ptr<QevDicomPreINFO>>;
using ImageList = std::vector<std::shared_ptr<QevDicomImage>>;

namespace
{

// Keeps what it is given, as the main window's message queue would; `accept` false plays a
// receiver whose window has gone.
class KeepingReceiver : public ILoadingReportReceiver
{
public:
    bool accept = true;
    std::vector<std::unique_ptr<ScanningFolderPayload>> scanning;
    // A plain counter, since this report carries no payload to keep.
    int scanned = 0;
    std::vector<std::unique_ptr<PreLoadingPayload>> preLoading;
    std::vector<std::unique_ptr<PreLoadedPayload>> preLoaded;
    std::vector<std::unique_ptr<LoadingPayload>> loading;
    std::vector<std::unique_ptr<LoadedPayload>> loaded;

    bool PostScanningFolder(std::unique_ptr<ScanningFolderPayload> p) override { return Keep(scanning, std::move(p)); }
    bool PostScannedFolder() override
    {
        // A refused report is not counted, so Total() stays 0 for a receiver that has gone.
        scanned += accept ? 1 : 0;
        return accept;
    }
    bool PostPreLoadingFiles(std::unique_ptr<PreLoadingPayload> p) override { return Keep(preLoading, std::move(p)); }
    bool PostPreLoadedFiles(std::unique_ptr<PreLoadedPayload> p) override { return Keep(preLoaded, std::move(p)); }
    bool PostLoadingImages(std::unique_ptr<LoadingPayload> p) override { return Keep(loading, std::move(p)); }
    bool PostLoadedImages(std::unique_ptr<LoadedPayload> p) override { return Keep(loaded, std::move(p)); }

    std::size_t Total() const
    {
        return scanning.size() + scanned + preLoading.size() + preLoaded.size() + loading.size() + loaded.size();
    }

private:
    // Takes ownership in either case: an accepted record moves into the list, a refused one dies
    // with the parameter on return.
    template <class T>
    bool Keep(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> payload)
    {
        if (!accept)
            return false; // the record is freed here
        list.push_back(std::move(payload));
        return true;
    }
};

class LoadingReportNotifierTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests can use `image` and
    // `headers` without checking them again.
    void SetUp() override
    {
        LoaderTest::WriteImage(root / "a.dcm", "1.2.3.1");
        std::shared_ptr<QevDicomPreINFO> header;
        DicomFileGroups groups;
        ASSERT_TRUE(PreLoadFile(root / "a.dcm", header, groups));
        // The second header is built from a path alone and b.dcm is never written; the tests need
        // a list of two distinct pointers, not two readable files.
        headers = {header, std::make_shared<QevDicomPreINFO>(root / "b.dcm")};
        // The image is loaded through a header of its own, separate from the one in `headers`.
        auto pathHeader = std::make_shared<QevDicomPreINFO>(root / "a.dcm");
        ASSERT_TRUE(LoadFile(pathHeader, image, groups));
        ASSERT_TRUE(image);
    }

    // Every operation once, with contents.
    std::vector<bool> NotifyAll(ILoadingNotifier& notifier)
    {
        // This value travels inside the records and is compared there; that it equals the number
        // of operations below is a coincidence.
        const std::uint64_t count = 7;
        // A braced list is evaluated left to right, so the results keep this order and the files
        // report reaches `preLoading` before the infos report, which the tests rely on when they
        // index it.
        return {notifier.NotifyScanningFolder(image, files),           notifier.NotifyScannedFolder(),
                notifier.NotifyPreLoadingFiles(image, headers, count), notifier.NotifyPreLoadingInfos(headers, count),
                notifier.NotifyPreLoadedFiles("1.2.3.1", files),       notifier.NotifyLoadingImages({image}, count),
                notifier.NotifyLoadedImages("1.2.3.1", headers, files)};
    }

    LoaderTest::ScratchFolder root;
    std::shared_ptr<QevDicomImage> image;
    PreInfoList headers;
    std::vector<std::string> files = {"/x/1", "/x/2"};
};

} // namespace

TEST_F(LoadingReportNotifierTest, WithoutReceiverEveryReportReturnsFalse)
{
    LoadingReportNotifier notifier(nullptr);
    // Vector equality also compares sizes, so this 7 must change along with the number of calls in
    // NotifyAll.
    EXPECT_EQ(NotifyAll(notifier), std::vector<bool>(7, false));

    auto gone = std::make_shared<KeepingReceiver>();
    gone->accept = false;
    LoadingReportNotifier toGone(gone);
    EXPECT_EQ(NotifyAll(toGone), std::vector<bool>(7, false));
    EXPECT_EQ(gone->Total(), 0u);
}

TEST_F(LoadingReportNotifierTest, EmptyReportsAreNotPosted)
{
    auto receiver = std::make_shared<KeepingReceiver>();
    LoadingReportNotifier notifier(receiver);
    const std::uint64_t count = 3;
    // The receiver accepts everything, so a false here comes from the notifier itself. Two file
    // names do not make up for a missing image.
    EXPECT_FALSE(notifier.NotifyScanningFolder(nullptr, files));
    EXPECT_FALSE(notifier.NotifyPreLoadingFiles(nullptr, {}, count));
    EXPECT_FALSE(notifier.NotifyPreLoadingInfos({}, count));
    EXPECT_FALSE(notifier.NotifyLoadingImages({}, count));
    EXPECT_EQ(receiver->Total(), 0u);

    // Final reports with empty lists and a scanning report without remaining files do go out.
    EXPECT_TRUE(notifier.NotifyScanningFolder(image, {}));
    // The same empty header list was refused above with a null image; having an image is enough to
    // send it.
    EXPECT_TRUE(notifier.NotifyPreLoadingFiles(image, {}, count));
    EXPECT_TRUE(notifier.NotifyPreLoadedFiles("1.2.3.1", {}));
    EXPECT_TRUE(notifier.NotifyLoadedImages("1.2.3.1", {}, {}));
    // One record each in `scanning`, `preLoading`, `preLoaded` and `loaded` gives 4.
    EXPECT_EQ(receiver->Total(), 4u);
}

// The caller reuses its lists right after each call: the records hold copies of everything.
TEST_F(LoadingReportNotifierTest, RecordsHoldCopiesOfTheArguments)
{
    auto receiver = std::make_shared<KeepingReceiver>();
    LoadingReportNotifier notifier(receiver);
    EXPECT_EQ(NotifyAll(notifier), std::vector<bool>(7, true));
    // Copies the pointers, not the headers, so the later comparisons check that the records share
    // the same header objects in the same order.
    const PreInfoList sent = headers;
    const std::vector<std::string> sentFiles = files;
    // A record that merely referred to these lists would now look empty. Each test gets a new
    // fixture, so clearing them affects no other test.
    headers.clear();
    files.clear();

    // The size checks are ASSERTs because indexing an empty list afterwards would be undefined.
    ASSERT_EQ(receiver->scanning.size(), 1u);
    EXPECT_EQ(receiver->scanning[0]->image, image);
    EXPECT_EQ(receiver->scanning[0]->files, sentFiles);
    EXPECT_EQ(receiver->scanned, 1);
    ASSERT_EQ(receiver->preLoading.size(), 2u);
    EXPECT_EQ(receiver->preLoading[0]->image, image);
    EXPECT_EQ(receiver->preLoading[0]->preInfos, sent);
    EXPECT_EQ(receiver->preLoading[0]->count, 7u);
    EXPECT_EQ(receiver->preLoading[1]->image, nullptr); // the infos report has no image
    EXPECT_EQ(receiver->preLoading[1]->preInfos, sent);
    ASSERT_EQ(receiver->preLoaded.size(), 1u);
    EXPECT_EQ(receiver->preLoaded[0]->seriesUID, "1.2.3.1");
    EXPECT_EQ(receiver->preLoaded[0]->files, sentFiles);
    ASSERT_EQ(receiver->loading.size(), 1u);
    EXPECT_EQ(receiver->loading[0]->images, ImageList{image});
    EXPECT_EQ(receiver->loading[0]->count, 7u);
    ASSERT_EQ(receiver->loaded.size(), 1u);
    EXPECT_EQ(receiver->loaded[0]->seriesUID, "1.2.3.1");
    EXPECT_EQ(receiver->loaded[0]->preInfos, sent);
    EXPECT_EQ(receiver->loaded[0]->files, sentFiles);

    // A scan's report says how far it has come; one of no scan says nothing of it.
    EXPECT_TRUE(notifier.NotifyScanningFolderAt(image, sentFiles, 3, 8));
    ASSERT_EQ(receiver->scanning.size(), 2u);
    EXPECT_EQ(receiver->scanning[1]->files, sentFiles);
    EXPECT_EQ(receiver->scanning[1]->searched, 3u);
    EXPECT_EQ(receiver->scanning[1]->lists, 8u);
    // The first record came from NotifyScanningFolder, which takes no progress figures, so its
    // `lists` stays 0.
    EXPECT_EQ(receiver->scanning[0]->lists, 0u);
}
