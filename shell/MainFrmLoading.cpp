// The loading side of CMainFrame: the loader's reports, the choice of the next series to load,
// and the cells following the series as they grow.

#include "shell/MainFrm.h"

#include <QPointer>

#include <algorithm>

#include "cells/CCellControl.h"
#include "cells/Cell.h"
#include "cells/CellPanel.h"
#include "cells/IWorkFlowControl.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/LoadedPayload.h"
#include "dicomdata/LoadingPayload.h"
#include "dicomdata/PreLoadedPayload.h"
#include "dicomdata/PreLoadingPayload.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPackage.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/QevDicomStudy.h"
#include "dicomdata/ScanningFolderPayload.h"
#include "foundation/IObserver.h"
#include "scene/SceneBase.h"
#include "shell/AyncLoadingNotifier.h"
#include "shell/DataNotifier.h"
#include "shell/ILoaderControl.h"
#include "shell/MainWindowLink.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/SeriesLoadChoice.h"
#include "shell/ShellLogger.h"
#include "shell/VornDicomViewer.h"
#include "workflow/ModelId.h"
#include "workflow/VolumeDataModel.h"

namespace
{
using ImageMap = std::map<int, std::shared_ptr<QevDatapackage::QevDicomImage>>;

// Reports made for an open that a newer one without append has replaced.
bool IsStale(std::intptr_t workspace)
{
    return static_cast<std::uint64_t>(workspace) != MainWindowLink::CurrentWorkspace();
}

std::vector<std::shared_ptr<Cell>> CellsOf(const ViewerPanel* viewer)
{
    std::vector<std::shared_ptr<Cell>> cells;
    if (!viewer)
        return cells;
    for (CellPanel* panel : viewer->GetCellPanels())
    {
        CCellControl* control = panel ? panel->GetCellControl() : nullptr;
        if (std::shared_ptr<Cell> cell = control ? control->GetCell() : nullptr)
            cells.push_back(std::move(cell));
    }
    return cells;
}

void Repaint(const std::shared_ptr<Cell>& cell)
{
    if (const auto delegate = cell->GetImageDelegate())
        delegate->Update(-1);
}
} // namespace

std::uint64_t CMainFrame::Percent(std::uint64_t done, std::uint64_t total)
{
    const float quotient = static_cast<float>(done) / static_cast<float>(std::max<std::uint64_t>(total, 1));
    return static_cast<std::uint64_t>(static_cast<double>(quotient * 100.0f) + 0.5);
}

CMainFrame* CMainFrame::SchedulerFrame()
{
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    CMainFrame* main = app ? app->GetMainFrame() : nullptr;
    return main ? main : this;
}

void CMainFrame::SetLoaderControl(std::shared_ptr<ILoaderControl> loader)
{
    m_spLoader = std::move(loader);
}

ILoaderControl& CMainFrame::Loader()
{
    if (!m_spLoader)
        m_spLoader = ILoaderControl::Process();
    return *m_spLoader;
}

bool CMainFrame::IsThreeDimensional() const
{
    // The 3D window's controller is the one whose image data is a volume model.
    return m_spWorkFlowControl &&
           std::dynamic_pointer_cast<VolumeDataModel>(m_spWorkFlowControl->GetModel(ModelImageData)) != nullptr;
}

CMainFrame::SeriesPtr CMainFrame::SeriesOfEndedCommand(const std::string& seriesUID) const
{
    // By the report's own UID: work handed back always returns to the series it was taken from.
    if (m_spLoadingSeries && m_spLoadingSeries->GetSeriesInstanceUID() == seriesUID)
        return m_spLoadingSeries;
    const auto package = GetDicomPackage();
    return package ? package->FindSeries(seriesUID) : nullptr;
}

void CMainFrame::RequestSeries(const SeriesPtr& candidate)
{
    if (m_bScanning)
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
        Loader().SetInterrupt(true);
    }
}

int CMainFrame::OnScanningFolder(std::unique_ptr<ScanningFolderPayload> payload, std::intptr_t workspace)
{
    if (!payload || IsStale(workspace))
        return 0;
    if (m_spWorkFlowControl && !m_spWorkFlowControl->ShowNavigatePanel)
    {
        m_spWorkFlowControl->ShowNavigatePanel = true;
        if (m_pNavigatePanel)
        {
            m_pNavigatePanel->show();
            m_pNavigatePanel->raise();
        }
        LayoutNavigatePanel();
        LayoutViewerPanel();
    }
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = payload->image;
    std::vector<std::string> files = std::move(payload->files);
    payload.reset();
    const auto package = GetDicomPackage();
    if (!image || !package)
        return 0;

    SeriesPtr series;
    if (package->AddImages({image}, std::make_shared<DataNotifier>(this)) != 0)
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
        m_nTotalFiles += files.size();
        m_mapPendingFiles.Append(series, files);
    }
    OnSeriesUpdated(series, ImageMap());
    return 0;
}

int CMainFrame::OnScannedFolder(std::intptr_t workspace)
{
    if (IsStale(workspace))
        return 0; // the scan of a replaced open ends without touching the current one
    OFLOG_INFO(ShellLogger(), "OnScannedFolder Start");
    EndScanningFolder();
    OFLOG_INFO(ShellLogger(), "OnScannedFolder End");
    return LoadNextSeries() ? 1 : 0;
}

int CMainFrame::OnPreLoadingFiles(std::unique_ptr<PreLoadingPayload> payload, std::intptr_t workspace)
{
    if (!payload || IsStale(workspace))
        return 0;
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = payload->image;
    std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>> headers = std::move(payload->preInfos);
    const std::uint64_t before = Percent(m_nProcessedFiles, m_nTotalFiles);
    m_nProcessedFiles += payload->count;
    const std::uint64_t after = Percent(m_nProcessedFiles, m_nTotalFiles);
    payload.reset();
    if (before != after)
        SetStatusText(QString("Scanning Folder...(%1%)").arg(after));

    const auto package = GetDicomPackage();
    if (!package)
        return 0;
    if (image)
    {
        ImageMap shown;
        GetShownImages(shown);
        if (package->AddImages({image}, std::make_shared<DataNotifier>(this)) != 0)
            OnSeriesUpdated(image->GetSeries(), shown);
    }
    if (!headers.empty() && headers.front())
    {
        const auto& first = headers.front();
        const SeriesPtr series =
            package->GetSeries(first->GetSeriesInstanceUID(), first->GetStudyInstanceUID(), first->GetPatientID());
        if (series)
        {
            series->AddPreInfos(headers);
            if (m_pNavigatePanel)
                m_pNavigatePanel->GetContent()->UpdateSeries(series);
        }
    }
    return 0;
}

int CMainFrame::OnPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload, std::intptr_t workspace)
{
    Loader().SetInterrupt(false);
    if (!payload || IsStale(workspace))
        return 0;
    const std::string seriesUID = payload->seriesUID;
    std::vector<std::string> files = std::move(payload->files);
    payload.reset();
    if (!files.empty())
    {
        if (const SeriesPtr series = SeriesOfEndedCommand(seriesUID))
        {
            m_nProcessedFiles -= std::min<std::uint64_t>(m_nProcessedFiles, files.size());
            m_mapPendingFiles.Append(series, files);
        }
    }
    m_spLoadingSeries.reset();
    const bool started = LoadNextSeries();
    if (!started)
        SetStatusText("Ready");
    return started ? 1 : 0;
}

int CMainFrame::OnLoadingImages(std::unique_ptr<LoadingPayload> payload, std::intptr_t workspace)
{
    if (!payload || IsStale(workspace))
        return 0;
    std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images = std::move(payload->images);
    const std::uint64_t before = Percent(m_nLoadDone, m_nLoadTotal);
    m_nLoadDone += payload->count;
    const std::uint64_t after = Percent(m_nLoadDone, m_nLoadTotal);
    payload.reset();
    if (images.empty() || !images.front())
        return 0;
    const auto& first = images.front();

    if (before != after && m_spLoadingSeries)
    {
        const QString text = QString("Reading %1...(%2%)")
                                 .arg(QString::fromStdString(m_spLoadingSeries->GetSeriesDescription()))
                                 .arg(after);
        SetStatusText(text);
        if (CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance())
        {
            const std::string uid = first->GetSeriesInstanceUID();
            for (CMainFrame* frame : app->GetExtraFrames())
            {
                const auto& awaited = frame->GetAwaitedSeries();
                if (std::any_of(awaited.begin(), awaited.end(),
                                [&](const SeriesPtr& one) { return one && one->GetSeriesInstanceUID() == uid; }))
                    frame->SetStatusText(text);
            }
        }
    }

    const auto package = GetDicomPackage();
    if (!package)
        return 0;
    ImageMap shown;
    GetShownImages(shown);
    if (package->AddImages(images, std::make_shared<DataNotifier>(this)) == 0)
        return 0;
    SeriesPtr series = first->GetSeries();
    if (!series)
        series = package->GetSeries(first->GetSeriesInstanceUID(), first->GetStudyInstanceUID(), first->GetPatientID());
    if (series)
        OnSeriesUpdated(series, shown);
    return 0;
}

int CMainFrame::OnLoadedImages(std::unique_ptr<LoadedPayload> payload, std::intptr_t workspace)
{
    Loader().SetInterrupt(false);
    if (!payload || IsStale(workspace))
        return 0;
    const std::string seriesUID = payload->seriesUID;
    std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>> headers = std::move(payload->preInfos);
    std::vector<std::string> files = std::move(payload->files);
    payload.reset();

    if (const SeriesPtr series = SeriesOfEndedCommand(seriesUID))
    {
        if (!files.empty())
        {
            m_nProcessedFiles -= std::min<std::uint64_t>(m_nProcessedFiles, files.size());
            m_mapPendingFiles.Append(series, files);
        }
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
    LoadAwaitedSeries();
    const bool started = LoadNextSeries();
    if (!started)
        SetStatusText("Ready");
    return started ? 1 : 0;
}

bool CMainFrame::SelectNextSeriesToLoad(SeriesPtr& series,
                                        std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& headers,
                                        std::vector<std::string>& files, bool& load)
{
    CMainFrame* main = SchedulerFrame();
    if (main != this)
        return main->SelectNextSeriesToLoad(series, headers, files, load);

    SeriesLoadChoice::Situation situation;
    situation.priority = m_spPrioritySeries;
    if (CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance())
    {
        for (const CMainFrame* frame : app->GetExtraFrames())
        {
            const auto& awaited = frame->GetAwaitedSeries();
            situation.awaited.insert(situation.awaited.end(), awaited.begin(), awaited.end());
        }
    }
    if (const std::shared_ptr<Cell> active = m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr)
        situation.active = active->GetSeries();
    for (const std::shared_ptr<Cell>& cell : CellsOf(m_pViewerPanel))
    {
        if (SeriesPtr shown = cell->GetSeries())
            situation.shown.push_back(std::move(shown));
    }

    const SeriesLoadChoice choice = SeriesLoadChoice::Choose(situation, m_mapPendingFiles);
    m_spPrioritySeries.reset();
    if (!choice.series)
        return false;
    series = choice.series;
    load = choice.load;
    if (load)
        headers = series->TakePendingPreInfos();
    files = m_mapPendingFiles.Take(series);
    return true;
}

bool CMainFrame::LoadNextSeries()
{
    CMainFrame* main = SchedulerFrame();
    if (main != this)
        return main->LoadNextSeries();
    // One command at a time: the running one's final report asks again.
    if (m_spLoadingSeries)
        return false;

    SeriesPtr series;
    std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>> headers;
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
        m_nProcessedFiles += files.size();
        m_nLoadTotal = files.size() + headers.size();
        m_nLoadDone = 0;
    }
    return true;
}

void CMainFrame::GetShownImages(ImageMap& shown) const
{
    for (const std::shared_ptr<Cell>& cell : CellsOf(m_pViewerPanel))
    {
        if (auto image = cell->GetImage())
            shown[cell->m_index] = std::move(image);
    }
}

void CMainFrame::RefreshCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series, const ImageMap& shown)
{
    const auto entry = shown.find(cell->m_index);
    if (entry != shown.end())
    {
        // Images inserted before the shown one must not change what the cell shows.
        if (series->GetImage(cell->GetImageIndex()) != entry->second)
        {
            const int index = series->IndexOfImage(entry->second);
            if (index >= 0)
                cell->SetImageIndex(index);
        }
        Repaint(cell);
    }
    else if (cell->GetImageDelegate() && cell->GetScene())
        cell->GetScene()->Render(false);
}

void CMainFrame::OnSeriesUpdated(const SeriesPtr& series, const ImageMap& shown)
{
    if (!series)
        return;
    if (m_bOpenNextSeries)
    {
        m_bOpenNextSeries = false;
        if (m_pNavigatePanel)
            m_pNavigatePanel->SelectSeries({series});
        OnOpenSeries(series);
        return;
    }
    const std::vector<std::shared_ptr<Cell>> cells = CellsOf(m_pViewerPanel);
    const std::shared_ptr<Cell> active = m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr;
    if (active && active->GetSeries() == series)
    {
        for (const std::shared_ptr<Cell>& cell : cells)
        {
            const SeriesPtr cellSeries = cell->GetSeries();
            if (cellSeries == series)
                RefreshCell(cell, series, shown);
            else if (cellSeries && cell->UpdateReferenceLines())
                Repaint(cell);
        }
        return;
    }
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    {
        if ((*it)->GetSeries() == series)
        {
            RefreshCell(*it, series, shown);
            return;
        }
    }
}

int CMainFrame::OnOpenSeries(const SeriesPtr& series)
{
    const std::shared_ptr<Cell> active = m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr;
    if (!active)
        return 0;
    if (!series || active->GetSeries() == series)
        return 1;
    OpenSeriesInCell(active, series);
    return 1;
}

void CMainFrame::LoadAwaitedSeries()
{
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    if (!app)
        return;
    // Loading into one window may close others: hold them by guarded pointers.
    std::vector<QPointer<CMainFrame>> frames;
    for (CMainFrame* frame : app->GetExtraFrames())
        frames.emplace_back(frame);
    for (const QPointer<CMainFrame>& frame : frames)
    {
        if (!frame || frame->m_vecAwaitedSeries.empty())
            continue;
        const std::vector<SeriesPtr> awaited = frame->m_vecAwaitedSeries;
        if (std::any_of(awaited.begin(), awaited.end(), [](const SeriesPtr& one) { return IsSeriesPendingLoad(one); }))
            continue;
        frame->m_vecAwaitedSeries.clear();
        const auto control = frame->GetWorkFlowControl();
        if (!control)
            continue;
        IWorkFlowControl::SeriesList replaced;
        std::string error;
        if (!control->LoadSeries(awaited, replaced, error))
        {
            frame->SetStatusText(QString::fromStdString(error));
            continue;
        }
        frame->SetStatusText("Ready");
        if (frame->IsThreeDimensional())
            ReleaseReplacedVolumes(frame, awaited, replaced);
    }
}

void CMainFrame::ReleaseReplacedVolumes(CMainFrame* window, const std::vector<SeriesPtr>& loaded,
                                        const std::vector<SeriesPtr>& replaced)
{
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    if (!app)
        return;
    for (const SeriesPtr& series : replaced)
    {
        if (series && !app->FindSeriesIn3DWindows(series->GetSeriesInstanceUID()))
            series->ClearVolumes();
    }
    for (const SeriesPtr& series : loaded)
    {
        if (series)
            app->CloseOther3DWindows(window, series->GetSeriesInstanceUID());
    }
}
