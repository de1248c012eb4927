#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cells/ICellFrame.h"
#include "platform/MessageReceiver.h"
#include "shell/PendingFiles.h"

class CQevMFCStatusBar;
class CQevMFCToolBar;
class ILoaderControl;
class NavigatePanel;
class ViewerPanel;
struct LoadedPayload;
struct LoadingPayload;
struct PreLoadedPayload;
struct PreLoadingPayload;
struct ScanningFolderPayload;

namespace QevDatapackage
{
class QevDicomImage;
class QevDicomPreINFO;
}

/// Window message that shows a string resource (wParam) in status pane 0.
constexpr unsigned int WM_SETMESSAGESTRING = 0x0362;

/// A viewer window: the main 2D window, a "3D Window" or a "Cascade Window", each with its own
/// workflow control. It holds the skinned toolbar (filled by the control), the status bar, the
/// navigation pane at the left and the cell grid, binds the control's cells to the grid's cell
/// windows whenever the layout changes, tracks the active cell and switches to full screen.
/// The main window also receives the loader's messages. Every frame deletes itself when closed.
/// UI thread only.
class CMainFrame : public QMainWindow, public ICellFrame
{
    Q_OBJECT

public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

    static constexpr int kNavigatePanelWidth = 152;
    static constexpr int kMinimumWidth = 800;
    static constexpr int kMinimumHeight = 600;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    /// Gives the frame its controller (before LoadFrame, and on every workspace reset) and arms
    /// the opening of the next series that arrives.
    void SetWorkFlowControl(std::shared_ptr<IWorkFlowControl> control);
    std::shared_ptr<IWorkFlowControl> GetWorkFlowControl() const override;

    /// Creates the child windows: toolbar (buttons chosen by the controller), status bar,
    /// navigation pane and cell grid. False when one of them cannot be made.
    bool LoadFrame();

    // Layout changes: detach the cells, rebuild the grid's panels, bind cells to them.
    void SetLayout(int rows, int columns);
    void SetLayoutWithCells(int rows, int columns, const std::vector<int>& indexes);
    void SetLayoutFromXml(const std::string& xmlText, const std::vector<int>& indexes);
    void DetachCells();
    /// Stores the grid in the controller's image-data model and keeps its first index in range.
    void SetImageGrid(int rows, int columns);
    /// Panel i gets the cell of indexes[i] when there is one index per panel, else of index i.
    void BindCells(const std::vector<int>& indexes);

    void SetActiveCellControl(CCellControl* control) override;
    /// The active cell's series; empty when none.
    SeriesPtr GetActiveSeries() const;
    /// The controller's colour-table id of the active cell, 205 (default colour) outside 501..531.
    int GetActiveColorTableId() const;
    /// Repaints, without rendering, every cell whose reference lines changed.
    void RedrawAllCells();
    /// Stores a blend ratio that differs by at least 0.005 and notifies the volume model.
    void SetBlendRatio(double ratio);
    void ToggleFullScreen();
    bool IsFullScreen() const { return m_bFullScreen; }

    void OpenSeriesInCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series) override;
    void LoadSeriesIntoCell(const std::shared_ptr<Cell>& cell, const std::vector<SeriesPtr>& series);
    std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const override;

    /// Marks the frame as scanning and shows "Scanning Folder...". Without `append` the work of
    /// the previous open is forgotten and a load still running is interrupted.
    void BeginScanningFolder(bool append);
    /// Ends the scan: "Ready" when a file was accepted, else "File Type Not Support".
    void EndScanningFolder();
    bool IsScanning() const { return m_bScanning; }

    // The series-loading scheduler. Its state lives in the main window; called on another window,
    // these act on the main window's state.

    /// The next series to work on (see SeriesLoadChoice), its pending headers (full load only) and
    /// files, both taken from the pending work. False when nothing is pending.
    bool SelectNextSeriesToLoad(SeriesPtr& series, std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& headers,
                                std::vector<std::string>& files, bool& load);
    /// Starts a loading or pre-loading command for the next series. One command at a time: false
    /// while one is running, when nothing is pending, or when the loader takes no more commands
    /// (the work stays pending then).
    bool LoadNextSeries();
    /// Layout index -> image of every cell that shows an image.
    void GetShownImages(std::map<int, std::shared_ptr<QevDatapackage::QevDicomImage>>& shown) const;
    /// The cells that show the series follow its growth; the first series after a new controller
    /// opens in the active cell.
    void OnSeriesUpdated(const SeriesPtr& series, const std::map<int, std::shared_ptr<QevDatapackage::QevDicomImage>>& shown);
    /// Opens the series in the active cell: 0 without active cell, else 1.
    int OnOpenSeries(const SeriesPtr& series);
    /// Loads the series that the extra windows await once none of them has work pending.
    void LoadAwaitedSeries();
    /// Frees the volumes of replaced series no 3D window shows; closes the other 3D windows that
    /// show a loaded series.
    void ReleaseReplacedVolumes(CMainFrame* window, const std::vector<SeriesPtr>& loaded,
                                const std::vector<SeriesPtr>& replaced);
    /// The loader the main window steers (the process-wide one unless a test sets another).
    void SetLoaderControl(std::shared_ptr<ILoaderControl> loader);
    SeriesPtr GetLoadingSeries() const { return m_spLoadingSeries; }
    SeriesPtr GetPrioritySeries() const { return m_spPrioritySeries; }
    std::uint64_t GetTotalFiles() const { return m_nTotalFiles; }
    std::uint64_t GetProcessedFiles() const { return m_nProcessedFiles; }
    std::uint64_t GetLoadTotal() const { return m_nLoadTotal; }
    /// Progress in percent as the status texts show it: done / max(total, 1), rounded.
    static std::uint64_t Percent(std::uint64_t done, std::uint64_t total);

    /// Pane 0 of the status bar.
    void SetStatusText(const QString& text);
    QString GetStatusText() const;

    /// Runs a command of a toolbar button or menu item; the application's own go to it.
    void OnCommand(unsigned int commandId);

    /// The client area below the toolbar and above the status bar, in the central widget's
    /// coordinates.
    QRect GetViewRect() const;
    void LayoutNavigatePanel();
    void LayoutViewerPanel();

    CQevMFCToolBar* GetToolBar() const { return m_wndToolBar; }
    CQevMFCStatusBar* GetStatusBar() const { return m_wndStatusBar; }
    ViewerPanel* GetViewerPanel() const { return m_pViewerPanel; }
    /// Null before LoadFrame.
    NavigatePanel* GetNavigatePanel() const { return m_pNavigatePanel; }
    /// Where posted messages for this window go (loader reports, status strings).
    ReceiverHandle GetMessageHandle() const { return m_receiver.Handle(); }

    /// Series of a 3D window that wait for their loading to end.
    const std::vector<SeriesPtr>& GetAwaitedSeries() const { return m_vecAwaitedSeries; }
    void SetAwaitedSeries(const std::vector<SeriesPtr>& series) { m_vecAwaitedSeries = series; }
    /// Files of each series not yet pre-read or loaded (main window).
    const PendingFiles& GetPendingFiles() const { return m_mapPendingFiles; }

protected:
    /// The creation steps of LoadFrame.
    virtual bool OnCreate();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                   std::unique_ptr<MessagePayload> payload);
    bool ShowsNavigatePanel() const;

    // Loader reports; `workspace` is the open they were made for (lParam).
    int OnScanningFolder(std::unique_ptr<ScanningFolderPayload> payload, std::intptr_t workspace);
    int OnScannedFolder(std::intptr_t workspace);
    int OnPreLoadingFiles(std::unique_ptr<PreLoadingPayload> payload, std::intptr_t workspace);
    int OnPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload, std::intptr_t workspace);
    int OnLoadingImages(std::unique_ptr<LoadingPayload> payload, std::intptr_t workspace);
    int OnLoadedImages(std::unique_ptr<LoadedPayload> payload, std::intptr_t workspace);
    /// The main window, whose scheduler state every window uses; this one when there is none.
    CMainFrame* SchedulerFrame();
    /// The series an ending command worked on, by its UID.
    SeriesPtr SeriesOfEndedCommand(const std::string& seriesUID) const;
    /// The user wants the candidate now: it becomes the priority series, and a command working on
    /// anything else is interrupted (main window).
    void RequestSeries(const SeriesPtr& candidate);
    void RefreshCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series,
                     const std::map<int, std::shared_ptr<QevDatapackage::QevDicomImage>>& shown);
    bool IsThreeDimensional() const;
    ILoaderControl& Loader();

    NavigatePanel* m_pNavigatePanel = nullptr; // Qt child of the central widget
    ViewerPanel* m_pViewerPanel = nullptr; // Qt child of the central widget
    QWidget* m_pView = nullptr;            // central widget: the area of the two panes
    std::shared_ptr<IWorkFlowControl> m_spWorkFlowControl;
    CQevMFCToolBar* m_wndToolBar = nullptr;      // Qt child
    CQevMFCStatusBar* m_wndStatusBar = nullptr;  // Qt child

    // Loading state of the main window.
    std::uint64_t m_nTotalFiles = 0;
    std::uint64_t m_nProcessedFiles = 0;
    bool m_bFileAccepted = false;
    PendingFiles m_mapPendingFiles;
    bool m_bAppend = false;
    bool m_bScanning = false;
    bool m_bOpenNextSeries = false;
    SeriesPtr m_spLoadingSeries;
    std::uint64_t m_nLoadTotal = 0;
    std::uint64_t m_nLoadDone = 0;
    SeriesPtr m_spPrioritySeries;
    std::vector<SeriesPtr> m_vecAwaitedSeries;
    std::shared_ptr<ILoaderControl> m_spLoader;

    int m_nLastRoiTool = 2007;
    bool m_bFullScreen = false;
    QRect m_rcRestore;
    Qt::WindowStates m_restoreState = Qt::WindowNoState;

    // Last: destroyed first, so no message reaches a half-destroyed window.
    MessageReceiver m_receiver;
};

/// The series still has headers waiting to be loaded, or files pending in the main window.
bool IsSeriesPendingLoad(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series);
/// The first series an extra window awaits that still has work pending; empty when none.
std::shared_ptr<QevDatapackage::QevDicomSeries> FindSeriesPendingFor3DWindows();
