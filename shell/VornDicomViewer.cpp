#include "shell/VornDicomViewer.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListView>
#include <QScreen>
#include <QTreeView>

#include "cells/IWorkFlowControl.h"
#include "cells/MPRModel.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/loading/DataDictionary.h"
#include "dicomdata/loading/ILoadingNotifier.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/ActiveObjectFIFO.h"
#include "foundation/LogPath.h"
#include "foundation/StopRequest.h"
#include "foundation/Thread.h"
#include "graphics/GraphicObjectBaseFactory.h"
#include "scene/SceneBase.h"
#include "shell/AboutDlg.h"
#include "shell/ApplicationFolders.h"
#include "shell/AyncLoadingNotifier.h"
#include "shell/CrashReport.h"
#include "shell/HomePageDlg.h"
#include "shell/ILoadingHost.h"
#include "shell/InitLogging.h"
#include "shell/MainFrm.h"
#include "shell/MainWindowLink.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/NoSavedSettings.h"
#include "shell/ProcessStart.h"
#include "shell/SeriesLoadingScheduler.h"
#include "shell/ShellAccelerators.h"
#include "shell/ShellLogger.h"
#include "shell/StringTable.h"
#include "shell/VolumeBuild.h"
#include "shell/WindowKind.h"
#include "workflow/LocationOperator.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/VolumeDataModel.h"
#include "workflow/WorkFlow2DControl.h"
#include "workflow/WorkFlow3DControl.h"
#include "workflow/WorkFlowCascadeControl.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>

namespace
{
CVornDicomViewerApp* g_instance = nullptr;

constexpr const char* kCascadeWindowTitle = "Cascade Window";
constexpr const char* k3DWindowTitle = "3D Window";
constexpr int kCascadeRows = 4;
constexpr int kCascadeColumns = 4;

// Moves a shown window, frame and all, into the area, smaller when it must be (not below its
// minimum size, which may still stick out at the right or bottom).
void PlaceInside(QWidget& window, const QRect& area)
{
    // The frame's borders and title are known once the window is shown.
    const QSize frameMargins = window.frameGeometry().size() - window.size();
    window.resize(window.size().boundedTo(area.size() - frameMargins).expandedTo(window.minimumSize()));
    const QRect outer = window.frameGeometry();
    window.move(std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())),
                std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
}

// Every viewer window opens at the size of the screen's work area, at most 1440 x 900, inside it.
void ShowViewerWindow(CMainFrame& frame)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen)
        frame.resize(screen->availableGeometry().size().boundedTo(QSize(1440, 900)));
    frame.show();
    if (screen)
        PlaceInside(frame, screen->availableGeometry());
    frame.activateWindow();
}

bool PathExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// The application's windows and data tree as the scheduler sees them.
class ApplicationLoadingHost : public ILoadingHost
{
public:
    explicit ApplicationLoadingHost(CVornDicomViewerApp& app) : m_app(app) {}

    ILoadingWindow* GetMainWindow() const override { return m_app.GetMainFrame(); }
    std::vector<ILoadingWindow*> GetExtraWindows() const override
    {
        const std::vector<CMainFrame*> frames = m_app.GetExtraFrames();
        return std::vector<ILoadingWindow*>(frames.begin(), frames.end());
    }
    std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const override
    {
        return m_app.GetDicomPackage();
    }
    bool IsSeriesShownIn3D(const std::string& seriesInstanceUID) const override
    {
        return m_app.FindSeriesIn3DWindows(seriesInstanceUID);
    }
    void CloseOther3DWindows(const ILoadingWindow* keep, const std::string& seriesInstanceUID) override
    {
        CMainFrame* kept = nullptr;
        for (CMainFrame* frame : m_app.GetExtraFrames())
        {
            if (frame == keep)
                kept = frame;
        }
        m_app.CloseOther3DWindows(kept, seriesInstanceUID);
    }

private:
    CVornDicomViewerApp& m_app;
};

} // namespace

CVornDicomViewerApp::CVornDicomViewerApp()
    : m_spDicomPackage(std::make_shared<QevDatapackage::QevDicomPackage>()),
      m_pLoadingHost(std::make_unique<ApplicationLoadingHost>(*this)),
      m_pScheduler(std::make_unique<SeriesLoadingScheduler>(*m_pLoadingHost))
{
    g_instance = this;
    // Before anything can paste: the measurement classes the clipboard re-creates by name.
    RegisterGraphicClasses();
    // Nothing is kept between runs, not even by Qt's dialogs.
    KeepNoSettings();
    // Single clicks of the 3D windows' paging and rotation locate through the desktop's timers.
    ILocateService::SetInstance(std::make_shared<LocationOperator>());
    // Every place that shows DICOM values asks when it shows them, so each follows the switch.
    QevDatapackage::PatientPrivacy::SetHiddenSource([] {
        const CVornDicomViewerApp* app = GetInstance();
        return app && app->GetHidePatientData();
    });
}

CVornDicomViewerApp::~CVornDicomViewerApp()
{
    StopVolumeBuild();
    // Ended without ExitInstance, or with the loader left running (a test's application, a
    // benchmark's child closed from its window): the scan's readers and reports use the toolkit's
    // codecs, the memory budget and the log, which the process's statics take with them once main
    // returns, so they must be gone first.
    if (!m_bExited || !m_bWorkersStopped)
        QevDatapackage::QevDicomLoader::StopInstance();
    if (g_instance == this)
    {
        g_instance = nullptr;
        ILocateService::SetInstance(nullptr);
        QevDatapackage::PatientPrivacy::SetHiddenSource(nullptr);
    }
}

CVornDicomViewerApp* CVornDicomViewerApp::GetInstance()
{
    return g_instance;
}

std::string CVornDicomViewerApp::CommandLinePath(const QStringList& arguments)
{
    for (int i = 1; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--" && i + 1 < arguments.size())
            ++i; // the path, whatever it begins with
        else if (arguments[i].startsWith('-'))
            continue;
        // Absolute, as the pickers' and dropped paths are, so that the log says which folder it was.
        const std::string path = arguments[i].toStdString();
        std::error_code error;
        const std::string absolute = path.empty() ? path : std::filesystem::absolute(path, error).string();
        return error ? path : absolute;
    }
    return std::string();
}

bool CVornDicomViewerApp::InitInstance(const QStringList& arguments)
{
    m_exitDeadline = std::chrono::steady_clock::time_point::max();
    // The OpenMP runtime comes with the compiler: there is no library to copy out or load.
    const std::string path = CommandLinePath(arguments);
    m_missingPath = path.empty() || PathExists(path) ? std::string() : path;
    if (!PathExists(path))
        ShowHomePage();
    InitCrashReports();
    InitLogging();
    // The process as main started it (a benchmark's child says the same, or times another process).
    OFLOG_INFO(ShellLogger(), "InitInstance: process: " << ViewerProcessSettings());
    if (!m_missingPath.empty())
        OFLOG_WARN(ShellLogger(), "InitInstance: " << LogPath(m_missingPath) << " does not exist");
    if (!LoadDataDictionary())
        return false;
    // Nothing is kept between runs: no registry, no settings, no workspace state.

    QApplication::setQuitOnLastWindowClosed(false); // the main window ends the application
    auto frame = std::make_unique<CMainFrame>(WindowKind::TwoDimensional());
    if (std::shared_ptr<IWorkFlowControl> control = CreateWorkFlow2DControl())
    {
        control->ShowNavigatePanel = false;
        control->ShowReferenceLine = true;
        control->Init();
        frame->SetWorkFlowControl(control);
    }
    if (!frame->LoadFrame())
        return false; // the half-built window goes with the unique pointer, touching nothing else
    frame->setAcceptDrops(true);
    frame->SetLayout(1, 1);
    ShowViewerWindow(*frame);
    m_pMainWnd = frame.release();
    MainWindowLink::SetHandle(m_pMainWnd->GetMessageHandle());
    // From a tag list, a 3D or a cascade window alike, the exit keys end the viewer as from the
    // main window.
    ShellAccelerators::InstallEveryWindow(m_pMainWnd, [this](CommandId id) {
        if (m_pMainWnd)
            m_pMainWnd->ExecuteCommand(id);
    });

    m_spDicomPackage = std::make_shared<QevDatapackage::QevDicomPackage>();
    MainWindowLink::NewWorkspace();
    // What the process may use is read once, now that the loader's threads and their stacks are
    // there and before any file is: under a limit of address space it is what they leave.
    QevDatapackage::QevDicomLoader::GetInstance();
    QevDatapackage::PixelBudget::Instance();
    // Always, also before a path that does not exist: the start page and the log name that path.
    // Said before the open, whose scan then says what it does: posted after it, the line replaced
    // "Scanning Folder..." while the scan ran, or the line a quick scan ended with.
    m_pMainWnd->SetStatusText(StringTable::Load(StringTable::kNotMedicalProduct));
    if (m_vecPendingPaths.empty())
        OpenDocumentFile(path);
    else
    {
        LoadFolderOrFiles(m_vecPendingPaths, true);
        m_vecPendingPaths.clear();
    }
    OFLOG_INFO(ShellLogger(), "InitInstance success");
    return true;
}

int CVornDicomViewerApp::ExitInstance()
{
    BeginExit();
    // Nothing is kept between runs, so a worker that does not stop in time is not waited for.
    std::string running;
    if (!StopVolumeBuild(m_exitDeadline))
        running += " volume";
    if (!QevDatapackage::QevDicomLoader::GetInstance()->Stop(m_exitDeadline))
        running += " loader";
    if (const auto renderThread = VornDicomScene::SceneBase::GetRenderThread())
    {
        renderThread->Stop();
        if (!renderThread->JoinUntil(m_exitDeadline))
            running += " render";
    }
    m_bWorkersStopped = running.empty();
    m_bExited = true;
    if (!m_bWorkersStopped)
        OFLOG_WARN(ShellLogger(), "ExitInstance: left running after " << kExitGrace.count() << " ms:" << running);
    OFLOG_INFO(ShellLogger(), "ExitInstance End");
    return 0;
}

void CVornDicomViewerApp::BeginExit()
{
    if (m_exitDeadline == std::chrono::steady_clock::time_point::max())
        m_exitDeadline = std::chrono::steady_clock::now() + kExitGrace;
}

void CVornDicomViewerApp::ShowHomePage()
{
    CHomePageDlg page(this);
    page.SetMissingPath(m_missingPath);
    page.exec();
}

void CVornDicomViewerApp::InitCrashReports()
{
    const std::string folder = ApplicationFolders::OutputFolder();
    if (folder.empty() || !CrashReport::Install(folder))
        OFLOG_INFO(ShellLogger(), "InitCrashReports: no crash reports");
}

void CVornDicomViewerApp::InitLogging()
{
    ::InitLogging();
}

bool CVornDicomViewerApp::LoadDataDictionary()
{
    QevDatapackage::DataDictionaryFailure failure;
    if (QevDatapackage::LoadDataDictionary(failure))
        return true;
    // Without it no file can be read: the viewer says why and does not start.
    std::fprintf(stderr, "KASTORIN: the toolkit's data dictionary could not be loaded: %s%s\n", failure.cause,
                 failure.named ? " (DCMDICTPATH names its files)" : "");
    for (const std::string& file : failure.files)
        std::fprintf(stderr, "KASTORIN: cannot read %s\n", file.c_str());
    try
    {
        OFLOG_ERROR(ShellLogger(), "InitInstance: the toolkit's data dictionary could not be loaded: "
                                       << failure.cause << (failure.named ? " (DCMDICTPATH names its files)" : ""));
        for (const std::string& file : failure.files)
            OFLOG_ERROR(ShellLogger(), "InitInstance: cannot read " << LogPath(file));
    }
    catch (const std::exception&)
    {
    }
    return false;
}

std::shared_ptr<IWorkFlowControl> CVornDicomViewerApp::CreateWorkFlow2DControl()
{
    return std::make_shared<WorkFlow2DControl>();
}

std::shared_ptr<QevDatapackage::ILoadingNotifier> CVornDicomViewerApp::CreateLoadingNotifier()
{
    return std::make_shared<AyncLoadingNotifier>();
}

bool CVornDicomViewerApp::LoadFolderOrFiles(const std::vector<std::string>& paths, bool append)
{
    OFLOG_INFO(ShellLogger(), "LoadFolderOrFiles Start");
    if (paths.empty())
    {
        OFLOG_INFO(ShellLogger(), "LoadFolderOrFiles: No folderOrFiles");
        return false;
    }
    OFLOG_INFO(ShellLogger(), "FilesPath:" << LogPath(paths.front()));
    if (!append)
        ResetWorkspace();
    const std::shared_ptr<QevDatapackage::ILoadingNotifier> notifier = CreateLoadingNotifier();
    if (m_pMainWnd)
        m_pMainWnd->BeginScanningFolder(append);
    // Without a notifier the results of a scan would reach nobody: treat it as refused.
    if (!notifier || !QevDatapackage::QevDicomLoader::GetInstance()->AysncReadFolderOrFiles(paths, notifier))
    {
        OFLOG_INFO(ShellLogger(), "LoadFolderOrFiles: AysncReadFolderOrFiles Failed");
        if (m_pMainWnd)
            m_pMainWnd->EndScanningFolder();
        return false;
    }
    OFLOG_INFO(ShellLogger(), "LoadFolderOrFiles End");
    return true;
}

std::vector<std::string> CVornDicomViewerApp::SelectFolderOrFiles(bool folders)
{
    QFileDialog dialog(m_pMainWnd, folders ? "Open Dicom Dir" : "Open Dicom Files");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog in both cases: a desktop's dialog would keep its recent files and folders.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (folders)
    {
        // Several folders at once need the multi-selection views.
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        for (QListView* view : dialog.findChildren<QListView*>("listView"))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (QTreeView* view : dialog.findChildren<QTreeView*>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    else
    {
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter("DICOM (*)");
    }
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted)
        return paths;
    for (const QString& chosen : dialog.selectedFiles())
        paths.push_back(chosen.toStdString());
    return paths;
}

void CVornDicomViewerApp::AddPendingFolderOrFiles(bool folders)
{
    m_vecPendingPaths = SelectFolderOrFiles(folders);
}

void CVornDicomViewerApp::OpenDocumentFile(const std::string& path)
{
    if (PathExists(path))
        LoadFolderOrFiles({path}, true);
}

void CVornDicomViewerApp::AddExtraFrame(CMainFrame* frame)
{
    if (frame && frame != m_pMainWnd &&
        std::find(m_vecExtraFrames.begin(), m_vecExtraFrames.end(), frame) == m_vecExtraFrames.end())
        m_vecExtraFrames.push_back(frame);
}

void CVornDicomViewerApp::RemoveFrame(CMainFrame* frame)
{
    m_pScheduler->ForgetWindow(frame);
    const auto found = std::find(m_vecExtraFrames.begin(), m_vecExtraFrames.end(), frame);
    if (found != m_vecExtraFrames.end())
    {
        m_vecExtraFrames.erase(found);
        if (m_pMainWnd)
            m_pMainWnd->raise();
        ReleaseFrameVolumes(frame);
        return;
    }
    // Only the main window itself takes the others with it; a frame that never made it into the
    // list (its creation failed) leaves everything as it is.
    if (frame != m_pMainWnd || !frame)
        return;
    StopVolumeBuild(m_exitDeadline);
    CloseExtraFrames();
    m_pMainWnd = nullptr;
    MainWindowLink::SetHandle(ReceiverHandle());
    QCoreApplication::quit();
}

void CVornDicomViewerApp::CloseExtraFrames()
{
    // Each frame leaves the list through RemoveFrame as it is destroyed.
    while (!m_vecExtraFrames.empty())
    {
        CMainFrame* frame = m_vecExtraFrames.front();
        delete frame;
        if (!m_vecExtraFrames.empty() && m_vecExtraFrames.front() == frame)
            m_vecExtraFrames.erase(m_vecExtraFrames.begin());
    }
}

void CVornDicomViewerApp::CloseOther3DWindows(CMainFrame* keep, const std::string& seriesInstanceUID)
{
    const std::vector<CMainFrame*> frames = m_vecExtraFrames;
    for (CMainFrame* frame : frames)
    {
        if (frame != keep && GetSeriesViewKind(frame, seriesInstanceUID) == WindowKind::ShownAsVolume)
            delete frame;
    }
}

int CVornDicomViewerApp::GetSeriesViewKind(const CMainFrame* frame, const std::string& seriesInstanceUID)
{
    if (!frame)
        return WindowKind::NotShown;
    return frame->GetWindowKind().GetSeriesViewKind(frame->GetWorkFlowControl().get(), seriesInstanceUID);
}

bool CVornDicomViewerApp::FindSeriesIn3DWindows(const std::string& seriesInstanceUID) const
{
    return IsSeriesShownIn3D(seriesInstanceUID);
}

bool CVornDicomViewerApp::IsSeriesShownIn3D(const std::string& seriesInstanceUID) const
{
    return std::any_of(m_vecExtraFrames.begin(), m_vecExtraFrames.end(), [&](const CMainFrame* frame) {
        return GetSeriesViewKind(frame, seriesInstanceUID) == WindowKind::ShownAsVolume;
    });
}

void CVornDicomViewerApp::ReleaseFrameVolumes(CMainFrame* frame)
{
    // The closing window has already left the list: only the other 3D windows keep volumes alive.
    for (const auto& series : frame->GetWindowKind().GetVolumeSeries(frame->GetWorkFlowControl().get()))
    {
        if (!IsSeriesShownIn3D(series->GetSeriesInstanceUID()))
            series->ClearVolumes();
    }
}

std::vector<CMainFrame*> CVornDicomViewerApp::GetFrames() const
{
    std::vector<CMainFrame*> frames = m_vecExtraFrames;
    if (m_pMainWnd)
        frames.insert(frames.begin(), m_pMainWnd);
    return frames;
}

void CVornDicomViewerApp::SetHidePatientData(bool hide)
{
    if (hide == m_bHidePatientData)
        return;
    m_bHidePatientData = hide;
    // Open tag lists hide or show the patient at once, not at their next filter.
    emit HidePatientDataChanged(hide);
    if (!m_pMainWnd)
        return;
    for (CMainFrame* frame : GetFrames())
    {
        if (NavigatePanel* pane = frame->GetNavigatePanel())
            pane->GetContent()->UpdatePatientPanels();
        if (frame->GetViewerPanel())
            frame->GetViewerPanel()->RefreshCells();
        // The loading line follows at once, not at the next report, which may be many seconds
        // away in a large file.
        frame->RefreshStatusText();
    }
}

void CVornDicomViewerApp::ResetWorkspace()
{
    StopVolumeBuild();
    CloseExtraFrames();
    if (m_pMainWnd)
    {
        std::shared_ptr<IWorkFlowControl> control = CreateWorkFlow2DControl();
        if (control)
        {
            control->ShowNavigatePanel = false;
            control->ShowReferenceLine = true;
            control->Init();
        }
        m_pMainWnd->SetWorkFlowControl(control);
        m_pMainWnd->SetLayout(1, 1);
        if (NavigatePanel* pane = m_pMainWnd->GetNavigatePanel())
            pane->Clear();
    }
    m_spDicomPackage = std::make_shared<QevDatapackage::QevDicomPackage>();
    // Reports still coming for the old package are dropped from here on.
    MainWindowLink::NewWorkspace();
}

const CommandMap<CVornDicomViewerApp>& CVornDicomViewerApp::GetCommandMap()
{
    using App = CVornDicomViewerApp;
    // A new open would start while the scan of the last one still runs.
    static const auto notScanning = [](const App& app, CommandId, CommandState& state) {
        state.enabled = !(app.m_pMainWnd && app.m_pMainWnd->IsScanning());
    };
    // The new window shows the main window's active series.
    static const auto activeSeries = [](const App& app) -> CMainFrame::SeriesPtr {
        const CMainFrame* main = app.m_pMainWnd;
        if (!main || main->IsScanning() || !main->HasActiveImage(true))
            return nullptr;
        return main->GetActiveSeries();
    };
    static const CommandMap<App> map = {
        {ID_OPEN_DICOM_FOLDERS, ID_OPEN_DICOM_FOLDERS, [](App& app, CommandId) { app.OnOpenDicomFolders(); },
         notScanning},
        {ID_FILE_OPEN, ID_FILE_OPEN, [](App& app, CommandId) { app.OnOpenDicomFolders(); }, notScanning},
        {ID_OPEN_DICOM_FILES, ID_OPEN_DICOM_FILES, [](App& app, CommandId) { app.OnOpenDicomFiles(); }, notScanning},
        {ID_APPEND_DICOM_FOLDERS, ID_APPEND_DICOM_FOLDERS, [](App& app, CommandId) { app.OnAppendDicomFolders(); },
         notScanning},
        {ID_APPEND_DICOM_FILES, ID_APPEND_DICOM_FILES, [](App& app, CommandId) { app.OnAppendDicomFiles(); },
         notScanning},
        {ID_OPEN_3D_WINDOW, ID_OPEN_3D_WINDOW, [](App& app, CommandId) { app.OnOpen3DWindow(); },
         [](const App& app, CommandId, CommandState& state) {
             const CMainFrame::SeriesPtr series = activeSeries(app);
             const QevDatapackage::VolumeCheckResult check =
                 series ? series->GetVolumeCheckResult() : QevDatapackage::VolumeCheckNotLoaded;
             state.enabled = check == QevDatapackage::VolumeCheckSuccess;
             // A volume that would not fit beside the pixels held says so before it is asked for.
             if (state.enabled && !series->GetVolume(0) && app.GetVolumeBuildSeries() != series)
             {
                 const std::string why =
                     QevDatapackage::PixelBudget::Instance().WhyNotBesidePixels(series->GetVolumeBytes(), "The volume");
                 if (!why.empty())
                 {
                     state.enabled = false;
                     state.reason = why;
                     return;
                 }
             }
             // A grey button says why the series makes no volume; a series still loading has no
             // answer yet.
             if (series && !state.enabled && check != QevDatapackage::VolumeCheckLoading)
                 state.reason = QevDatapackage::GetVolumeCheckMessage(check);
         }},
        {ID_OPEN_CASCADE_WINDOW, ID_OPEN_CASCADE_WINDOW, [](App& app, CommandId) { app.OnOpenCascadeWindow(); },
         [](const App& app, CommandId, CommandState& state) {
             const CMainFrame::SeriesPtr series = activeSeries(app);
             state.enabled = series && series->IsLoadCompleted();
         }},
        {ID_APP_ABOUT, ID_APP_ABOUT, [](App& app, CommandId) { app.OnAppAbout(); }, nullptr},
        // No documents: a new one is nothing.
        {ID_FILE_NEW, ID_FILE_NEW, [](App&, CommandId) {}, nullptr},
        {ID_APP_EXIT, ID_APP_EXIT,
         [](App& app, CommandId) {
             if (app.m_pMainWnd)
                 app.m_pMainWnd->close();
         },
         nullptr},
    };
    return map;
}

bool CVornDicomViewerApp::OnCommand(CommandId id)
{
    return GetCommandMap().Run(*this, id);
}

bool CVornDicomViewerApp::OnUpdateCommand(CommandId id, CommandState& state)
{
    return GetCommandMap().Update(*this, id, state);
}

void CVornDicomViewerApp::OpenWithPicker(bool folders, bool append)
{
    const std::vector<std::string> paths = SelectFolderOrFiles(folders);
    if (!paths.empty())
        LoadFolderOrFiles(paths, append);
}

void CVornDicomViewerApp::OnOpenDicomFolders()
{
    OpenWithPicker(true, false);
}

void CVornDicomViewerApp::OnOpenDicomFiles()
{
    OpenWithPicker(false, false);
}

void CVornDicomViewerApp::OnAppendDicomFolders()
{
    OpenWithPicker(true, true);
}

void CVornDicomViewerApp::OnAppendDicomFiles()
{
    OpenWithPicker(false, true);
}

CMainFrame* CVornDicomViewerApp::Open3DWindow(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume)
{
    auto frame = std::make_unique<CMainFrame>(WindowKind::ThreeDimensional());
    const auto control = std::make_shared<WorkFlow3DControl>();
    control->Init();
    if (const std::shared_ptr<VolumeDataModel> volumes = control->GetVolumeDataModel())
        volumes->SetPrimaryVolume(volume);
    if (const std::shared_ptr<MPRModel> planes = control->GetMPRModel())
        planes->ResetFromVolume(volume);
    frame->SetWorkFlowControl(control);
    if (!frame->LoadFrame())
        return nullptr; // the half-built window goes with the unique pointer
    frame->setWindowTitle(k3DWindowTitle);
    ShowViewerWindow(*frame);
    // The fused planes beside the projection: without a second volume they show the primary.
    frame->OnCombinedPlanes(ID_FUSION_VIEWPORT);
    control->SetColorTable(frame->GetActiveCell(), nullptr, frame->GetActiveColorTableId());
    CMainFrame* shown = frame.release();
    AddExtraFrame(shown);
    return shown;
}

void CVornDicomViewerApp::OnOpenCascadeWindow()
{
    const auto series = m_pMainWnd ? m_pMainWnd->GetActiveSeries() : nullptr;
    if (!series)
        return;
    for (CMainFrame* frame : m_vecExtraFrames)
    {
        if (GetSeriesViewKind(frame, series->GetSeriesInstanceUID()) == WindowKind::ShownInCascade)
        {
            frame->show();
            frame->activateWindow();
            return;
        }
    }

    auto frame = std::make_unique<CMainFrame>(WindowKind::Cascade());
    const auto control = std::make_shared<WorkFlowCascadeControl>();
    control->ShowNavigatePanel = false;
    control->ShowViewerScrollBar = true;
    control->ShowReferenceLine = true;
    control->Init();
    if (const std::shared_ptr<SeriesDataModel> model = control->GetSeriesDataModel())
        model->SetSeries(series);
    frame->SetWorkFlowControl(control);
    if (!frame->LoadFrame())
        return; // the half-built window goes with the unique pointer
    frame->setWindowTitle(kCascadeWindowTitle);
    ShowViewerWindow(*frame);
    frame->SetLayout(kCascadeRows, kCascadeColumns);
    AddExtraFrame(frame.release());
}

void CVornDicomViewerApp::OnAppAbout()
{
    CAboutDlg about;
    about.exec();
}
