#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dicomdata/memory/MemoryRefusals.h"
#include "shell/CellRefreshQueue.h"
#include "shell/PendingFiles.h"

class Cell;
class ILoaderControl;
class ILoadingHost;
class ILoadingWindow;
struct LoadedPayload;
struct LoadingPayload;
struct PreLoadedPayload;
struct PreLoadingPayload;
struct ScanningFolderPayload;

namespace QevDatapackage
{
class QevDicomImage;
class QevDicomPreINFO;
class QevDicomSeries;
}

/// Decides what the loader works on and turns its reports into the data tree, the cells and the
/// status texts. It keeps the work still to do per series (files pending, and the pre-read
/// headers each series holds), starts one loading or pre-loading command at a time, and orders
/// the work so that what the user looks at is loaded first: the series asked for, a series a 3D
/// window awaits and the series the main window's cells show are loaded in full, any other series
/// only has its headers pre-read.
///
/// One per application; the frames call it. It reaches the windows only through ILoadingHost and
/// ILoadingWindow, and the loader through ILoaderControl. UI thread only.
class SeriesLoadingScheduler
{
public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;
    using SeriesList = std::vector<SeriesPtr>;
    using Headers = std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>;
    /// Layout index -> image a cell shows.
    using ImageMap = std::map<int, std::shared_ptr<QevDatapackage::QevDicomImage>>;

    /// `host` is not owned and outlives the scheduler.
    explicit SeriesLoadingScheduler(ILoadingHost& host);
    /// The scheduler of a window on its own, without application: that window is the main window
    /// and the only one, and there is no data tree. `window` outlives the scheduler.
    explicit SeriesLoadingScheduler(ILoadingWindow& window);
    ~SeriesLoadingScheduler();
    SeriesLoadingScheduler(const SeriesLoadingScheduler&) = delete;
    SeriesLoadingScheduler& operator=(const SeriesLoadingScheduler&) = delete;

    /// The loader to steer; the process-wide one until a test sets another.
    void SetLoaderControl(std::shared_ptr<ILoaderControl> loader);

    /// A scan begins: "Scanning Folder...". Without `append` the work of the previous open is
    /// forgotten and a command still running is interrupted.
    void BeginScanningFolder(bool append);
    /// The scan ends: the status line says what still runs, else "Ready" when a folder yielded a
    /// series, else "File Type Not Support".
    void EndScanningFolder();
    bool IsScanning() const { return m_bScanning; }
    /// How many scans have begun (BeginScanningFolder).
    std::uint64_t ScansBegun() const { return m_nScansBegun; }
    /// The next series that arrives opens in the main window's active cell.
    void ArmOpenNextSeries() { m_bOpenNextSeries = true; }

    // The loader's reports, each tagged with the workspace (open) it was made for. Reports of an
    // open that a newer one without append replaced are dropped; the two final reports still
    // clear the interrupt flag. Each returns what its window message handler returns.
    int OnScanningFolder(std::unique_ptr<ScanningFolderPayload> payload, std::uint64_t workspace);
    int OnScannedFolder(std::uint64_t workspace);
    int OnPreLoadingFiles(std::unique_ptr<PreLoadingPayload> payload, std::uint64_t workspace);
    int OnPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload, std::uint64_t workspace);
    int OnLoadingImages(std::unique_ptr<LoadingPayload> payload, std::uint64_t workspace);
    int OnLoadedImages(std::unique_ptr<LoadedPayload> payload, std::uint64_t workspace);

    /// The next series to work on (see SeriesLoadChoice), its pending headers (full load only) and
    /// files, both taken from the pending work. False when nothing is pending.
    bool SelectNextSeriesToLoad(SeriesPtr& series, Headers& headers, std::vector<std::string>& files, bool& load);
    /// Starts a loading or pre-loading command for the next series. One command at a time: false
    /// while one is running, when nothing is pending, or when the loader takes no more commands
    /// (the work stays pending then).
    bool LoadNextSeries();

    /// The window's cells follow the series as it grows; the first series after a new controller
    /// opens in the active cell.
    void OnSeriesUpdated(ILoadingWindow& window, const SeriesPtr& series, const ImageMap& shown);
    /// Opens the series in the window's active cell: 0 without active cell, else 1.
    int OnOpenSeries(ILoadingWindow& window, const SeriesPtr& series);
    /// Puts the series into the cell through the window's controller (a window that shows volumes
    /// awaits series still loading); a series with work pending becomes the one loaded next. A 2D
    /// window then refreshes the reference lines of every cell.
    void LoadSeriesIntoCell(ILoadingWindow& window, const std::shared_ptr<Cell>& cell, const SeriesList& series);
    /// Puts the i-th series into the window's cell of layout index i (one that cannot go in is
    /// left out). A command still running is interrupted; the last series that went in with work
    /// pending becomes the one loaded next. The window then refreshes the reference lines of every cell.
    void LoadSeriesIntoLayout(ILoadingWindow& window, const SeriesList& series);
    /// Loads the series the extra windows await once none of them has work pending.
    void LoadAwaitedSeries();
    /// Frees the volumes of replaced series no 3D window shows; closes the other 3D windows that
    /// show a loaded series.
    void ReleaseReplacedVolumes(const ILoadingWindow* window, const SeriesList& loaded, const SeriesList& replaced);

    /// The series still has headers waiting to be loaded, or files pending.
    bool IsSeriesPendingLoad(const SeriesPtr& series) const;
    /// The first series an extra window awaits that still has work pending; empty when none.
    SeriesPtr FindSeriesPendingFor3DWindows() const;
    /// The series a window awaits; empty for any other window.
    SeriesList GetAwaitedSeries(const ILoadingWindow* window) const;
    void SetAwaitedSeries(const ILoadingWindow* window, const SeriesList& series);
    /// The window is going (called before it is destroyed): what it awaited is dropped.
    void ForgetWindow(const ILoadingWindow* window);

    SeriesPtr GetLoadingSeries() const { return m_spLoadingSeries; }
    SeriesPtr GetPrioritySeries() const { return m_spPrioritySeries; }
    std::uint64_t GetTotalFiles() const { return m_nTotalFiles; }
    std::uint64_t GetProcessedFiles() const { return m_nProcessedFiles; }
    std::uint64_t GetLoadTotal() const { return m_nLoadTotal; }
    /// Files of each series not yet pre-read or loaded.
    const PendingFiles& GetPendingFiles() const { return m_mapPendingFiles; }
    /// What the reports asked of the cells that show a growing series, done on the loop's next turn.
    CellRefreshQueue& GetCellRefreshes() { return m_cellRefreshes; }

    /// Progress in percent as the status texts show it: done / max(total, 1), rounded.
    static std::uint64_t Percent(std::uint64_t done, std::uint64_t total);
    /// Layout index -> image of every cell of the window that shows an image.
    static ImageMap GetShownImages(const ILoadingWindow& window);

private:
    using AwaitedEntry = std::pair<const ILoadingWindow*, SeriesList>;

    /// Reports made for an open that a newer one without append has replaced.
    static bool IsStale(std::uint64_t workspace);
    ILoaderControl& Loader();
    /// The series an ending command worked on, by its UID.
    SeriesPtr SeriesOfEndedCommand(const std::string& seriesUID) const;
    /// Work a command handed back returns to its series.
    void PutBack(const SeriesPtr& series, const std::vector<std::string>& files);
    /// The user wants the candidate now: it becomes the priority series, and a command working on
    /// anything else is interrupted. Without a candidate a running full load yields, so that the
    /// choice is made again.
    void RequestSeries(const SeriesPtr& candidate);
    /// The cell shows the series that grew; `shown` holds what the cells showed before.
    void RefreshCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series, const ImageMap& shown);
    void ShowMainStatus(const std::string& text);
    /// The line at the end of a scan or a load: "Ready", or "File Type Not Support" when nothing
    /// was `accepted`; with what the files refused for want of memory since the open began need.
    std::string EndStatus(bool accepted);
    /// The main window's status line says what runs: "Scanning Folder..." while the scan does
    /// ("Scanning Folder...(40%)" once it says how far it has come: the folders searched), the
    /// progress of a pre-load ("Scanning Folder...(40%)") or of a full load ("Reading <series>...
    /// (40%)"), and only when nothing is left to scan or load the line EndStatus gives of an open
    /// that `accepted` files.
    void ShowMainProgress(bool accepted = true);
    /// Series went into a cell of `window`: "Ready" there, unless it is the main window, which
    /// says what still runs (ShowMainProgress).
    void ShowReady(ILoadingWindow& window);
    /// The scan is over (its state only; nothing is shown): whether a folder yielded a series.
    bool FinishScan();

    std::unique_ptr<ILoadingHost> m_ownHost; // only for a window on its own
    ILoadingHost& m_host;
    std::uint64_t m_nTotalFiles = 0;     // files the running scan found
    std::uint64_t m_nProcessedFiles = 0; // files pre-read or handed to a full load
    bool m_bFileAccepted = false;        // some folder yielded a series since the scan began
    std::uint64_t m_nScansBegun = 0;
    QevDatapackage::MemoryRefusals::Tally m_memoryRefused; // files refused for want of memory since the open began
    PendingFiles m_mapPendingFiles;
    bool m_bAppend = false;
    bool m_bScanning = false;
    std::int64_t m_nScanPercent = -1; // how far the running scan has come; -1 while not known
    bool m_bOpenNextSeries = false;
    SeriesPtr m_spLoadingSeries;    // series of the command last started; empty when idle
    std::uint64_t m_nLoadTotal = 0; // headers + files of the running full load; 0 otherwise
    std::uint64_t m_nLoadDone = 0;
    SeriesPtr m_spPrioritySeries;                 // asked for by the user while it still had work pending
    std::vector<AwaitedEntry> m_vecAwaitedSeries; // per extra window; the windows are not owned
    std::shared_ptr<ILoaderControl> m_spLoader;
    CellRefreshQueue m_cellRefreshes;
};
