#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "cells/CellPanel.h"
#include "cells/ViewerPanel.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/loading/ILoadingNotifier.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "foundation/CommandBase.h"
#include "shell/AyncLoadingNotifier.h"
#include "shell/MainFrm.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ShellTest::TestApp;

namespace
{
struct RoutingCase
{
    const char* name;
    std::vector<std::string> arguments; ///< "<folder>" stands for an existing folder
    std::vector<std::string> homePageChoice;
    bool homePage;
    std::vector<std::string> opened; ///< what is opened, with append true; empty: nothing
    bool pathMissing = false;        ///< the command line names a path that does not exist
};

class StartupRoutingTest : public ::testing::TestWithParam<RoutingCase>
{
};

std::vector<std::string> Substituted(std::vector<std::string> texts, const std::string& folder)
{
    for (std::string& text : texts)
        if (text == "<folder>")
            text = folder;
    return texts;
}
} // namespace

TEST_P(StartupRoutingTest, OpensWhatTheCommandLineOrTheStartPageNames)
{
    const RoutingCase& routing = GetParam();
    KastorinTest::TemporaryFolder folder;
    const std::string existing = folder.Path() + "series";
    std::filesystem::create_directories(existing);

    TestApp app;
    app.homePageChoice = Substituted(routing.homePageChoice, existing);
    QStringList arguments;
    for (const std::string& argument : Substituted(routing.arguments, existing))
        arguments << QString::fromStdString(argument);
    const auto packageBefore = app.GetDicomPackage();

    KastorinTest::LogCapture log;
    ASSERT_TRUE(app.InitInstance(arguments));
    QPointer<CMainFrame> frame = app.GetMainFrame();
    ASSERT_TRUE(frame);

    // The start page comes before crash reports and logging, the window after them.
    std::vector<std::string> expectedSteps;
    if (routing.homePage)
        expectedSteps.push_back("home");
    expectedSteps.insert(expectedSteps.end(), {"crash", "log", "control"});
    if (!routing.opened.empty())
        expectedSteps.push_back("load");
    EXPECT_EQ(app.steps, expectedSteps);

    const std::vector<std::string> opened = Substituted(routing.opened, existing);
    if (opened.empty())
        EXPECT_TRUE(app.loads.empty());
    else
    {
        ASSERT_EQ(app.loads.size(), 1u);
        EXPECT_EQ(app.loads[0].paths, opened);
        EXPECT_TRUE(app.loads[0].append);
    }
    EXPECT_TRUE(app.GetPendingPaths().empty());
    EXPECT_NE(app.GetDicomPackage(), packageBefore);

    // A 1 x 1 layout with its cell bound, and the status text once the message loop runs.
    ASSERT_NE(frame->GetViewerPanel(), nullptr);
    ASSERT_EQ(frame->GetViewerPanel()->GetCellPanels().size(), 1u);
    EXPECT_NE(frame->GetViewerPanel()->GetActiveCell(), nullptr);
    // A path that does not exist is said in the log; the status bar says what start-up always
    // says.
    QCoreApplication::processEvents();
    const std::string missing = "/no/such/folder/anywhere";
    EXPECT_EQ(app.GetMissingPath(), routing.pathMissing ? missing : std::string());
    EXPECT_EQ(frame->GetStatusText().toStdString(), "KASTORIN is not a medical product");
    EXPECT_EQ(log.Matching("InitInstance: " + missing + " does not exist").size(), routing.pathMissing ? 1u : 0u);
    EXPECT_TRUE(frame->isVisible());

    delete frame.data();
    EXPECT_EQ(app.GetMainFrame(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, StartupRoutingTest,
    ::testing::Values(
        RoutingCase{"NoArgument", {"kastorin"}, {}, true, {}},
        RoutingCase{"MissingPath", {"kastorin", "/no/such/folder/anywhere"}, {}, true, {}, true},
        RoutingCase{"ExistingFolder", {"kastorin", "<folder>"}, {}, false, {"<folder>"}},
        RoutingCase{"SwitchesSkipped", {"kastorin", "--style", "<folder>"}, {}, false, {"<folder>"}},
        RoutingCase{"StartPageChoice", {"kastorin"}, {"<folder>", "/second"}, true, {"<folder>", "/second"}},
        RoutingCase{
            "MissingPathThenChoice", {"kastorin", "/no/such/folder/anywhere"}, {"<folder>"}, true, {"<folder>"}, true}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.name); });

// An application whose loader reports would reach nobody, so every open is refused.
class NoReportsApp : public TestApp
{
protected:
    std::shared_ptr<QevDatapackage::ILoadingNotifier> CreateLoadingNotifier() override { return nullptr; }
};

TEST(ApplicationTest, EmptyOpenChangesNothingAndRefusedOpenEndsTheScan)
{
    NoReportsApp app;
    app.forwardLoads = true;
    ASSERT_TRUE(app.InitInstance({"kastorin"}));
    QPointer<CMainFrame> frame = app.GetMainFrame();
    const auto package = app.GetDicomPackage();

    EXPECT_FALSE(app.LoadFolderOrFiles({}, false));
    EXPECT_EQ(app.GetDicomPackage(), package); // no reset for an empty list

    // Without a notifier an open cannot be delivered: it is refused and the scan it began ends
    // at once.
    EXPECT_FALSE(app.LoadFolderOrFiles({"/tmp"}, false));
    EXPECT_NE(app.GetDicomPackage(), package); // a non-appending open has reset the workspace
    EXPECT_FALSE(frame->IsScanning());
    EXPECT_EQ(frame->GetStatusText(), "File Type Not Support");
    delete frame.data();
}

TEST(ApplicationTest, OpenCommandsUseThePickerAndOnlyOpenAChoice)
{
    TestApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin"}));
    QPointer<CMainFrame> frame = app.GetMainFrame();
    app.loads.clear();

    app.pickerAnswer = {};
    EXPECT_TRUE(app.OnCommand(ID_OPEN_DICOM_FOLDERS));
    EXPECT_TRUE(app.loads.empty()); // cancelled picker: nothing happens

    app.pickerAnswer = {"/a", "/b"};
    const struct
    {
        unsigned int command;
        bool folders;
        bool append;
    } commands[] = {
        {200, true, false}, {57601, true, false}, {222, false, false}, {223, true, true}, {224, false, true}};
    for (const auto& command : commands)
    {
        app.loads.clear();
        app.pickerCalls.clear();
        EXPECT_TRUE(app.OnCommand(command.command));
        ASSERT_EQ(app.pickerCalls.size(), 1u) << command.command;
        EXPECT_EQ(app.pickerCalls[0], command.folders) << command.command;
        ASSERT_EQ(app.loads.size(), 1u) << command.command;
        EXPECT_EQ(app.loads[0].paths, app.pickerAnswer);
        EXPECT_EQ(app.loads[0].append, command.append) << command.command;
    }
    EXPECT_FALSE(app.OnCommand(2000)); // a window command
    delete frame.data();
}

namespace
{
class FailingFrame : public CMainFrame
{
protected:
    bool OnCreate() override { return false; }
};
} // namespace

TEST(ApplicationTest, FrameWhoseCreationFailsLeavesTheOtherWindowsOpen)
{
    TestApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin"}));
    QPointer<CMainFrame> main = app.GetMainFrame();

    QPointer<CMainFrame> first = new CMainFrame;
    QPointer<CMainFrame> second = new CMainFrame;
    app.AddExtraFrame(first);
    app.AddExtraFrame(second);
    {
        auto failing = std::make_unique<FailingFrame>();
        EXPECT_FALSE(failing->LoadFrame());
    } // the half-built window goes
    EXPECT_TRUE(first && second && main);
    EXPECT_EQ(app.GetExtraFrames(), (std::vector<CMainFrame*>{first, second}));

    // An extra window that closes leaves only itself out.
    delete first.data();
    EXPECT_EQ(app.GetExtraFrames(), std::vector<CMainFrame*>{second});
    EXPECT_TRUE(second && main);

    // The main window takes the rest with it.
    QPointer<CMainFrame> third = new CMainFrame;
    app.AddExtraFrame(third);
    delete main.data();
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    EXPECT_TRUE(app.GetExtraFrames().empty());
    EXPECT_EQ(app.GetMainFrame(), nullptr);
}

TEST(ApplicationTest, ResetClosesExtraWindowsAndGivesTheMainWindowAFreshControl)
{
    TestApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin"}));
    QPointer<CMainFrame> main = app.GetMainFrame();
    const auto control = main->GetWorkFlowControl();
    QPointer<CMainFrame> extra = new CMainFrame;
    app.AddExtraFrame(extra);
    main->SetLayout(2, 2);

    app.ResetWorkspace();
    EXPECT_FALSE(extra);
    EXPECT_TRUE(app.GetExtraFrames().empty());
    EXPECT_NE(main->GetWorkFlowControl(), control);
    EXPECT_TRUE(main->GetWorkFlowControl()->ShowReferenceLine);
    EXPECT_FALSE(main->GetWorkFlowControl()->ShowNavigatePanel);
    EXPECT_EQ(main->GetViewerPanel()->GetCellPanels().size(), 1u);
    delete main.data();
}

TEST(ApplicationTest, ShutdownWithNothingOpenedStopsTheLoaderAndReturns)
{
    TestApp app;
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(QevDatapackage::QevDicomLoader::GetInstance()->IsStopped());
    EXPECT_TRUE(app.AllWorkersStopped());
    QevDatapackage::QevDicomLoader::ReleaseInstance();
}

namespace
{
// A worker deep inside one long call of the toolkit: it asks nobody whether to stop.
class BusyCommand : public VornDicomCommon::CommandBase
{
public:
    bool Execute() override
    {
        started.set_value();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        busy = false;
        return true;
    }

    std::promise<void> started;
    std::atomic<bool> busy{true};
    std::atomic<bool> released{false};
};
} // namespace

TEST(ApplicationTest, ShutdownLeavesAWorkerThatDoesNotStopRunning)
{
    TestApp app;
    const auto loader = QevDatapackage::QevDicomLoader::GetInstance();
    const auto command = std::make_shared<BusyCommand>();
    std::future<void> started = command->started.get_future();
    loader->PostLoadingCommand(command);
    ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    EXPECT_EQ(app.ExitInstance(), 0);
    // Back while the worker is still inside its call: the exit waited for it no longer than its grace.
    EXPECT_TRUE(command->busy);
    EXPECT_FALSE(app.AllWorkersStopped());

    command->released = true;
    loader->Stop();
    QevDatapackage::QevDicomLoader::ReleaseInstance();
}

namespace
{
// How many first images' reports began, and how many had returned.
struct HeldReports
{
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
};

// The application's own notifier, whose reports of first images hold their reader until the loader
// is stopped, and a while after: a reader is still at work while the close goes on.
class HoldingNotifier : public AyncLoadingNotifier
{
public:
    explicit HoldingNotifier(std::shared_ptr<HeldReports> held)
        : m_held(std::move(held)), m_loader(QevDatapackage::QevDicomLoader::GetInstance())
    {
    }

    bool NotifyScanningFolderAt(const std::shared_ptr<QevDatapackage::QevDicomImage>& image,
                                const std::vector<std::string>& files, std::uint64_t searched,
                                std::uint64_t lists) override
    {
        ++m_held->begun;
        // The bound only keeps a broken close from hanging the suite.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until)
        {
            const auto loader = m_loader.lock();
            if (!loader || loader->IsStopped())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool posted = AyncLoadingNotifier::NotifyScanningFolderAt(image, files, searched, lists);
        ++m_held->ended;
        return posted;
    }

private:
    const std::shared_ptr<HeldReports> m_held;
    const std::weak_ptr<QevDatapackage::QevDicomLoader> m_loader; // the one that scans
};

class HoldingApp : public TestApp
{
public:
    explicit HoldingApp(std::shared_ptr<HeldReports> held) : m_held(std::move(held)) { forwardLoads = true; }

protected:
    std::shared_ptr<QevDatapackage::ILoadingNotifier> CreateLoadingNotifier() override
    {
        return std::make_shared<HoldingNotifier>(m_held);
    }

private:
    std::shared_ptr<HeldReports> m_held;
};
} // namespace

// An application that goes while its scan's readers are at work, without ExitInstance (a
// benchmark's child closed from its window): it is gone only once they are, since after it the
// process's statics (the toolkit's codecs, the memory budget, the log) go too. The next
// application gets a loader that runs.
TEST(ApplicationTest, ClosedWhileTheScanReadsItGoesOnlyAfterItsReaders)
{
    KastorinTest::TemporaryFolder folder;
    // Patients each in folders of their own, as exports keep them: a list for each reader.
    for (int p = 0; p < 64; ++p)
    {
        KastorinTest::ImageRecipe recipe = LoadingTest::StudyImage();
        recipe.patientID = "P" + std::to_string(p);
        recipe.studyUID += "." + std::to_string(p + 1);
        recipe.seriesUID = recipe.studyUID + ".1";
        ASSERT_TRUE(KastorinTest::WriteImageFile(recipe, folder.File(recipe.patientID + "/ST/SE/IM1")));
    }
    const auto held = std::make_shared<HeldReports>();
    {
        HoldingApp app(held);
        ASSERT_TRUE(app.InitInstance({"kastorin"}));
        ASSERT_TRUE(app.LoadFolderOrFiles({folder.Path()}, false));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (held->begun == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(held->begun, 0) << "no first image was reported";
        delete app.GetMainFrame();
    }
    EXPECT_EQ(held->ended, held->begun) << "a reader was still reporting after the application had gone";
    EXPECT_FALSE(QevDatapackage::QevDicomLoader::GetInstance()->IsStopped());
    QevDatapackage::QevDicomLoader::StopInstance();
}

TEST(ApplicationTest, CommandLinePathIsTheFirstPlainArgument)
{
    EXPECT_EQ(CVornDicomViewerApp::CommandLinePath({"kastorin"}), "");
    EXPECT_EQ(CVornDicomViewerApp::CommandLinePath({"kastorin", "/data/ct"}), "/data/ct");
    EXPECT_EQ(CVornDicomViewerApp::CommandLinePath({"kastorin", "-reverse", "/data/ct", "/data/mr"}), "/data/ct");
    EXPECT_EQ(CVornDicomViewerApp::CommandLinePath({"kastorin", "--close-when-ready", "--", "-ct"}),
              (std::filesystem::current_path() / "-ct").string());
    // A relative path is taken from the working folder, so that the log holds only whole paths.
    EXPECT_EQ(CVornDicomViewerApp::CommandLinePath({"kastorin", "DOE JOHN/ct"}),
              (std::filesystem::current_path() / "DOE JOHN/ct").string());
}
