// The loading side of CMainFrame: the loader's reports and the loading operations go to the
// series-loading scheduler; what the scheduler asks of a window is answered here.

#include "shell/MainFrm.h"

#include "cells/Cell.h"
#include "cells/IWorkFlowControl.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/DataNotifier.h"
#include "shell/NavigatePanel.h"
#include "shell/VornDicomViewer.h"

// Windows share the application's scheduler. Without an application object the window falls back
// on its own, so m_pStandaloneScheduler must be set in that case.
SeriesLoadingScheduler& CMainFrame::Scheduler() const
{
    if (CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance())
        return app->GetScheduler();
    return *m_pStandaloneScheduler;
}

// Ownership of the payload moves on to the scheduler. The workspace number arrives as a signed
// message parameter and is cast back to the unsigned type that MainWindowLink counts in; the
// handlers below do the same.
int CMainFrame::OnScanningFolder(std::unique_ptr<ScanningFolderPayload> payload, std::intptr_t workspace)
{
    return Scheduler().OnScanningFolder(std::move(payload), static_cast<std::uint64_t>(workspace));
}

// This report has no payload, so the workspace number is all that tells which open it belongs to.
int CMainFrame::OnScannedFolder(std::intptr_t workspace)
{
    return Scheduler().OnScannedFolder(static_cast<std::uint64_t>(workspace));
}

int CMainFrame::OnPreLoadingFiles(std::unique_ptr<PreLoadingPayload> payload, std::intptr_t workspace)
{
    return Scheduler().OnPreLoadingFiles(std::move(payload), static_cast<std::uint64_t>(workspace));
}

int CMainFrame::OnPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload, std::intptr_t workspace)
{
    return Scheduler().OnPreLoadedFiles(std::move(payload), static_cast<std::uint64_t>(workspace));
}

int CMainFrame::OnLoadingImages(std::unique_ptr<LoadingPayload> payload, std::intptr_t workspace)
{
    return Scheduler().OnLoadingImages(std::move(payload), static_cast<std::uint64_t>(workspace));
}

int CMainFrame::OnLoadedImages(std::unique_ptr<LoadedPayload> payload, std::intptr_t workspace)
{
    return Scheduler().OnLoadedImages(std::move(payload), static_cast<std::uint64_t>(workspace));
}

// A single series is passed on as a list of one, so both calls share the same path and the same
// command update.
void CMainFrame::OpenSeriesInCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series)
{
    LoadSeriesIntoCell(cell, {series});
}

// The commands are updated after the scheduler has been called, since their state depends on what
// the active cell holds.
void CMainFrame::LoadSeriesIntoCell(const std::shared_ptr<Cell>& cell, const std::vector<SeriesPtr>& series)
{
    Scheduler().LoadSeriesIntoCell(*this, cell, series);
    UpdateCommandUI();
}

// Null without a viewer panel, and otherwise whatever the panel reports, so callers have to test
// it.
std::shared_ptr<Cell> CMainFrame::GetActiveCell() const
{
    return m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr;
}

// Empty without a viewer panel, so callers can loop over the result with no test of their own.
std::vector<std::shared_ptr<Cell>> CMainFrame::GetCells() const
{
    return m_pViewerPanel ? m_pViewerPanel->GetCells() : std::vector<std::shared_ptr<Cell>>();
}

// Only ever turns the panel on, unlike OnFusion, which toggles. It returns early if the flag is
// already set, and sets the flag before the last call because that call follows the control.
void CMainFrame::ShowNavigatePanel()
{
    if (!m_spWorkFlowControl || m_spWorkFlowControl->ShowNavigatePanel)
        return;
    m_spWorkFlowControl->ShowNavigatePanel = true;
    ShowNavigatePanelAsControlSays();
}

void CMainFrame::SelectSeries(const std::vector<SeriesPtr>& series)
{
    if (m_pNavigatePanel)
        m_pNavigatePanel->SelectSeries(series);
}

// Each call makes a new notifier, bound to this window by a plain pointer.
std::shared_ptr<QevDatapackage::IDataNotifier> CMainFrame::CreateDataNotifier()
{
    return std::make_shared<DataNotifier>(this);
}

// A series is pending if it still has pre-infos of its own or if the scheduler lists files for it.
// The cheap check on the series comes first and needs no application; the second is made only
// while a main window exists. A null series is not pending.
bool IsSeriesPendingLoad(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series)
{
    if (!series)
        return false;
    if (series->HasPendingPreInfos())
        return true;
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    return app && app->GetMainFrame() && app->GetScheduler().GetPendingFiles().Has(series);
}

// Null without an application object, as well as when the scheduler finds no such series.
std::shared_ptr<QevDatapackage::QevDicomSeries> FindSeriesPendingFor3DWindows()
{
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    return app ? app->GetScheduler().FindSeriesPendingFor3DWindows() : nullptr;
}
