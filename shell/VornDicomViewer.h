#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cells/CommandMap.h"
#include "cells/ICommandTarget.h"

class CMainFrame;
class ILoadingHost;
class IWorkFlowControl;
class SeriesLoadingScheduler;

namespace QevDatapackage
{
class ILoadingNotifier;
class QevDicomImage3D;
class QevDicomPackage;
class QevDicomSeries;
} // namespace QevDatapackage

namespace VornDicomCommon
{
class StopRequest;
}

/// The application: start-up and shutdown, the current data package, the series-loading
/// scheduler, the main window and the extra (3D and cascade) windows, the folders or files chosen
/// on the start page, the flag that hides patient data, and the application's own commands (open
/// and append folders or files, 3D and cascade windows, exit), the last link of every window's
/// command chain. One instance per process, made after the QApplication and on its thread
/// (GetInstance). UI thread only.
class CVornDicomViewerApp : public QObject, public ICommandTarget
{
    Q_OBJECT

public:
    /// Starts with an empty package and registers itself as the instance.
    CVornDicomViewerApp();
    /// Waits for a volume build and, unless ExitInstance saw them end, for the loader's threads.
    ~CVornDicomViewerApp() override;
    CVornDicomViewerApp(const CVornDicomViewerApp&) = delete;
    CVornDicomViewerApp& operator=(const CVornDicomViewerApp&) = delete;

    /// The application object; null before it is made and after it is gone.
    static CVornDicomViewerApp* GetInstance();

    /// Start-up, in this order: the start page when the command line names no existing file or
    /// folder; crash reports; logging; the main window with its 2D workflow control and a 1 x 1
    /// layout; a new empty package; opening the command-line path or the start page's choice;
    /// the status text "KASTORIN is not a medical product". False when the main window cannot
    /// be made.
    bool InitInstance(const QStringList& arguments);
    /// Shutdown after the main window has gone: stops a volume build, the loader (made first when
    /// nothing was ever opened), then the render thread, and waits for them until the exit's
    /// deadline; a worker still busy then (inside a long parse of the toolkit, say) is left
    /// running (AllWorkersStopped). Its last log line is "ExitInstance End". Returns the exit code 0.
    int ExitInstance();
    /// After ExitInstance: whether every worker has ended. When one has not, the process must end
    /// without waiting for it or pulling its data away (EndProcess).
    bool AllWorkersStopped() const { return m_bWorkersStopped; }

    /// How long the viewer waits for its workers once its main window has begun to close.
    static constexpr std::chrono::milliseconds kExitGrace{500};
    /// The main window is closing (or start-up failed): from now on every wait on a worker ends
    /// at the exit's deadline, kExitGrace from now. Later calls keep the first deadline.
    void BeginExit();
    /// The exit's deadline; the far future before BeginExit.
    std::chrono::steady_clock::time_point GetExitDeadline() const { return m_exitDeadline; }

    /// The first plain argument after the program name, or the one after "--", made absolute;
    /// empty when there is none.
    static std::string CommandLinePath(const QStringList& arguments);
    /// The command line's path when it does not exist (the start page was shown instead, naming
    /// it, and the log says so); empty otherwise. Set by InitInstance.
    const std::string& GetMissingPath() const { return m_missingPath; }

    /// Hands the paths to the loader; without `append` the workspace is reset first. False for an
    /// empty list (nothing changes) or when the loader refuses.
    virtual bool LoadFolderOrFiles(const std::vector<std::string>& paths, bool append);
    /// Shows the folder picker ("Open Dicom Dir") or the file picker ("Open Dicom Files"), both
    /// with several selections; the chosen paths, empty when cancelled.
    virtual std::vector<std::string> SelectFolderOrFiles(bool folders);
    /// Runs the picker and makes its result the pending list (replacing any earlier one).
    void AddPendingFolderOrFiles(bool folders);
    const std::vector<std::string>& GetPendingPaths() const { return m_vecPendingPaths; }
    /// Opens an existing path with `append` true; nothing for an empty or missing path.
    void OpenDocumentFile(const std::string& path);

    std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const { return m_spDicomPackage; }
    /// What the loader works on; every window's loading operations go to it.
    SeriesLoadingScheduler& GetScheduler() const { return *m_pScheduler; }
    /// Null before start-up made it and after it has gone.
    CMainFrame* GetMainFrame() const { return m_pMainWnd; }
    std::vector<CMainFrame*> GetExtraFrames() const { return m_vecExtraFrames; }
    /// The main window, when there is one, then the extra windows.
    std::vector<CMainFrame*> GetFrames() const;

    /// Called by every frame as it goes; the scheduler forgets what it awaited. An extra window
    /// leaves the list and gives back the volumes no other 3D window shows; the main window stops
    /// a volume build, takes every extra window with it and ends the event loop. Any other frame
    /// (one whose creation failed) changes nothing.
    void RemoveFrame(CMainFrame* frame);
    /// Closes every extra window; the list is empty afterwards.
    void CloseExtraFrames();
    /// Closes the 3D windows other than `keep` that show the series.
    void CloseOther3DWindows(CMainFrame* keep, const std::string& seriesInstanceUID);
    /// 2 when a 3D window shows the series as primary or fusion volume, 1 when a cascade window
    /// shows it, else 0 (the frame's WindowKind answers).
    static int GetSeriesViewKind(const CMainFrame* frame, const std::string& seriesInstanceUID);
    bool FindSeriesIn3DWindows(const std::string& seriesInstanceUID) const;
    bool IsSeriesShownIn3D(const std::string& seriesInstanceUID) const;

    bool GetHidePatientData() const { return m_bHidePatientData; }
    /// Stores a changed value, tells whoever listens and repaints the navigation panes and cells
    /// of every window.
    void SetHidePatientData(bool hide);

    /// Extra windows closed, a new 2D workflow control and a 1 x 1 layout for the main window,
    /// its navigation pane cleared, a new empty package and workspace (reports of earlier opens
    /// are dropped from then on).
    void ResetWorkspace();

    /// The commands the application owns, with their handlers and update rules.
    static const CommandMap<CVornDicomViewerApp>& GetCommandMap();
    /// Runs one of the application's commands (without asking its rule); false for any other id.
    bool OnCommand(CommandId id) override;
    bool OnUpdateCommand(CommandId id, CommandState& state) override;
    void OnOpenDicomFolders();
    void OnOpenDicomFiles();
    void OnAppendDicomFolders();
    void OnAppendDicomFiles();
    /// Shows the 3D window of the active series: brings an open one to the front, says in the
    /// status bar why a series is no volume, opens one at once over volumes already built, and
    /// otherwise builds the volumes on a thread of its own and opens the window when they are
    /// done, while every window stays responsive. Closing the main window or a new workspace stops
    /// the build; F4 for another series replaces it, for the same series changes nothing.
    void OnOpen3DWindow();
    /// The series whose volumes "Open 3D Window" is building; empty when none is.
    std::shared_ptr<QevDatapackage::QevDicomSeries> GetVolumeBuildSeries() const;
    void OnOpenCascadeWindow();
    /// The About box, modal.
    void OnAppAbout();

signals:
    /// The hide-patient-data flag changed (SetHidePatientData).
    void HidePatientDataChanged(bool hide);

protected:
    // Start-up steps that reach outside the process (dialogs, signal handlers, the log file) or
    // that later parts of the viewer supply; a test replaces them to watch the order.
    virtual void ShowHomePage();
    virtual void InitCrashReports();
    virtual void InitLogging();
    /// Makes the toolkit's data dictionary on this thread before any worker reads a tag; false,
    /// saying why on standard error and in the log, when it cannot be loaded.
    bool LoadDataDictionary();
    /// The controller of the main window; empty while the viewer has no 2D workflow control.
    virtual std::shared_ptr<IWorkFlowControl> CreateWorkFlow2DControl();
    /// The notifier through which the loader reports one open to the main window (made for the
    /// current workspace); an empty one makes the open fail.
    virtual std::shared_ptr<QevDatapackage::ILoadingNotifier> CreateLoadingNotifier();
    /// Adds a frame made elsewhere to the extra windows.
    void AddExtraFrame(CMainFrame* frame);
    /// The stop request of the next volume build of "Open 3D Window".
    virtual std::shared_ptr<VornDicomCommon::StopRequest> CreateVolumeBuildStop();
    /// The end of a volume build, posted by its thread.
    bool event(QEvent* event) override;

private:
    struct VolumeBuild;

    /// The new window; null when it could not be made.
    CMainFrame* Open3DWindow(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume);
    void StartVolumeBuild(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series);
    void OnVolumeBuilt(std::uint64_t id);
    /// Asks a running build to stop and waits for its thread (a slice per worker at most) until
    /// the deadline; false when it was still running then (it stays the running build).
    bool StopVolumeBuild(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    void OpenWithPicker(bool folders, bool append);
    void ReleaseFrameVolumes(CMainFrame* frame);

    std::vector<CMainFrame*> m_vecExtraFrames; // not owned: each frame deletes itself when closed
    std::shared_ptr<QevDatapackage::QevDicomPackage> m_spDicomPackage;
    std::vector<std::string> m_vecPendingPaths;
    std::string m_missingPath;
    bool m_bHidePatientData = false;
    CMainFrame* m_pMainWnd = nullptr; // not owned: deletes itself when closed
    std::unique_ptr<ILoadingHost> m_pLoadingHost; // the scheduler's view of the windows above
    std::unique_ptr<SeriesLoadingScheduler> m_pScheduler;
    std::unique_ptr<VolumeBuild> m_pVolumeBuild;
    std::uint64_t m_nextVolumeBuild = 0;
    std::chrono::steady_clock::time_point m_exitDeadline = std::chrono::steady_clock::time_point::max();
    bool m_bWorkersStopped = true;
    bool m_bExited = false; ///< ExitInstance has run
};
