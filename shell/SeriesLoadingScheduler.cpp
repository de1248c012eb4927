/*
 * Feeds the loader one command at a time and shares its results among the package, the cells and
 * the status line. Scan reports collect pending files by series. When the scan ends, a command
 * ends or a series is asked for while idle, LoadNextSeries takes the chosen series' work out and
 * posts it as a full load or a pre-read. Progress reports add images and headers; the final report
 * puts the undone rest back and starts the next choice. m_spLoadingSeries marks the running
 * command, and reports of a replaced workspace are dropped.
 */
#include "shell/SeriesLoadingScheduler.h"

#include <algorithm>

#include "cells/Cell.h"
#include "cells/IWorkFlowControl.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/records/IDataNotifier.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/AyncLoadingNotifier.h"
#include "shell/ILoaderControl.h"
#include "shell/ILoadingHost.h"
#include "shell/ILoadingWindow.h"
#include "shell/LoadingProgressText.h"
#include "shell/MainWindowLink.h"
#include "shell/SeriesLoadChoice.h"
#include "shell/ShellLogger.h"
#include "shell/WindowKind.h"

namespace
{
// A window on its own, without application: it is the main window and there is nothing else.
class LoneWindowHost : public ILoadingHost
{
public:
    explicit LoneWindowHost(ILoadingWindow& window) : m_window(window) {}

    ILoadingWindow* GetMainWindow() const override { return &m_window; }
    std::vector<ILoadingWindow*> GetExtraWindows() const override { return {}; }
    std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const override { return nullptr; }
    bool IsSeriesShownIn3D(const std::string&) const override { return false; }
    void CloseOther3DWindows(const ILoadingWindow*, const std::string&) override {}

private:
    ILoadingWindow& m_window;
};
} // namespace

SeriesLoadingScheduler::SeriesLoadingScheduler(ILoadingHost& host) : m_host(host)
{
}

// m_host is bound to what m_ownHost points to, so m_ownHost has to be declared before m_host in
// the class: members are initialised in the order of their declaration, not of this list.
SeriesLoadingScheduler::SeriesLoadingScheduler(ILoadingWindow& window)
    : m_ownHost(std::make_unique<LoneWindowHost>(window)), m_host(*m_ownHost)
{
}

SeriesLoadingScheduler::~SeriesLoadingScheduler() = default;

// Rounds to the nearest whole percent: 1 of 3 gives 33, 2 of 3 gives 67. A total of 0 is taken as
// 1, so 0 of 0 gives 0 instead of a division by zero.
std::uint64_t SeriesLoadingScheduler::Percent(std::uint64_t done, std::uint64_t total)
{
    const float quotient = static_cast<float>(done) / static_cast<float>(std::max<std::uint64_t>(total, 1));
    return static_cast<std::uint64_t>(static_cast<double>(quotient * 100.0f) + 0.5);
}

bool SeriesLoadingScheduler::IsStale(std::uint64_t workspace)
{
    return workspace != MainWindowLink::CurrentWorkspace();
}

void SeriesLoadingScheduler::SetLoaderControl(std::shared_ptr<ILoaderControl> loader)
{
    m_spLoader = std::move(loader);
}

// The process's loader is fetched at the first need, so one set before that is used in its place.
// Setting null brings the fallback back at the next call.
ILoaderControl& SeriesLoadingScheduler::Loader()
{
    if (!m_spLoader)
        m_spLoader = ILoaderControl::Process();
    return *m_spLoader;
}

void SeriesLoadingScheduler::ShowMainStatus(const std::string& text)
{
    if (ILoadingWindow* main = m_host.GetMainWindow())
        main->ShowStatus(text);
}

std::string SeriesLoadingScheduler::EndStatus(bool accepted)
{
    // Added to a running tally, so the text still names earlier refusals when the status is shown
    // again. A scan that does not append starts the tally afresh.
    m_memoryRefused.Add(QevDatapackage::MemoryRefusals::Take());
    if (m_memoryRefused.Files() == 0 && m_memoryRefused.notRead == 0)
        return accepted ? StatusText::kReady : StatusText::kNothingTaken;
    // Nothing is left to do, also when nothing could be taken: the refusals say why.
    return std::string(StatusText::kReady) + ". " + MemoryShortText(m_memoryRefused);
}

void SeriesLoadingScheduler::ShowMainProgress(bool accepted)
{
    ILoadingWindow* main = m_host.GetMainWindow();
    if (!main)
        return;
    // The scan comes first because an appending open can run while a command is still loading.
    // After it, m_nLoadTotal tells the two commands apart: a full load sets it, while it stays 0
    // during a pre-read, whose progress is the share of all files processed.
    if (m_bScanning && m_nScanPercent >= 0)
        main->ShowStatus(LoadingProgressText(StatusText::kScanning, static_cast<std::uint64_t>(m_nScanPercent)));
    else if (m_bScanning)
        main->ShowStatus(std::string(StatusText::kScanning) + "...");
    else if (m_spLoadingSeries && m_nLoadTotal != 0)
        main->ShowSeriesStatus(m_spLoadingSeries->GetSeriesDescription(), Percent(m_nLoadDone, m_nLoadTotal),
                               m_spLoadingSeries);
    else if (m_spLoadingSeries)
        main->ShowStatus(LoadingProgressText(StatusText::kScanning, Percent(m_nProcessedFiles, m_nTotalFiles)));
    else
        main->ShowStatus(EndStatus(accepted));
}

// The main window's line also reports the loader, so being ready there gives way to a scan or
// command still running.
void SeriesLoadingScheduler::ShowReady(ILoadingWindow& window)
{
    if (&window == m_host.GetMainWindow())
        ShowMainProgress();
    else
        window.ShowStatus(StatusText::kReady);
}

void SeriesLoadingScheduler::BeginScanningFolder(bool append)
{
    OFLOG_INFO(ShellLogger(), "BeginScanningFolder Start");
    if (!append)
    {
        // What the files of an earlier open were refused is not this one's to say.
        QevDatapackage::MemoryRefusals::Take();
        m_memoryRefused = QevDatapackage::MemoryRefusals::Tally();
        // A new workspace: nothing pending or counted belongs to it. The running command (if
        // any) hands its rest back soon; its reports are dropped as they belong to the old one.
        if (m_spLoadingSeries)
            Loader().SetInterrupt(true);
        m_mapPendingFiles.Clear();
        m_nTotalFiles = 0;
        m_nProcessedFiles = 0;
        m_nLoadTotal = 0;
        m_nLoadDone = 0;
        // The old command may still be running, but its final report will be stale and start
        // nothing. With the mark cleared, the end of the new scan can post a command without
        // waiting for it.
        m_spLoadingSeries.reset();
    }
    // An appending open keeps the running command's series: its final report still comes here.
    m_bAppend = append;
    m_bScanning = true;
    // -1 means that no percent is known yet: the status shows the scan without a number until a
    // report brings a count of folders.
    m_nScanPercent = -1;
    ++m_nScansBegun;
    m_bFileAccepted = false;
    m_spPrioritySeries.reset();
    ShowMainProgress();
    OFLOG_INFO(ShellLogger(), "BeginScanningFolder End");
}

void SeriesLoadingScheduler::EndScanningFolder()
{
    OFLOG_INFO(ShellLogger(), "EndScanningFolder Start");
    ShowMainProgress(FinishScan());
    OFLOG_INFO(ShellLogger(), "EndScanningFolder End");
}

// Leaves the status to its callers: EndScanningFolder shows it at once, OnScannedFolder just when
// no load follows. The accepted flag is read before it is cleared for the next scan.
bool SeriesLoadingScheduler::FinishScan()
{
    const bool accepted = m_bFileAccepted;
    m_bScanning = false;
    m_bFileAccepted = false;
    return accepted;
}

SeriesLoadingScheduler::SeriesPtr SeriesLoadingScheduler::SeriesOfEndedCommand(const std::string& seriesUID) const
{
    // By the report's own UID: work handed back always returns to the series it was taken from.
    if (m_spLoadingSeries && m_spLoadingSeries->GetSeriesInstanceUID() == seriesUID)
        return m_spLoadingSeries;
    const auto package = m_host.GetDicomPackage();
    return package ? package->FindSeries(seriesUID) : nullptr;
}

void SeriesLoadingScheduler::PutBack(const SeriesPtr& series, const std::vector<std::string>& files)
{
    if (files.empty())
        return;
    // LoadNextSeries counts the files of a full load as processed when it posts them, so those
    // handed back are taken off again: 100 posted and 60 returned leave 40. The counter is
    // unsigned, and the minimum keeps it from wrapping below 0.
    m_nProcessedFiles -= std::min<std::uint64_t>(m_nProcessedFiles, files.size());
    m_mapPendingFiles.Append(series, files);
}

// A wish is stored as the priority series and takes effect at the next choice: at the end of a
// running scan, at once when the loader is idle, or after the running command has been
// interrupted. Null means that what was just put on show needs no loading.
void SeriesLoadingScheduler::RequestSeries(const SeriesPtr& candidate)
{
    if (!candidate)
    {
        // A full load of a series that may not be shown any more yields.
        if (m_spLoadingSeries && m_nLoadTotal != 0)
            Loader().SetInterrupt(true);
    }
    else if (m_bScanning)
        m_spPrioritySeries = candidate;
    else if (!m_spLoadingSeries)
    {
        m_spPrioritySeries = candidate;
        LoadNextSeries();
    }
    else if (candidate == m_spLoadingSeries && m_nLoadTotal != 0)
        return; // its full load is running already
    else
    {
        // The running command hands its rest back; its final report starts the priority series.
        m_spPrioritySeries = candidate;
        // This is also the way for a candidate that is just being pre-read: its rest comes back
        // with OnPreLoadedFiles, and the priority then gets it a full load.
        Loader().SetInterrupt(true);
    }
}

int SeriesLoadingScheduler::OnScanningFolder(std::unique_ptr<ScanningFolderPayload> payload, std::uint64_t workspace)
{
    if (!payload || IsStale(workspace))
        return 0;
    ILoadingWindow* main = m_host.GetMainWindow();
    if (main)
        main->ShowNavigatePanel();
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = payload->image;
    std::vector<std::string> files = std::move(payload->files);
    // How far the scan has come, once its walk has found every folder.
    if (payload->lists > 0 && m_bScanning)
    {
        const auto percent = static_cast<std::int64_t>(Percent(payload->searched, payload->lists));
        // Many reports fall within the same percent; the status is rewritten when the number
        // changes.
        if (percent != m_nScanPercent)
        {
            m_nScanPercent = percent;
            ShowMainProgress();
        }
    }
    payload.reset();
    const auto package = m_host.GetDicomPackage();
    if (!image || !package)
        return 0;

    // A cell that knows the image it showed keeps it and repaints: a tree of a folder per slice
    // would otherwise render the shown series again in every turn of its scan.
    const ImageMap shown = main ? GetShownImages(*main) : ImageMap();
    // AddImages returns 0 when it took nothing. The report's files still need their series then,
    // so it is looked up by the image's identifiers; without files there is nothing left to do for
    // it.
    SeriesPtr series;
    if (package->AddImages({image}, main ? main->CreateDataNotifier() : nullptr) != 0)
        series = image->GetSeries();
    else if (!files.empty())
    {
        series = package->GetSeries(image->GetSeriesInstanceUID(), image->GetStudyInstanceUID(), image->GetPatientID());
        OFLOG_INFO(ShellLogger(), "OnScanningFolder: NO spDicomImage Or Insert Fail");
    }
    if (!series)
    {
        OFLOG_WARN(ShellLogger(), "OnScanningFolder: No spDcmSeries");
        return 0;
    }
    m_bFileAccepted = true;
    if (files.empty())
        series->SetLoadCompleted(true);
    else
    {
        series->SetLoadCompleted(false);
        series->SetVolumeCheckValid(false);
        // The total grows with each report while the scan runs, and files of a series seen before
        // are added to those it already has pending.
        m_nTotalFiles += files.size();
        m_mapPendingFiles.Append(series, files);
    }
    if (main)
        OnSeriesUpdated(*main, series, shown);
    return 0;
}

int SeriesLoadingScheduler::OnScannedFolder(std::uint64_t workspace)
{
    if (IsStale(workspace))
        return 0; // the scan of a replaced open ends without touching the current one
    OFLOG_INFO(ShellLogger(), "OnScannedFolder Start");
    // Ready only once nothing is left to load either: the line goes from the scan straight to what
    // follows it.
    OFLOG_INFO(ShellLogger(), "EndScanningFolder Start");
    const bool accepted = FinishScan();
    OFLOG_INFO(ShellLogger(), "EndScanningFolder End");
    OFLOG_INFO(ShellLogger(), "OnScannedFolder End");
    const bool started = LoadNextSeries();
    if (!started)
        ShowMainProgress(accepted);
    return started ? 1 : 0;
}

int SeriesLoadingScheduler::OnPreLoadingFiles(std::unique_ptr<PreLoadingPayload> payload, std::uint64_t workspace)
{
    if (!payload || IsStale(workspace))
        return 0;
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = payload->image;
    Headers headers = std::move(payload->preInfos);
    // The percent is compared before and after so that the text changes at whole steps: going from
    // 10 to 11 of 1000 files stays at 1 and writes nothing.
    const std::uint64_t before = Percent(m_nProcessedFiles, m_nTotalFiles);
    m_nProcessedFiles += payload->count;
    const std::uint64_t after = Percent(m_nProcessedFiles, m_nTotalFiles);
    payload.reset();
    if (before != after)
        ShowMainStatus(LoadingProgressText(StatusText::kScanning, after));

    const auto package = m_host.GetDicomPackage();
    if (!package)
        return 0;
    ILoadingWindow* main = m_host.GetMainWindow();
    const auto notifier = main ? main->CreateDataNotifier() : nullptr;
    if (image)
    {
        const ImageMap shown = main ? GetShownImages(*main) : ImageMap();
        if (package->AddImages({image}, notifier) != 0 && main)
            OnSeriesUpdated(*main, image->GetSeries(), shown);
    }
    if (!headers.empty() && headers.front())
    {
        // The first header picks the series for the whole batch, so the headers of one report must
        // belong to the same series.
        const auto& first = headers.front();
        const SeriesPtr series =
            package->GetSeries(first->GetSeriesInstanceUID(), first->GetStudyInstanceUID(), first->GetPatientID());
        if (series)
        {
            series->AddPreInfos(headers);
            if (notifier)
                notifier->NotifySeriesUpdated(series); // its tile counts the headers
        }
    }
    return 0;
}

int SeriesLoadingScheduler::OnPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload, std::uint64_t workspace)
{
    // Comes before the check for a stale report: a new open interrupts the old workspace's
    // command, whose final report is stale by the time it arrives. Returning first would leave the
    // interrupt set for the commands that follow.
    Loader().SetInterrupt(false);
    if (!payload || IsStale(workspace))
        return 0;
    const std::string seriesUID = payload->seriesUID;
    std::vector<std::string> files = std::move(payload->files);
    payload.reset();
    if (const SeriesPtr series = SeriesOfEndedCommand(seriesUID))
    {
        PutBack(series, files);
        // A series found as the first file of a folder whose other files all belong to other
        // series has nothing left to load: it is complete, or it would wait for ever.
        if (files.empty() && !IsSeriesPendingLoad(series))
            series->SetLoadCompleted(true);
    }
    // Has to be cleared before the next choice, because LoadNextSeries does nothing while a
    // command is marked as running.
    m_spLoadingSeries.reset();
    const bool started = LoadNextSeries();
    if (!started)
        ShowMainProgress();
    return started ? 1 : 0;
}

int SeriesLoadingScheduler::OnLoadingImages(std::unique_ptr<LoadingPayload> payload, std::uint64_t workspace)
{
    if (!payload || IsStale(workspace))
        return 0;
    std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images = std::move(payload->images);
    const std::uint64_t before = Percent(m_nLoadDone, m_nLoadTotal);
    // Counted before the images are looked at, so files that gave no image still move the progress
    // on.
    m_nLoadDone += payload->count;
    const std::uint64_t after = Percent(m_nLoadDone, m_nLoadTotal);
    payload.reset();
    if (images.empty() || !images.front())
        return 0;
    const auto& first = images.front();

    if (before != after && m_spLoadingSeries)
    {
        // The windows mask it by the series' patient while patient data is hidden.
        const std::string description = m_spLoadingSeries->GetSeriesDescription();
        if (ILoadingWindow* main = m_host.GetMainWindow())
            main->ShowSeriesStatus(description, after, m_spLoadingSeries);
        // The windows waiting for this series show its progress too.
        const std::string uid = first->GetSeriesInstanceUID();
        for (ILoadingWindow* window : m_host.GetExtraWindows())
        {
            const SeriesList awaited = GetAwaitedSeries(window);
            if (std::any_of(awaited.begin(), awaited.end(),
                            [&](const SeriesPtr& one) { return one && one->GetSeriesInstanceUID() == uid; }))
                window->ShowSeriesStatus(description, after, m_spLoadingSeries);
        }
    }

    const auto package = m_host.GetDicomPackage();
    if (!package)
        return 0;
    ILoadingWindow* main = m_host.GetMainWindow();
    const ImageMap shown = main ? GetShownImages(*main) : ImageMap();
    if (package->AddImages(images, main ? main->CreateDataNotifier() : nullptr) == 0)
        return 0;
    // The first image may have no series although others of the batch were added; the package is
    // then asked by the image's identifiers.
    SeriesPtr series = first->GetSeries();
    if (!series)
        series = package->GetSeries(first->GetSeriesInstanceUID(), first->GetStudyInstanceUID(), first->GetPatientID());
    if (series && main)
        OnSeriesUpdated(*main, series, shown);
    return 0;
}

int SeriesLoadingScheduler::OnLoadedImages(std::unique_ptr<LoadedPayload> payload, std::uint64_t workspace)
{
    // As in OnPreLoadedFiles, a stale report too must lift the interrupt that ended its command.
    Loader().SetInterrupt(false);
    if (!payload || IsStale(workspace))
        return 0;
    const std::string seriesUID = payload->seriesUID;
    Headers headers = std::move(payload->preInfos);
    std::vector<std::string> files = std::move(payload->files);
    payload.reset();

    if (const SeriesPtr series = SeriesOfEndedCommand(seriesUID))
    {
        PutBack(series, files);
        if (!headers.empty())
            series->AddPreInfos(headers);
        // Complete only when nothing of the series is left anywhere (an appending open may have
        // found more of its files while it loaded).
        if (headers.empty() && files.empty() && !IsSeriesPendingLoad(series))
            series->SetLoadCompleted(true);
        else
        {
            series->SetLoadCompleted(false);
            series->SetVolumeCheckValid(false);
        }
    }
    m_spLoadingSeries.reset();
    m_nLoadTotal = 0;
    m_nLoadDone = 0;
    // Must run before LoadNextSeries. That call takes a series' files and headers out of the
    // pending stores, so an awaited series whose load had just been posted would look finished
    // here and be put into its window too early.
    LoadAwaitedSeries();
    const bool started = LoadNextSeries();
    if (!started)
        ShowMainProgress();
    return started ? 1 : 0;
}

bool SeriesLoadingScheduler::SelectNextSeriesToLoad(SeriesPtr& series, Headers& headers,
                                                    std::vector<std::string>& files, bool& load)
{
    // The situation is gathered anew for each choice, so cells and windows changed since the last
    // command count at once.
    SeriesLoadChoice::Situation situation;
    situation.priority = m_spPrioritySeries;
    for (const ILoadingWindow* window : m_host.GetExtraWindows())
    {
        const SeriesList awaited = GetAwaitedSeries(window);
        situation.awaited.insert(situation.awaited.end(), awaited.begin(), awaited.end());
    }
    if (const ILoadingWindow* main = m_host.GetMainWindow())
    {
        if (const std::shared_ptr<Cell> active = main->GetActiveCell())
            situation.active = active->GetSeries();
        for (const std::shared_ptr<Cell>& cell : main->GetCells())
        {
            if (SeriesPtr shown = cell->GetSeries())
                situation.shown.push_back(std::move(shown));
        }
    }

    const SeriesLoadChoice choice = SeriesLoadChoice::Choose(situation, m_mapPendingFiles);
    // The priority holds for one choice. If its series had no work left, it is dropped here and
    // does not come up again later.
    m_spPrioritySeries.reset();
    if (!choice.series)
        return false;
    series = choice.series;
    load = choice.load;
    // A pre-read leaves the headers with the series, as they have been read already. Both takes
    // empty their source, so the caller has to put the work back if it cannot post it.
    if (load)
        headers = series->TakePendingPreInfos();
    files = m_mapPendingFiles.Take(series);
    return true;
}

bool SeriesLoadingScheduler::LoadNextSeries()
{
    // One command at a time: the running one's final report asks again.
    if (m_spLoadingSeries)
        return false;

    SeriesPtr series;
    Headers headers;
    std::vector<std::string> files;
    bool load = false;
    if (!SelectNextSeriesToLoad(series, headers, files, load))
        return false;

    const auto notifier = std::make_shared<AyncLoadingNotifier>();
    const std::string uid = series->GetSeriesInstanceUID();
    const bool posted =
        load ? Loader().PostLoading(uid, headers, files, notifier) : Loader().PostPreLoading(uid, files, notifier);
    if (!posted)
    {
        // Nothing will run it: the work stays with its series.
        m_mapPendingFiles.Append(series, files);
        if (!headers.empty())
            series->AddPreInfos(headers);
        return false;
    }
    m_spLoadingSeries = series;
    if (load)
    {
        // Files loaded in full skip the pre-read and count as processed here. Headers were counted
        // when they were pre-read, so they add to the load's total alone: 30 files and 20 headers
        // raise the processed count by 30 and set the total to 50.
        m_nProcessedFiles += files.size();
        m_nLoadTotal = files.size() + headers.size();
        m_nLoadDone = 0;
    }
    ShowMainProgress();
    return true;
}

// The handlers call this before they add images, so the map tells what each cell showed until
// then. Cells without an image are left out, and RefreshCell passes null for them.
SeriesLoadingScheduler::ImageMap SeriesLoadingScheduler::GetShownImages(const ILoadingWindow& window)
{
    ImageMap shown;
    for (const std::shared_ptr<Cell>& cell : window.GetCells())
    {
        if (auto image = cell->GetImage())
            shown[cell->m_index] = std::move(image);
    }
    return shown;
}

void SeriesLoadingScheduler::RefreshCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series,
                                         const ImageMap& shown)
{
    // Once per turn of the event loop, however many reports came: a render per report would
    // hold the interface thread in paints and the render thread in frames nobody sees.
    const auto entry = shown.find(cell->m_index);
    m_cellRefreshes.AskRefresh(cell, series, entry != shown.end() ? entry->second : nullptr);
}

void SeriesLoadingScheduler::OnSeriesUpdated(ILoadingWindow& window, const SeriesPtr& series, const ImageMap& shown)
{
    if (!series)
        return;
    if (m_bOpenNextSeries)
    {
        // Cleared before opening, so the first series to arrive is opened and later ones are
        // treated as plain updates.
        m_bOpenNextSeries = false;
        window.SelectSeries({series});
        OnOpenSeries(window, series);
        return;
    }
    const std::vector<std::shared_ptr<Cell>> cells = window.GetCells();
    const std::shared_ptr<Cell> active = window.GetActiveCell();
    if (active && active->GetSeries() == series)
    {
        for (const std::shared_ptr<Cell>& cell : cells)
        {
            const SeriesPtr cellSeries = cell->GetSeries();
            if (cellSeries == series)
                RefreshCell(cell, series, shown);
            else if (cellSeries)
                m_cellRefreshes.AskReferenceLines(cell);
        }
        return;
    }
    // The active cell shows something else, so one cell is enough: the last in the window's order
    // that shows the series. Reference lines are not asked for in this case.
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    {
        if ((*it)->GetSeries() == series)
        {
            RefreshCell(*it, series, shown);
            return;
        }
    }
}

// Returns 0 when there is no active cell to open into, otherwise 1, also when the series is null
// or already in the cell and nothing is done.
int SeriesLoadingScheduler::OnOpenSeries(ILoadingWindow& window, const SeriesPtr& series)
{
    const std::shared_ptr<Cell> active = window.GetActiveCell();
    if (!active)
        return 0;
    if (!series || active->GetSeries() == series)
        return 1;
    LoadSeriesIntoCell(window, active, {series});
    return 1;
}

void SeriesLoadingScheduler::LoadSeriesIntoLayout(ILoadingWindow& window, const SeriesList& series)
{
    const std::shared_ptr<IWorkFlowControl> control = window.GetWorkFlowControl();
    if (!control)
        return;
    if (m_spLoadingSeries)
        Loader().SetInterrupt(true);
    SeriesPtr next;
    // Each series goes to the cell of its own index. Of those that were placed and have work
    // pending, the last one becomes the priority; the others are found later as shown series.
    for (size_t i = 0; i < series.size(); ++i)
    {
        SeriesPtr replaced;
        std::string error;
        if (control->LoadOneSeriesToCellAt(static_cast<int>(i), series[i], replaced, error) &&
            IsSeriesPendingLoad(series[i]))
            next = series[i];
    }
    window.RefreshReferenceLines();
    if (!next)
        return;
    m_spPrioritySeries = next;
    // If the interrupted command has not ended yet, this does nothing and the priority stays
    // stored; the command's final report then makes the choice.
    LoadNextSeries();
}

void SeriesLoadingScheduler::LoadSeriesIntoCell(ILoadingWindow& window, const std::shared_ptr<Cell>& cell,
                                                const SeriesList& series)
{
    const std::shared_ptr<IWorkFlowControl> control = window.GetWorkFlowControl();
    if (!control || !cell)
        return;
    const bool volumes = window.GetWindowKind().ShowsVolumes();
    IWorkFlowControl::SeriesList replaced;
    std::string error;
    // A window without volumes takes the series at once and is filled as images arrive. On failure
    // it keeps the error in its status line, and no loading is asked for.
    if (!volumes)
    {
        if (!control->LoadSeriesToCell(cell, series, replaced, error))
        {
            window.ShowStatus(error);
            return;
        }
        ShowReady(window);
        window.RefreshReferenceLines();
    }

    SeriesPtr candidate;
    for (const SeriesPtr& one : series)
    {
        // The running series is compared separately: its files and headers were taken out when its
        // command was posted, so it no longer counts as pending although it is incomplete.
        if (one && (IsSeriesPendingLoad(one) || one == m_spLoadingSeries))
        {
            candidate = one;
            break;
        }
    }
    if (volumes)
    {
        if (candidate)
            SetAwaitedSeries(&window, series); // put into the window once nothing of them is pending
        else
        {
            if (!control->LoadSeriesToCell(cell, series, replaced, error))
            {
                window.ShowStatus(error);
                return;
            }
            ShowReady(window);
            ReleaseReplacedVolumes(&window, series, replaced);
        }
    }
    RequestSeries(candidate);
}

void SeriesLoadingScheduler::LoadAwaitedSeries()
{
    // Loading into one window may close others; a closed window is forgotten on its way out, so
    // nothing awaits it and it is passed over untouched.
    for (ILoadingWindow* window : m_host.GetExtraWindows())
    {
        const SeriesList awaited = GetAwaitedSeries(window);
        // One pending series holds back the window's whole list, because all of them are put in
        // together.
        if (awaited.empty() || std::any_of(awaited.begin(), awaited.end(),
                                           [this](const SeriesPtr& one) { return IsSeriesPendingLoad(one); }))
            continue;
        // The entry goes before the attempt, so a load that fails shows its error once and is not
        // tried again at each final report. The list used below is a copy and outlives the entry.
        SetAwaitedSeries(window, {});
        const auto control = window->GetWorkFlowControl();
        if (!control)
            continue;
        IWorkFlowControl::SeriesList replaced;
        std::string error;
        if (!control->LoadSeries(awaited, replaced, error))
        {
            window->ShowStatus(error);
            continue;
        }
        window->ShowStatus(StatusText::kReady);
        if (window->GetWindowKind().ShowsVolumes())
            ReleaseReplacedVolumes(window, awaited, replaced);
    }
}

// Called after the new series are in the window, so the host answers for the new state: a replaced
// series that is still shown in 3D keeps its volumes.
void SeriesLoadingScheduler::ReleaseReplacedVolumes(const ILoadingWindow* window, const SeriesList& loaded,
                                                    const SeriesList& replaced)
{
    for (const SeriesPtr& series : replaced)
    {
        if (series && !m_host.IsSeriesShownIn3D(series->GetSeriesInstanceUID()))
            series->ClearVolumes();
    }
    for (const SeriesPtr& series : loaded)
    {
        if (series)
            m_host.CloseOther3DWindows(window, series->GetSeriesInstanceUID());
    }
}

bool SeriesLoadingScheduler::IsSeriesPendingLoad(const SeriesPtr& series) const
{
    return SeriesLoadChoice::HasWorkPending(series, m_mapPendingFiles);
}

// Goes by the host's window order, then by each window's list, and gives null when no awaited
// series has work pending.
SeriesLoadingScheduler::SeriesPtr SeriesLoadingScheduler::FindSeriesPendingFor3DWindows() const
{
    for (const ILoadingWindow* window : m_host.GetExtraWindows())
    {
        for (const SeriesPtr& series : GetAwaitedSeries(window))
        {
            if (IsSeriesPendingLoad(series))
                return series;
        }
    }
    return nullptr;
}

SeriesLoadingScheduler::SeriesList SeriesLoadingScheduler::GetAwaitedSeries(const ILoadingWindow* window) const
{
    for (const AwaitedEntry& entry : m_vecAwaitedSeries)
    {
        if (entry.first == window)
            return entry.second;
    }
    return {};
}

// Keeps at most one entry per window by removing the old one first. An empty list therefore just
// ends the waiting, and a null window is not stored.
void SeriesLoadingScheduler::SetAwaitedSeries(const ILoadingWindow* window, const SeriesList& series)
{
    ForgetWindow(window);
    if (window && !series.empty())
        m_vecAwaitedSeries.emplace_back(window, series);
}

// Entries are matched by window pointer, so a closing window has to be removed here before it is
// gone. Calling this for a window that awaits nothing changes nothing.
void SeriesLoadingScheduler::ForgetWindow(const ILoadingWindow* window)
{
    m_vecAwaitedSeries.erase(std::remove_if(m_vecAwaitedSeries.begin(), m_vecAwaitedSeries.end(),
                                            [&](const AwaitedEntry& entry) { return entry.first == window; }),
                             m_vecAwaitedSeries.end());
}
