#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "LoaderTestSupport.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/loading/FirstImageFinder.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/loading/dicom_loading_command.h"
#include "dicomdata/memory/PixelThreads.h"
#include "foundation/ActiveObjectException.h"

using namespace LoaderTest;
using QevDatapackage::QevDicomLoader;
using QevDatapackage::ScanningFilesCommand;
namespace fs = std::filesystem;

namespace
{

Call Scanning(const std::string& image, std::vector<std::string> rest)
{
    Call call;
    call.op = "scanning";
    call.image = image;
    call.names = std::move(rest);
    return call;
}

Call Scanned()
{
    Call call;
    call.op = "scanned";
    return call;
}

// The messages without the lines about single files, which come from the threads that read the
// files, beside the walk's own lines; each of those must be there once, in the order given.
std::vector<std::string> WithoutFileLines(std::vector<std::string> messages, const std::vector<std::string>& fileLines)
{
    std::size_t from = 0;
    for (const std::string& line : fileLines)
    {
        const auto found = std::find(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end(), line);
        EXPECT_NE(found, messages.end()) << line;
        if (found == messages.end())
            continue;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line;
        from = static_cast<std::size_t>(found - messages.begin());
        messages.erase(found);
    }
    return messages;
}

class ScanningFilesCommandTest : public ::testing::Test
{
protected:
    void TearDown() override { loader->Stop(); }

    // Runs a scan on the test thread.
    std::vector<Call> Scan(const std::vector<std::string>& paths)
    {
        auto notifier = std::make_shared<RecordingNotifier>();
        ScanningFilesCommand command(paths, notifier);
        command.SetLoader(loader);
        EXPECT_TRUE(command.Execute());
        return notifier->Calls();
    }

    std::shared_ptr<QevDicomLoader> loader = QevDicomLoader::CreateInstance();
    ScratchFolder root;
};

} // namespace

// Sub-folders are reported before their folder, plain files after all folders; files that give
// nothing (non-DICOM, presentation state) are passed over; a DICOMDIR among the plain files gives
// a report for its group and the list goes on after it; a missing path finds nothing.
TEST_F(ScanningFilesCommandTest, ReportsNestedFoldersThenPlainFilesInOrder)
{
    WriteJunk(root / "A/a1.txt");
    WriteImage(root / "A/a2.dcm", "1.2.3.1");
    WriteImage(root / "A/a3.dcm", "1.2.3.1");
    WritePresentationState(root / "A/B/b0.dcm", "1.2.3.2");
    WriteImage(root / "A/B/b1.dcm", "1.2.3.2");
    WriteImage(root / "A/B/b2.dcm", "1.2.3.2");
    WriteJunk(root / "p1.txt");
    WriteImage(root / "DD/IMG/IM1", "1.2.3.3");
    WriteImage(root / "DD/IMG/IM2", "1.2.3.3");
    WriteDicomDir(root / "DD/DICOMDIR", {"IMG\\IM1", "IMG\\IM2"});
    WriteImage(root / "p3.dcm", "1.2.3.4");
    WriteImage(root / "p4.dcm", "1.2.3.4");

    const auto calls =
        Scan({root / "A", root / "missing", root / "p1.txt", root / "DD/DICOMDIR", root / "p3.dcm", root / "p4.dcm"});

    const std::vector<Call> expected = {Scanning("b1.dcm", {"b2.dcm"}), Scanning("a2.dcm", {"a3.dcm"}),
                                        Scanning("IM1", {"IM2"}), Scanning("p3.dcm", {"p4.dcm"}), Scanned()};
    EXPECT_EQ(calls, expected);
}

TEST_F(ScanningFilesCommandTest, LogsEachFolderAfterItsSubFolders)
{
    WriteJunk(root / "A/a1");
    WriteImage(root / "A/a2", "1.2.3.1");
    WriteImage(root / "A/a3", "1.2.3.1");
    WriteImage(root / "A/B/b1", "1.2.3.2");
    WriteImage(root / "A/B/b2", "1.2.3.2");
    KastorinTest::LogCapture log;
    const std::vector<Call> expected = {Scanning("b1", {"b2"}), Scanning("a2", {"a3"}), Scanned()};
    EXPECT_EQ(Scan({root / "A"}), expected);
    const std::vector<std::string> lines = {"ScanningFilesCommand: FolderOrFiles size:1",
                                            "ScanningFilesCommand::ExecuteFolder_i Start " + root / "A",
                                            "ScanningFilesCommand::ExecuteFolder_i Start " + root / "A/B",
                                            root / "A/B/b1",
                                            "ScanningFilesCommand::ExecuteFolder_i: Files size\xEF\xBC\x9A"
                                            "2",
                                            "ScanningFilesCommand::ExecuteFolder_i End",
                                            root / "A/a1",
                                            "ScanningFilesCommand::ExecuteFolder_i: Files size\xEF\xBC\x9A"
                                            "3",
                                            "ScanningFilesCommand::ExecuteFolder_i End"};
    EXPECT_EQ(WithoutFileLines(log.Messages(), {root / "A/a1" + ": not a DICOM file (16 bytes)"}), lines);
}

TEST_F(ScanningFilesCommandTest, FolderThatCannotBeListedSaysWhyBetweenItsStartAndEnd)
{
    KastorinTest::LogCapture log;
    const std::vector<Call> expected = {Scanned()};
    EXPECT_EQ(Scan({root / "missing"}), expected);
    const std::vector<std::string> lines = {"ScanningFilesCommand: FolderOrFiles size:1",
                                            "ScanningFilesCommand::ExecuteFolder_i Start " + root / "missing",
                                            root / "missing" + ": cannot be listed (No such file or directory)",
                                            "ScanningFilesCommand::ExecuteFolder_i End"};
    EXPECT_EQ(log.Messages(), lines);
}

// A scan of a folder and a DICOMDIR full of files it cannot read writes one line per cause when
// first met, as that file alone would, and one line per cause at its end with the count and the
// first three names: not a line per file.
TEST_F(ScanningFilesCommandTest, AScanWritesOneLinePerCauseNotOnePerFile)
{
    constexpr int kEach = 600;
    std::vector<std::string> dicomDirIds;
    std::filesystem::create_directories(root / "F");
    std::filesystem::create_directories(root / "DD/IMG");
    for (int i = 0; i < kEach; ++i)
    {
        std::ofstream(root / ("F/e" + std::to_string(1000 + i))).close();
        WriteJunk(root / ("F/j" + std::to_string(1000 + i)));
        std::ofstream(root / ("DD/IMG/E" + std::to_string(1000 + i))).close();
        dicomDirIds.push_back("IMG\\E" + std::to_string(1000 + i));
    }
    WriteImage(root / "F/z.dcm", "1.2.3.300");
    WriteDicomDir(root / "DD/DICOMDIR", dicomDirIds);

    KastorinTest::LogCapture log;
    Scan({root / "F", root / "DD/DICOMDIR"});

    const std::string folder = root / "F";
    const std::vector<std::string> expected = {"ScanningFilesCommand: FolderOrFiles size:2",
                                               "ScanningFilesCommand::ExecuteFolder_i Start " + folder,
                                               folder + "/e1000",
                                               "ScanningFilesCommand::ExecuteFolder_i: Files size\xEF\xBC\x9A" +
                                                   std::to_string(2 * kEach + 1),
                                               "ScanningFilesCommand::ExecuteFolder_i End",
                                               std::to_string(2 * kEach) + " files: empty file; files: " + folder +
                                                   "/e1000, " + folder + "/e1001, " + folder + "/e1002, ...",
                                               std::to_string(kEach) + " files: not a DICOM file; files: " + folder +
                                                   "/j1000, " + folder + "/j1001, " + folder + "/j1002, ..."};
    EXPECT_EQ(WithoutFileLines(log.Messages(),
                               {folder + "/e1000: empty file", folder + "/j1000: not a DICOM file (16 bytes)"}),
              expected);
}

// A tree of many folders: the first folders log their own lines, one line counts the others.
TEST_F(ScanningFilesCommandTest, AScanOfManyFoldersLogsTheFirstFoldersAndCountsTheRest)
{
    constexpr int kFolders = 60;
    for (int i = 0; i < kFolders; ++i)
        WriteImage(root / ("T/s" + std::to_string(1000 + i) + "/IM1"), "1.2.3." + std::to_string(400 + i));

    KastorinTest::LogCapture log;
    EXPECT_EQ(Scan({root / "T"}).size(), static_cast<std::size_t>(kFolders + 1)) << "every folder is reported";
    EXPECT_EQ(log.Matching("ExecuteFolder_i Start ").size(), 20u);
    EXPECT_EQ(log.Matching("ExecuteFolder_i End").size(), 20u);
    // The root and its first 19 folders; the other 41 counted.
    EXPECT_EQ(log.Matching("ScanningFilesCommand: 41 more folders (41 files) scanned, their lines left out").size(),
              1u);
    EXPECT_LE(log.Messages().size(), 20u * 4 + 2);
}

// The scan thread only walks: the first image of each folder is read, and reported, on its pixel
// threads, and the reports keep the walk's order over many more folders than are read at once.
TEST_F(ScanningFilesCommandTest, FoldersAreReadOnThePixelThreadsAndReportedInWalkOrder)
{
    if (QevDatapackage::PixelThreadCount() < 2)
        GTEST_SKIP() << "one pixel thread: the scan thread reads alone";
    const int folders = 40 * QevDatapackage::PixelThreadCount();
    std::vector<Call> expected;
    for (int i = 0; i < folders; ++i)
    {
        const std::string folder = "T/F" + std::to_string(10000 + i) + "/";
        const std::string series = "1.2.3." + std::to_string(i + 1);
        WriteImage(root / (folder + "a.dcm"), series);
        WriteImage(root / (folder + "b.dcm"), series);
        expected.push_back(Scanning("a.dcm", {"b.dcm"}));
    }
    expected.push_back(Scanned());

    std::mutex mutex;
    std::set<std::thread::id> reportedOn;
    auto notifier = std::make_shared<RecordingNotifier>();
    notifier->onCall = [&](const Call& call) {
        std::lock_guard<std::mutex> guard(mutex);
        if (call.op == "scanning")
            reportedOn.insert(std::this_thread::get_id());
    };
    ScanningFilesCommand command({root / "T"}, notifier);
    command.SetLoader(loader);
    EXPECT_TRUE(command.Execute());
    EXPECT_EQ(notifier->Calls(), expected);
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(reportedOn.count(std::this_thread::get_id()), 0u) << "the scan's own thread read a first image";
}

// The walk hands every folder over as it finds it, without waiting for the readers, which take
// only so many past the first unreported one: it ends while the first report is still being
// made, and the reports say how far the scan has come, the folders before theirs searched of all
// there are once the walk has handed them all over.
TEST_F(ScanningFilesCommandTest, TheWalkDoesNotWaitForTheReadersAndTheReportsSayHowFarTheScanHasCome)
{
    if (QevDatapackage::PixelThreadCount() < 2)
        GTEST_SKIP() << "one pixel thread: the scan thread reads alone";
    // Many more than the readers take past the first unreported folder.
    const std::uint64_t folders = 40 * std::uint64_t(QevDatapackage::PixelThreadCount());
    std::vector<std::vector<std::string>> lists;
    for (std::uint64_t i = 0; i < folders; ++i)
    {
        lists.push_back({root / ("T/F" + std::to_string(10000 + i) + "/a.dcm")});
        WriteImage(lists.back().front(), "1.2.3." + std::to_string(i + 1));
    }
    std::mutex mutex;
    std::condition_variable walked;
    bool walkEnded = false; // guarded by mutex
    bool endedDuringTheFirstReport = false;
    std::vector<QevDatapackage::ScanProgress> progress;
    QevDatapackage::FirstImageFinder::Run(
        *loader,
        [&](const std::shared_ptr<QevDatapackage::QevDicomImage>&, const std::vector<std::string>&,
            const QevDatapackage::ScanProgress& at) {
            std::unique_lock<std::mutex> lock(mutex);
            progress.push_back(at);
            // The bound only keeps a walk that waits for this report from hanging the test.
            if (progress.size() == 1)
                endedDuringTheFirstReport = walked.wait_for(lock, std::chrono::seconds(10), [&] { return walkEnded; });
        },
        [&](QevDatapackage::FirstImageFinder& finder) {
            for (const std::vector<std::string>& list : lists)
                finder.Add(list);
            const std::lock_guard<std::mutex> lock(mutex);
            walkEnded = true;
            walked.notify_all();
        });
    EXPECT_TRUE(endedDuringTheFirstReport) << "the walk waited for the readers";
    ASSERT_EQ(progress.size(), folders);
    for (std::uint64_t k = 0; k < folders; ++k)
    {
        EXPECT_EQ(progress[k].searched, k);
        EXPECT_TRUE(progress[k].lists == 0 || progress[k].lists == folders) << progress[k].lists;
        EXPECT_FALSE(k > 0 && progress[k - 1].lists > 0 && progress[k].lists == 0) << k << ": the count was lost";
    }
    EXPECT_EQ(progress.back().lists, folders);
}

// While a first image is reported, the other folders are read on: the report is made outside
// the finder's lock. Once the loader is stopped nothing more is reported, not even an image
// already read that waited for the reports before it.
TEST_F(ScanningFilesCommandTest, ReadingGoesOnDuringAReportAndNothingIsReportedAfterAStop)
{
    if (QevDatapackage::PixelThreadCount() < 3)
        GTEST_SKIP() << "fewer than two threads read beside the scan thread";
    WriteImage(root / "R/a/s6", "1.2.3.1");
    // The second folder's DICOMDIR gives the image of its group, then its reader goes on to the
    // junk file, whose line shows that image was found.
    WriteImage(root / "R/b/IM7", "1.2.3.2");
    WriteDicomDir(root / "R/b/DICOMDIR", {"IM7"});
    WriteJunk(root / "R/b/E-junk");
    const std::string junkLine = root / "R/b/E-junk" + ": not a DICOM file (16 bytes)";

    KastorinTest::LogCapture log;
    auto notifier = std::make_shared<RecordingNotifier>();
    notifier->onCall = [&](const Call&) {
        // The bound only keeps a broken build from hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.Matching(junkLine).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loader->Stop();
    };
    ScanningFilesCommand command({root / "R"}, notifier);
    command.SetLoader(loader);
    EXPECT_THROW(command.Execute(), VornDicomCommon::ActObjQuitThreadLoop);
    EXPECT_EQ(log.Matching(junkLine).size(), 1u) << "no folder was read while the first report was made";
    EXPECT_EQ(notifier->Calls(), std::vector<Call>{Scanning("s6", {})});
}

// Entries are taken in name order (hidden ones included), whatever order the file system keeps.
TEST_F(ScanningFilesCommandTest, VisitsEntriesInNameOrder)
{
    WriteImage(root / "F/z/z1.dcm", "1.2.3.1");
    WriteImage(root / "F/m/m1.dcm", "1.2.3.2");
    WriteImage(root / "F/c.dcm", "1.2.3.3");
    WriteImage(root / "F/a.dcm", "1.2.3.3");
    WriteImage(root / "F/.b.dcm", "1.2.3.3");

    const std::vector<Call> expected = {Scanning("m1.dcm", {}), Scanning("z1.dcm", {}),
                                        Scanning(".b.dcm", {"a.dcm", "c.dcm"}), Scanned()};
    EXPECT_EQ(Scan({root / "F"}), expected);
}

TEST_F(ScanningFilesCommandTest, DirectoryLinkLoopsEndAndEveryFolderIsWalkedOnce)
{
    WriteImage(root / "L/x.dcm", "1.2.3.1");
    WriteImage(root / "O/o.dcm", "1.2.3.2");
    fs::create_directories(root.Path() / "L/sub");
    fs::create_directory_symlink(root.Path() / "L", root.Path() / "L/self");
    fs::create_directory_symlink("..", root.Path() / "L/sub/up");
    fs::create_directory_symlink(root.Path() / "O", root.Path() / "L/out");
    fs::create_symlink(root.Path() / "nowhere", root.Path() / "L/dangling");

    const std::vector<Call> expected = {Scanning("o.dcm", {}), Scanning("x.dcm", {}), Scanned()};
    EXPECT_EQ(Scan({root / "L"}), expected);
    // A folder reached a second way (through the link, then by name) is walked once.
    EXPECT_EQ(Scan({root / "L", root / "O", root / "L"}), expected);
}

// A DICOMDIR that lists itself (or another DICOMDIR) is not expanded again inside its own group.
TEST_F(ScanningFilesCommandTest, SelfReferencingDicomDirEnds)
{
    WriteImage(root / "S/IM1", "1.2.3.1");
    WriteDicomDir(root / "S/DICOMDIR", {"DICOMDIR", "IM1"});
    WriteImage(root / "T/SUB/IM2", "1.2.3.2");
    WriteDicomDir(root / "T/DICOMDIR", {"SUB\\DICOMDIR", "SUB\\IM2"});
    WriteDicomDir(root / "T/SUB/DICOMDIR", {"..\\DICOMDIR", "IM2"});
    // Two directories under other names that list each other.
    WriteImage(root / "M/IM3", "1.2.3.3");
    WriteDicomDir(root / "M/DIRA", {"DIRB", "IM3"});
    WriteDicomDir(root / "M/DIRB", {"DIRA", "IM3"});

    const std::vector<Call> expected = {Scanning("IM1", {}), Scanning("IM2", {}), Scanning("IM3", {}), Scanned()};
    EXPECT_EQ(Scan({root / "S/DICOMDIR", root / "T/DICOMDIR", root / "M/DIRA"}), expected);
}

TEST_F(ScanningFilesCommandTest, NothingToDoReportsNothing)
{
    auto notifier = std::make_shared<RecordingNotifier>();
    ScanningFilesCommand noPaths({}, notifier);
    noPaths.SetLoader(loader);
    EXPECT_FALSE(noPaths.Execute());
    ScanningFilesCommand noNotifier({root.Path().string()}, nullptr);
    noNotifier.SetLoader(loader);
    EXPECT_FALSE(noNotifier.Execute());
    EXPECT_TRUE(notifier->Calls().empty());

    // A folder without anything loadable still ends with the one final report.
    WriteJunk(root / "J/j.txt");
    EXPECT_EQ(Scan({root / "J"}), std::vector<Call>{Scanned()});
}

// Stop while the scan is in the middle of a long list: it ends before the next file, sends no
// final report, and Stop returns at once.
TEST_F(ScanningFilesCommandTest, StopEndsTheScanBetweenFiles)
{
    WriteImage(root / "DD/IMG/IM1", "1.2.3.1");
    WriteDicomDir(root / "DD/DICOMDIR", {"IMG\\IM1"});
    std::vector<std::string> paths = {root / "DD/DICOMDIR"};
    for (int i = 0; i < 2000; ++i)
    {
        paths.push_back(root / ("junk/" + std::to_string(i)));
        WriteJunk(paths.back());
    }

    std::mutex mutex;
    std::condition_variable reported;
    bool inReport = false;
    auto notifier = std::make_shared<RecordingNotifier>();
    notifier->onCall = [&](const Call&) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            inReport = true;
        }
        reported.notify_all();
        // Hold the scan inside its first report until the loader is stopped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!loader->IsStopped() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(loader->AysncReadFolderOrFiles(paths, notifier));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, std::chrono::seconds(10), [&] { return inReport; }));
    }
    const auto start = std::chrono::steady_clock::now();
    loader->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(notifier->Calls(), std::vector<Call>{Scanning("IM1", {})});
}
