#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "LoaderTestSupport.h"
#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/loading/dicom_loading_command.h"
#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/HostileStructures.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/ActiveObjectException.h"

#include "dcmtk/dcmdata/dcdeftag.h"

using namespace LoaderTest;
using QevDatapackage::LoadingDicomCommand;
using QevDatapackage::PreLoadingCommand;
using QevDatapackage::QevDicomLoader;
using QevDatapackage::QevDicomPreINFO;
using QevDatapackage::ScanningFilesCommand;
using PreInfoList = std::vector<std::shared_ptr<QevDicomPreINFO>>;

namespace {

const std::string S = "1.2.3.100";
const std::string T = "1.2.3.200";

Call Make(const std::string& op, std::vector<std::string> names, std::uint64_t count,
          const std::string& image = {}, const std::string& series = {}, std::vector<std::string> files = {})
{
    Call call;
    call.op = op;
    call.names = std::move(names);
    call.count = count;
    call.image = image;
    call.seriesUID = series;
    call.files = std::move(files);
    return call;
}

Call PreloadingInfos(std::vector<std::string> names, std::uint64_t count)
{
    return Make("preloadingInfos", std::move(names), count);
}
Call PreloadingFiles(const std::string& image, std::vector<std::string> names, std::uint64_t count)
{
    return Make("preloadingFiles", std::move(names), count, image);
}
Call Preloaded(std::vector<std::string> rest)
{
    return Make("preloaded", std::move(rest), 0, {}, S);
}
Call Loading(std::vector<std::string> names, std::uint64_t count)
{
    return Make("loading", std::move(names), count);
}
Call Loaded(std::vector<std::string> headers, std::vector<std::string> files)
{
    return Make("loaded", std::move(headers), 0, {}, S, std::move(files));
}

class LoadingCommandsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (loader)
            loader->Stop();
    }

    // A loader whose clock reads `times`: the start of the command, then after each input.
    void UseClock(std::vector<std::int64_t> times) { loader = QevDicomLoader::CreateInstance(StepClock(std::move(times))); }

    // Writes files by name: "s…" images of S, "t…" images of T, "j…" junk, "pr…" a presentation state.
    std::vector<std::string> Files(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const auto& name : names) {
            const std::string path = root / name;
            if (name.rfind("pr", 0) == 0)
                WritePresentationState(path, S);
            else if (name[0] == 's')
                WriteImage(path, S);
            else if (name[0] == 't')
                WriteImage(path, T);
            else if (name[0] == 'j')
                WriteJunk(path);
            paths.push_back(path); // anything else is a missing file
        }
        return paths;
    }

    PreInfoList Headers(const std::vector<std::string>& names)
    {
        PreInfoList headers;
        for (const auto& path : Files(names)) {
            std::shared_ptr<QevDicomPreINFO> header;
            QevDatapackage::DicomFileGroups groups;
            EXPECT_TRUE(QevDatapackage::PreLoadFile(path, header, groups)) << path;
            headers.push_back(header);
        }
        return headers;
    }

    template <class Command>
    std::vector<Call> Run(Command& command, bool expectedResult)
    {
        command.SetLoader(loader);
        EXPECT_EQ(command.Execute(), expectedResult);
        return notifier->Calls();
    }

    std::shared_ptr<QevDicomLoader> loader;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    ScratchFolder root;
};

} // namespace

TEST_F(LoadingCommandsTest, PreLoadingReportsOwnSeriesAsOneBatchWithinTheInterval)
{
    UseClock({0, 10, 20, 30}); // three files of 10 ms each
    PreLoadingCommand command(S, Files({"s1", "s2", "s3"}), notifier);
    EXPECT_EQ(Run(command, true), (std::vector<Call>{PreloadingInfos({"s1", "s2", "s3"}, 3), Preloaded({})}));
}

// S, S, T, T, S for a command of series S: the S pair goes when T is met (count 3), the T pair
// with its first image when S is met again (count 2), the last S at the end (count 0).
TEST_F(LoadingCommandsTest, PreLoadingSplitsBatchesAtSeriesChanges)
{
    UseClock({0});
    PreLoadingCommand command(S, Files({"s1", "s2", "t1", "t2", "s3"}), notifier);
    EXPECT_EQ(Run(command, true),
              (std::vector<Call>{PreloadingInfos({"s1", "s2"}, 3), PreloadingFiles("t1", {"t2"}, 2),
                                 PreloadingInfos({"s3"}, 0), Preloaded({})}));
}

// Inputs that give nothing are counted by the next report; a presentation state gives nothing.
TEST_F(LoadingCommandsTest, PreLoadingCountsInputsThatGaveNothing)
{
    UseClock({0});
    PreLoadingCommand command(S, Files({"j1", "s1", "pr1", "missing", "s2"}), notifier);
    EXPECT_EQ(Run(command, true), (std::vector<Call>{PreloadingInfos({"s1", "s2"}, 5), Preloaded({})}));
}

// A timed report comes with the first result 100 ms after the previous report; a result that
// starts a batch never makes one.
TEST_F(LoadingCommandsTest, PreLoadingTimedReports)
{
    UseClock({0, 0, 99, 100, 150, 199, 200});
    PreLoadingCommand command(S, Files({"s1", "s2", "s3", "s4", "s5", "s6"}), notifier);
    EXPECT_EQ(Run(command, true),
              (std::vector<Call>{PreloadingInfos({"s1", "s2", "s3"}, 3), PreloadingInfos({"s4", "s5", "s6"}, 3),
                                 Preloaded({})}));
}

TEST_F(LoadingCommandsTest, PreLoadingInterruptedHandsBackTheRest)
{
    UseClock({0, 0, 0, 100, 100, 100});
    loader->SetInterrupt(true);
    PreLoadingCommand command(S, Files({"s1", "s2", "s3", "s4", "s5"}), notifier);
    EXPECT_EQ(Run(command, false),
              (std::vector<Call>{PreloadingInfos({"s1", "s2", "s3"}, 3), Preloaded({"s4", "s5"})}));
}

TEST_F(LoadingCommandsTest, EmptyInputsSendOnlyTheFinalReport)
{
    UseClock({0});
    PreLoadingCommand preLoading(S, {}, notifier);
    EXPECT_EQ(Run(preLoading, false), std::vector<Call>{Preloaded({})});

    auto other = std::make_shared<RecordingNotifier>();
    notifier = other;
    LoadingDicomCommand loading(S, {}, {}, other);
    EXPECT_EQ(Run(loading, false), std::vector<Call>{Loaded({}, {})});

    PreLoadingCommand noNotifier(S, Files({"s1"}), nullptr);
    noNotifier.SetLoader(loader);
    EXPECT_FALSE(noNotifier.Execute());
    LoadingDicomCommand noNotifierLoad(S, {}, Files({"s1"}), nullptr);
    noNotifierLoad.SetLoader(loader);
    EXPECT_FALSE(noNotifierLoad.Execute());
}

// Interrupt while loading header 5 of 10 with a timed report due there: the images so far go out,
// then the final report carries headers 6 to 10 and every plain file.
TEST_F(LoadingCommandsTest, LoadingInterruptedAtHeaderFiveHandsBackTheRest)
{
    UseClock({0, 0, 0, 0, 0, 100});
    const auto headers = Headers({"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10"});
    const auto files = Files({"s11", "s12"});
    loader->SetInterrupt(true);
    LoadingDicomCommand command(S, headers, files, notifier);
    EXPECT_EQ(Run(command, false),
              (std::vector<Call>{Loading({"s1", "s2", "s3", "s4", "s5"}, 5),
                                 Loaded({"s6", "s7", "s8", "s9", "s10"}, {"s11", "s12"})}));
}

// Plain paths of two series: a batch goes when the series changes, counting the input that
// changed it; the last batch goes at the end. Images of headers are not split by series.
TEST_F(LoadingCommandsTest, LoadingSplitsPlainPathsBySeries)
{
    UseClock({0});
    const auto headers = Headers({"s1", "t1"});
    LoadingDicomCommand command(S, headers, Files({"j1", "t2", "s2", "s3", "t3"}), notifier);
    EXPECT_EQ(Run(command, true),
              (std::vector<Call>{Loading({"s1", "t1", "t2"}, 5), Loading({"s2", "s3"}, 2), Loading({"t3"}, 0),
                                 Loaded({}, {})}));
}

TEST_F(LoadingCommandsTest, DicomDirAmongFilesIsReportedAsScanning)
{
    UseClock({0});
    WriteImage(root / "DD/IMG/IM1", S);
    WriteImage(root / "DD/IMG/IM2", S);
    WriteDicomDir(root / "DD/DICOMDIR", {"IMG\\IM1", "IMG\\IM2"});
    auto files = Files({"s1"});
    files.push_back(root / "DD/DICOMDIR");
    PreLoadingCommand preLoading(S, files, notifier);
    Call scanning = Make("scanning", {"IM2"}, 0, "IM1");
    EXPECT_EQ(Run(preLoading, true), (std::vector<Call>{scanning, PreloadingInfos({"s1"}, 2), Preloaded({})}));

    auto other = std::make_shared<RecordingNotifier>();
    notifier = other;
    LoadingDicomCommand loading(S, {}, files, other);
    EXPECT_EQ(Run(loading, true), (std::vector<Call>{scanning, Loading({"s1"}, 2), Loaded({}, {})}));
}

// The loader stopped while a command runs: it ends before its next input with the quit exception
// and sends nothing more.
TEST_F(LoadingCommandsTest, StopEndsCommandsWithoutFurtherReports)
{
    UseClock({0, 0, 100, 100, 100, 100, 100});
    notifier->onCall = [this](const Call&) { loader->Stop(); };
    LoadingDicomCommand loading(S, Headers({"s1", "s2", "s3"}), Files({"s4", "s5"}), notifier);
    loading.SetLoader(loader);
    EXPECT_THROW(loading.Execute(), VornDicomCommon::ActObjQuitThreadLoop);
    EXPECT_EQ(notifier->Calls(), std::vector<Call>{Loading({"s1", "s2"}, 2)});

    auto other = std::make_shared<RecordingNotifier>();
    PreLoadingCommand preLoading(S, Files({"s6"}), other);
    preLoading.SetLoader(loader);
    EXPECT_THROW(preLoading.Execute(), VornDicomCommon::ActObjQuitThreadLoop);
    EXPECT_TRUE(other->Calls().empty());
}

// A failure a command did not expect (here its first report meets memory it cannot have) gives up
// the rest of its work with one line in the log, and the command still makes its final report, so
// the application moves on instead of waiting for it; the thread goes on with the next command.
TEST_F(LoadingCommandsTest, AFailureGivesUpTheRestAndStillMakesTheFinalReport)
{
    struct Case
    {
        const char* failing; // the report that throws, once
        std::function<bool()> run;
        std::vector<Call> calls;
    };
    const auto headers = Headers({"s1", "s2", "s3"});
    const auto files = Files({"s4", "s5"});
    std::vector<Case> cases;
    cases.push_back({"loading",
                     [&] {
                         LoadingDicomCommand command(S, headers, files, notifier);
                         command.SetLoader(loader);
                         return command.Execute();
                     },
                     {Loading({"s1", "s2"}, 2), Loaded({}, {})}});
    cases.push_back({"preloadingInfos",
                     [&] {
                         PreLoadingCommand command(S, files, notifier);
                         command.SetLoader(loader);
                         return command.Execute();
                     },
                     {PreloadingInfos({"s4", "s5"}, 2), Preloaded({})}});
    // The scan walks the folders before the files beside them: nothing after the failing report
    // is reported, though the folders after it were read.
    for (const char* image : {"a/s6", "b/s7", "c/s8"})
        WriteImage(root / image, S);
    cases.push_back({"scanning",
                     [&] {
                         ScanningFilesCommand command({root.Path().string()}, notifier);
                         command.SetLoader(loader);
                         return command.Execute();
                     },
                     {Make("scanning", {}, 0, "s6"), Make("scanned", {}, 0)}});
    for (Case& c : cases)
    {
        UseClock({0, 100, 200, 300, 400});
        notifier = std::make_shared<RecordingNotifier>();
        KastorinTest::LogCapture log;
        bool thrown = false;
        notifier->onCall = [&](const Call& call) {
            if (call.op == c.failing && !thrown)
            {
                // The scan fails once its walk has handed the last folder over (and logged its
                // first file): the folders read beside the failing report are given up too.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (call.op == "scanning" && QevDatapackage::PixelThreadCount() > 1 &&
                       log.Matching(root / "c/s8").empty() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                thrown = true;
                throw std::bad_alloc();
            }
        };
        EXPECT_FALSE(c.run()) << c.failing;
        EXPECT_TRUE(thrown) << c.failing;
        EXPECT_EQ(notifier->Calls(), c.calls) << c.failing;
        EXPECT_EQ(log.Matching(": the memory it needs could not be had; the rest of its work is given up").size(), 1u)
            << ::testing::PrintToString(log.Messages());
    }
}

// Over random inputs, clocks and interrupts: what a command hands back is exactly the inputs it
// did not consume, in order, and its counts add up to the inputs it consumed, short only of
// inputs that gave nothing after its last report.
TEST_F(LoadingCommandsTest, CountsAndHandBackCoverEveryInputExactlyOnce)
{
    std::mt19937 random(20240611);
    const char* kinds[] = {"s", "s", "s", "t", "j", "missing"};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool interrupt = round % 2 == 0;
        const bool loading = round % 4 >= 2;
        const int headerCount = loading ? static_cast<int>(random() % 5) : 0;
        const int fileCount = 1 + static_cast<int>(random() % 8);
        std::vector<std::string> headerNames;
        std::vector<std::string> fileNames;
        for (int k = 0; k < headerCount; ++k)
            headerNames.push_back("s-h" + std::to_string(round) + "-" + std::to_string(k));
        for (int k = 0; k < fileCount; ++k)
            fileNames.push_back(kinds[random() % 6] + std::string("-f") + std::to_string(round) + "-" + std::to_string(k));
        std::vector<std::int64_t> times = {0};
        for (int k = 0; k < headerCount + fileCount; ++k)
            times.push_back(times.back() + static_cast<std::int64_t>(random() % 70));

        UseClock(times);
        loader->SetInterrupt(interrupt);
        notifier = std::make_shared<RecordingNotifier>();
        const auto headers = Headers(headerNames);
        const auto files = Files(fileNames);
        std::vector<Call> calls;
        if (loading) {
            LoadingDicomCommand command(S, headers, files, notifier);
            command.SetLoader(loader);
            command.Execute();
        } else {
            PreLoadingCommand command(S, files, notifier);
            command.SetLoader(loader);
            command.Execute();
        }
        calls = notifier->Calls();
        ASSERT_FALSE(calls.empty());
        const Call& last = calls.back();
        ASSERT_EQ(last.op, loading ? "loaded" : "preloaded");

        std::uint64_t counted = 0;
        for (std::size_t k = 0; k + 1 < calls.size(); ++k)
            counted += calls[k].count;
        std::vector<std::string> all = headerNames;
        all.insert(all.end(), fileNames.begin(), fileNames.end());
        std::vector<std::string> handedBack = last.names;
        handedBack.insert(handedBack.end(), last.files.begin(), last.files.end());
        ASSERT_LE(handedBack.size(), all.size());
        const std::size_t consumed = all.size() - handedBack.size();
        ASSERT_LE(counted, consumed);
        for (std::size_t k = counted; k < consumed; ++k)
            EXPECT_TRUE(all[k][0] == 'j' || all[k][0] == 'm') << all[k] << " consumed but not counted";
        EXPECT_EQ(handedBack, std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(consumed), all.end()));
        if (!interrupt)
        {
            EXPECT_TRUE(handedBack.empty());
        }
        loader->Stop();
    }
}

// More inputs than one round of reading ahead, read on several threads: the reports are those of
// reading one file after the other. Images come in input order, batches of plain paths hold one
// series, a DICOMDIR's report follows only images read before it, and an interrupt hands back
// exactly the inputs after its report although later ones were read already.
TEST_F(LoadingCommandsTest, ReadingAheadKeepsTheReportsOfReadingOneFileAfterTheOther)
{
    const std::size_t fileCount = 3 * 16 * static_cast<std::size_t>(QevDatapackage::PixelThreadCount()) + 5;
    std::vector<std::string> headerNames;
    for (int k = 0; k < 9; ++k)
        headerNames.push_back("s-h" + std::to_string(k));
    std::vector<std::string> fileNames;
    for (std::size_t k = 0; k < fileCount; ++k)
        fileNames.push_back((k % 41 == 7 ? "j" : (k / 23) % 3 == 2 ? "t" : "s") + std::string("-f") + std::to_string(k));
    const std::size_t dicomDirAt = fileCount / 3;
    WriteImage(root / "DD/IMG/IM1", T);
    WriteDicomDir(root / "DD/DICOMDIR", {"IMG\\IM1"});

    std::vector<std::int64_t> times;
    for (std::size_t k = 0; k <= headerNames.size() + fileCount; ++k)
        times.push_back(static_cast<std::int64_t>(k) * 9); // a timed report every 12 inputs
    UseClock(times);
    const auto headers = Headers(headerNames);
    auto files = Files(fileNames);
    files[dicomDirAt] = root / "DD/DICOMDIR";
    fileNames[dicomDirAt] = "DICOMDIR";
    int loadingReports = 0;
    notifier->onCall = [&](const Call& call) {
        if (call.op == "loading" && ++loadingReports == 2 * static_cast<int>(fileCount) / 12 / 3)
            loader->SetInterrupt(true);
    };
    LoadingDicomCommand command(S, headers, files, notifier);
    const std::vector<Call> calls = Run(command, false);

    std::vector<std::string> inputs = headerNames;
    inputs.insert(inputs.end(), fileNames.begin(), fileNames.end());
    ASSERT_EQ(calls.back().op, "loaded");
    const std::vector<std::string>& handedBack = calls.back().files;
    EXPECT_TRUE(calls.back().names.empty());
    const std::size_t consumed = inputs.size() - handedBack.size();
    ASSERT_LT(consumed, inputs.size() - 16) << "the interrupt came too late to cut reading ahead";
    EXPECT_EQ(handedBack, std::vector<std::string>(inputs.begin() + static_cast<std::ptrdiff_t>(consumed), inputs.end()));

    std::vector<std::string> reported;
    std::uint64_t counted = 0;
    bool scanned = false;
    for (std::size_t k = 0; k + 1 < calls.size(); ++k) {
        const Call& call = calls[k];
        if (call.op == "scanning") {
            EXPECT_EQ(call.image, "IM1");
            EXPECT_LT(std::find(inputs.begin(), inputs.end(), reported.back()) - inputs.begin(),
                      static_cast<std::ptrdiff_t>(headerNames.size() + dicomDirAt));
            scanned = true;
            continue;
        }
        ASSERT_EQ(call.op, "loading");
        counted += call.count;
        std::string series;
        for (const std::string& name : call.names) {
            reported.push_back(name);
            if (name.find("-f") == std::string::npos)
                continue; // images of headers are not split by series
            if (series.empty())
                series = name.substr(0, 1);
            EXPECT_EQ(name.substr(0, 1), series) << "a batch of plain paths mixes series";
        }
    }
    EXPECT_TRUE(scanned);
    std::vector<std::string> loadable;
    for (std::size_t k = 0; k < consumed; ++k)
        if (inputs[k][0] == 's' || inputs[k][0] == 't')
            loadable.push_back(inputs[k]);
    EXPECT_EQ(reported, loadable);
    EXPECT_EQ(counted, consumed);
}

// A load of hundreds of files without pixels, read side by side: the first says why at once, and
// one line counts them all with the first names; no line per file.
TEST_F(LoadingCommandsTest, ALoadCountsTheImagesWithoutPixelsInOneLine)
{
    constexpr int kFiles = 300;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i)
    {
        KastorinTest::DicomTestWriter writer;
        writer.Set(DCM_SeriesInstanceUID, S).Set(DCM_SOPInstanceUID, "1.2.3.301." + std::to_string(i + 1));
        files.push_back(root / "p" + std::to_string(1000 + i));
        ASSERT_TRUE(writer.WriteFile(files.back()));
    }

    UseClock({0});
    KastorinTest::LogCapture log;
    LoadingDicomCommand command(S, {}, files, notifier);
    const std::vector<Call> calls = Run(command, true);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, "loaded");

    const std::vector<std::string> messages = log.Messages();
    const std::vector<std::string> first = log.Matching(": No pixel data in the file; image has no pixels");
    ASSERT_EQ(first.size(), 1u) << messages.size() << " lines";
    const std::string counted = std::to_string(kFiles) + " files: image has no pixels; files: ";
    const std::vector<std::string> count = log.Matching(counted);
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0].rfind(counted, 0), 0u) << count[0];
    // Three of the files, then the mark of more; the first line's file among them.
    const std::string names = count[0].substr(counted.size());
    EXPECT_EQ(std::count(names.begin(), names.end(), ','), 3) << names;
    EXPECT_EQ(names.substr(names.size() - 5), ", ...") << names;
    EXPECT_NE(names.find(first[0].substr(0, first[0].find(": "))), std::string::npos) << names;
    EXPECT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
}

// The toolkit's messages count against one budget per command, not ten per file; the files whose
// messages were left out are counted in one line.
TEST_F(LoadingCommandsTest, TheToolkitsMessagesHaveOneBudgetPerCommand)
{
    constexpr int kFiles = 40;
    const std::vector<unsigned char> bytes =
        KastorinTest::HostileStructureFile(KastorinTest::HostileStructure::OddLengthPrivateElements, 30);
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i)
    {
        files.push_back(root / "o" + std::to_string(1000 + i));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    UseClock({0});
    KastorinTest::LogCapture ours;
    KastorinTest::LogCapture toolkit("dcmtk", OFLogger::WARN_LOG_LEVEL);
    LoadingDicomCommand command(S, {}, files, notifier);
    Run(command, true);

    EXPECT_GT(toolkit.Messages().size(), 0u);
    EXPECT_LE(toolkit.Messages().size(), QevDatapackage::FileLines::kToolkitMessages);
    // The first file's line and the count of all.
    EXPECT_EQ(ours.Messages().size(), 2u) << ::testing::PrintToString(ours.Messages());
    EXPECT_EQ(ours.Matching(" more messages of the DICOM toolkit not logged").size(), 2u);
    EXPECT_EQ(
        ours.Matching(std::to_string(kFiles) + " files: more messages of the DICOM toolkit not logged; files: ").size(),
        1u);
}

// With memory free, the files a load reads side by side decode side by side: each of as many
// JPEG 2000 slices of 3000 x 3000 as the command reads at once is let decode while the others
// decode, counted through the budget's seam, where each waits, holding its working memory, until
// all run or one waits at the budget behind them (what a share that binds with memory free does).
// Their 40 MB each beside the pixels once let one decode at a time with gigabytes free.
TEST_F(LoadingCommandsTest, WithMemoryFreeTheFilesReadSideBySideDecodeSideBySide)
{
    const int readers = QevDatapackage::PixelThreadCount();
    if (readers < 2)
        GTEST_SKIP() << "the files are read one at a time here";
    constexpr int kSide = 3000;
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(kSide, kSide)
        .SetFragments(EXS_JPEG2000LosslessOnly, {D2Test::EncodeWithOpenJpeg(D2Test::Ramp(kSide, kSide, 1, 16))});
    writer.Set(DCM_SeriesInstanceUID, S);
    std::vector<std::string> files;
    for (int k = 0; k < readers; ++k)
    {
        writer.Set(DCM_SOPInstanceUID, KastorinTest::NewUID());
        writer.SetUint16(DCM_InstanceNumber, static_cast<std::uint16_t>(k + 1));
        files.push_back(root / ("j2k" + std::to_string(k) + ".dcm"));
        ASSERT_TRUE(writer.WriteFile(files.back(), EXS_JPEG2000LosslessOnly));
    }

    const KastorinTest::ProcessMemoryForTest memory(std::uint64_t(16) << 30);
    QevDatapackage::PixelBudget& budget = QevDatapackage::PixelBudget::Instance();
    std::mutex mutex;
    std::condition_variable changed;
    unsigned running = 0, most = 0;
    bool allRan = false, oneWaited = false;
    budget.SetDecodersLetRun([&](unsigned decoders) {
        std::unique_lock<std::mutex> lock(mutex);
        running += decoders;
        most = std::max(most, running);
        allRan = allRan || running >= static_cast<unsigned>(readers);
        changed.notify_all();
        // However slow the machine: either all come, or the budget holds one back. Four minutes
        // at most, so that a reader held elsewhere fails the test rather than hangs it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (!allRan && !oneWaited && std::chrono::steady_clock::now() < giveUp)
        {
            changed.wait_for(lock, std::chrono::milliseconds(10));
            oneWaited = oneWaited || budget.WaitingDecoders() > 0;
        }
        changed.notify_all();
        running -= decoders;
    });
    struct Unwatch
    {
        QevDatapackage::PixelBudget& budget;
        ~Unwatch() { budget.SetDecodersLetRun(nullptr); }
    } unwatch{budget};

    UseClock({0});
    LoadingDicomCommand command(S, {}, files, notifier);
    command.SetLoader(loader);
    command.Execute();
    const std::vector<Call> calls = notifier->Calls();
    EXPECT_EQ(most, static_cast<unsigned>(readers)) << "decoders ran at once of the " << readers << " files read";
    EXPECT_FALSE(oneWaited) << "a decoder waited for those running, with memory free";
    std::uint64_t loaded = 0;
    for (const Call& call : calls)
        if (call.op == "loading")
            loaded += call.names.size();
    EXPECT_EQ(loaded, files.size());
}
