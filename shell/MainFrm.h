#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cells/CommandMap.h"
#include "cells/ICellFrame.h"
#include "cells/ICommandTarget.h"
#include "dicomdata/privacy/PatientIdentity.h"
#include "platform/MessageReceiver.h"
#include "shell/ILoadingWindow.h"
#include "shell/KeyboardHandBack.h"
#include "shell/PendingFiles.h"
#include "shell/ReportPacer.h"
#include "shell/SeriesLoadingScheduler.h"
#include "shell/WindowKind.h"

class CBlendControl;
class CQevMFCStatusBar;
class CQevMFCToolBar;
class ILoaderControl;
class NavigatePanel;
class CShowTagDialog;
class CUserDefineLayout;
class ViewerPanel;
class WorkFlow3DControl;
class WorkFlowControlBase;
struct LoadedPayload;
struct LoadingPayload;
struct PreLoadedPayload;
struct PreLoadingPayload;
struct ScanningFolderPayload;

/// Window message that shows a string resource (wParam) in status pane 0.
constexpr unsigned int WM_SETMESSAGESTRING = 0x0362;

/// A viewer window: the main 2D window, a "3D Window" or a "Cascade Window" (its WindowKind),
/// each with its own workflow control. It holds the skinned toolbar (filled by the control), the
/// status bar, the navigation pane at the left and the cell grid, binds the control's cells to the
/// grid's cell windows whenever the layout changes, tracks the active cell and switches to full
/// screen. The main window also receives the loader's messages and hands them to the
/// application's SeriesLoadingScheduler, as every frame does with its loading operations. Its
/// toolbar, drop-down menus and accelerators send commands along the chain active cell, workflow
/// control, frame, application (ExecuteCommand). Every frame deletes itself when closed. UI
/// thread only.
class CMainFrame : public QMainWindow, public ICellFrame, public ILoadingWindow, public ICommandTarget
{
    Q_OBJECT

public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;
    using ImageMap = SeriesLoadingScheduler::ImageMap;

    static constexpr int kNavigatePanelWidth = 152;
    static constexpr int kMinimumWidth = 800;
    static constexpr int kMinimumHeight = 600;

    explicit CMainFrame(const WindowKind& kind = WindowKind::TwoDimensional(), QWidget* parent = nullptr);
    ~CMainFrame() override;

    const WindowKind& GetWindowKind() const override { return m_kind; }

    /// Gives the frame its controller (before LoadFrame, and on every workspace reset); in the
    /// window the loader reports to, it arms the opening of the next series that arrives.
    void SetWorkFlowControl(std::shared_ptr<IWorkFlowControl> control);
    std::shared_ptr<IWorkFlowControl> GetWorkFlowControl() const override { return m_spWorkFlowControl; }

    /// Creates the toolbar (buttons chosen by the controller), status bar, navigation pane and
    /// cell grid. False when one of them cannot be made.
    bool LoadFrame() { return OnCreate(); }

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
    SeriesPtr GetActiveSeries() const;
    std::shared_ptr<Cell> GetActiveCell() const override;
    std::vector<std::shared_ptr<Cell>> GetCells() const override;
    /// The controller's colour-table id of the active cell; ID_DEFAULT_COLOR outside the tables.
    int GetActiveColorTableId() const;
    /// Makes the active cell the source of the reference lines, then repaints, without rendering,
    /// every cell whose lines changed. Runs after anything that changes which cell is active or
    /// what the cells show: a click, a layout, a load.
    void RefreshReferenceLines() override;
    /// The 3D control's; the blend popup sets it.
    void SetBlendRatio(double ratio);
    void ToggleFullScreen();
    bool IsFullScreen() const { return m_bFullScreen; }

    std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const override;

    // The loading side: each one hands over to the SeriesLoadingScheduler, which keeps the state
    // (the application's, whichever window calls; a frame without an application keeps its own).

    void OpenSeriesInCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series) override;
    /// Then the commands follow what the cell shows.
    void LoadSeriesIntoCell(const std::shared_ptr<Cell>& cell, const std::vector<SeriesPtr>& series);
    void BeginScanningFolder(bool append) { Scheduler().BeginScanningFolder(append); }
    void EndScanningFolder() { Scheduler().EndScanningFolder(); }
    bool IsScanning() const { return Scheduler().IsScanning(); }
    std::uint64_t ScansBegun() const { return Scheduler().ScansBegun(); }
    bool SelectNextSeriesToLoad(SeriesPtr& series, SeriesLoadingScheduler::Headers& headers,
                                std::vector<std::string>& files, bool& load)
    {
        return Scheduler().SelectNextSeriesToLoad(series, headers, files, load);
    }
    bool LoadNextSeries() { return Scheduler().LoadNextSeries(); }
    void GetShownImages(ImageMap& shown) const { shown = SeriesLoadingScheduler::GetShownImages(*this); }
    void OnSeriesUpdated(const SeriesPtr& series, const ImageMap& shown)
    {
        Scheduler().OnSeriesUpdated(*this, series, shown);
    }
    int OnOpenSeries(const SeriesPtr& series) { return Scheduler().OnOpenSeries(*this, series); }
    void LoadAwaitedSeries() { Scheduler().LoadAwaitedSeries(); }
    void ReleaseReplacedVolumes(CMainFrame* window, const std::vector<SeriesPtr>& loaded,
                                const std::vector<SeriesPtr>& replaced)
    {
        Scheduler().ReleaseReplacedVolumes(window, loaded, replaced);
    }
    void SetLoaderControl(std::shared_ptr<ILoaderControl> loader) { Scheduler().SetLoaderControl(std::move(loader)); }
    SeriesPtr GetLoadingSeries() const { return Scheduler().GetLoadingSeries(); }
    SeriesPtr GetPrioritySeries() const { return Scheduler().GetPrioritySeries(); }
    /// Series this (3D) window waits for until their loading ends.
    void SetAwaitedSeries(const std::vector<SeriesPtr>& series) { Scheduler().SetAwaitedSeries(this, series); }
    const PendingFiles& GetPendingFiles() const { return Scheduler().GetPendingFiles(); }

    /// Pane 0 of the status bar shows `text`, which names nobody.
    void SetStatusText(const QString& text);
    /// What pane 0 shows.
    QString GetStatusText() const;
    /// Shows pane 0's text again as Hide Patient Data says now: masked, or as it came.
    void RefreshStatusText();
    void ShowStatus(const std::string& text) override { SetStatusText(QString::fromStdString(text)); }
    void ShowSeriesStatus(const std::string& description, std::uint64_t percent, const SeriesPtr& series) override;

    void ShowNavigatePanel() override;
    void SelectSeries(const std::vector<SeriesPtr>& series) override;
    std::shared_ptr<QevDatapackage::IDataNotifier> CreateDataNotifier() override;

    // Commands.

    /// Runs a command of a toolbar button, menu item or key along the command chain, when its
    /// rule enables it now; then the toolbar shows the new states. False when it did not run; a
    /// disabled command whose rule says why puts the reason in the status bar.
    bool ExecuteCommand(CommandId id);
    /// The command's state from its owner in the chain; disabled when nobody owns it.
    CommandState QueryCommand(CommandId id);
    /// Gives every toolbar button its command's state: at once after a command, a loader report or
    /// a change of the active cell, and for every window once the user's input has been handled
    /// (CommandStateRefresh).
    void UpdateCommandUI();
    /// Active cell, workflow control, this frame, the application (missing links are null), valid
    /// until the chain changes.
    std::vector<ICommandTarget*> GetCommandChain();
    /// The commands the frame owns, with their handlers and update rules.
    static const CommandMap<CMainFrame>& GetCommandMap();
    bool OnCommand(CommandId id) override { return GetCommandMap().Run(*this, id); }
    bool OnUpdateCommand(CommandId id, CommandState& state) override
    {
        return GetCommandMap().Update(*this, id, state);
    }
    /// False without controller, without active cell or when it shows no series; otherwise whether
    /// its image can be drawn (`requireDisplayable`) or it has an image at all.
    bool HasActiveImage(bool requireDisplayable) const;
    /// The measurement tool the ROI button selects.
    int GetLastRoiTool() const { return m_nLastRoiTool; }
    /// The application's package holds at least one patient.
    bool EnableIfPackageNotEmpty() const;

    // The commands of the viewer windows (MainFrmCommands.cpp). Each runs only while its rule
    // enables it and hands the work to the owner of what it changes, mostly the workflow control.

    /// Selects the tool, or goes back to paging when it is current; remembers a measurement tool.
    void OnTool(CommandId id);
    /// The measurement tool chosen last (the pixel lens at first) through OnTool.
    void OnRoi();
    void OnRotate();
    // Cell commands for the active cell; ID_HOME_WINDOWING is the home window preset.
    void OnFitWindow();
    void OnResetCell();
    void OnResetMPR();
    void OnResetVR();
    void OnWindowPreset(CommandId id);
    void OnSeriesSynchronization();
    void OnSyncSlicePosition();
    void OnSyncZoomPan();
    void OnSyncWindowing();
    void OnDisplayImageText();
    void OnReferenceLine();
    void OnCrosshair();
    void OnHideMeasurements();
    void OnHidePatientData();
    void OnDefaultColor();
    void OnColorTable(CommandId id);
    /// The unit for every PET series that can show it; the cells of every window that show it repaint.
    void OnChangeUnit(CommandId id);
    /// Checked for the active PET series' unit; another unit is enabled when it can be computed.
    void OnUpdateUnit(CommandId id, CommandState& state) const;
    /// The selected measurements of the active cell, those of its image or series, or of every cell.
    void OnDeleteGraphics(CommandId id);
    /// Opens the help document, or says that it is missing.
    void OnHelp();
    /// The 3D window's fusion mode: on, the navigation pane offers the primary's study; off, the
    /// fusion volume goes and the window shows its first layout.
    void OnFusion();
    /// Opens the blend popup under its button with the window's ratio, or closes it.
    void OnBlendRatio();
    /// The 3D window's layout of the command (WorkFlow3DControl::GetCombinedPlanes).
    void OnCombinedPlanes(CommandId id);

    // Dialogs and the layout picker (MainFrmDialogs.cpp).

    /// Opens the layout picker under the Split Viewport button, or closes it when it is open.
    void OnSplitViewport();
    /// Offers every series of the package; the chosen ones open side by side (OpenMultiSeries).
    void OnOpenMultiSeries();
    /// Fresh cells in a grid of ceil(sqrt(n)) columns, the i-th series in the i-th cell; the last
    /// one with work pending loads next. More than twenty: a message, and nothing changes.
    /// False when nothing was opened.
    bool OpenMultiSeries(const std::vector<SeriesPtr>& series);
    /// A tag list of the active cell's image (a 3D window's: its series' first image), shown;
    /// null without an image. It deletes itself when closed.
    CShowTagDialog* OnShowDicomTags();
    void OnUserFeedback();
    // Made with the frame; hidden until Split Viewport or Blend Ratio.
    CUserDefineLayout* GetUserDefineLayout() const { return m_pUserDefineLayout; }
    CBlendControl* GetBlendControl() const { return m_pBlendControl; }

    // Measurements through the clipboard (copy Ctrl+C, cut Ctrl+X, paste Ctrl+V) and dropped files
    // (MainFrmClipboard.cpp); the documents are GraphicsClipboard's.

    void OnCopyGraphic();
    void OnCutGraphic();
    void OnPasteGraphic();
    /// Puts the selected measurements of the active cell on the clipboard, removing them from the
    /// cell unless `keep`; leaves the clipboard as it was when none was written.
    void CopyGraphicsToClipboard(bool keep);
    /// The document of the selected measurements of the active cell, which needs a displayable
    /// image; empty when nothing was written.
    void GraphicsToXml(std::string& text, bool keep);
    /// Adds the document's graphics to the active cell; the number added.
    int GraphicsFromXml(const std::string& text);
    /// Opens dropped files and folders in addition to what is loaded.
    void OnDropFiles(const std::vector<std::string>& paths);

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
    /// Spreads the handling of many messages over turns of the event loop.
    ReportPacer& GetReportPacer() { return m_reportPacer; }

    /// A 3D or cascade window hands the keyboard back to the window it was opened from as it
    /// closes (KeyboardHandBack).
    void setVisible(bool visible) override;

protected:
    /// The creation steps of LoadFrame.
    virtual bool OnCreate();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                   std::unique_ptr<MessagePayload> payload);
    void HandleMessage(ReportPacer::Message message);
    bool ShowsNavigatePanel() const;
    /// Shows or hides the navigation pane as the controller's switch says; the panes are laid out.
    void ShowNavigatePanelAsControlSays();
    void OnPageKey(CommandId id);
    /// The update rules of the viewer commands but the units, one table by id.
    static void UpdateViewerCommand(const CMainFrame& frame, CommandId id, CommandState& state);
    /// The controller as the base of every window's control, or as the 3D window's; null when it
    /// is none.
    WorkFlowControlBase* Control() const;
    WorkFlow3DControl* Control3D() const;

    // Loader reports; `workspace` is the open they were made for (lParam).
    int OnScanningFolder(std::unique_ptr<ScanningFolderPayload> payload, std::intptr_t workspace);
    int OnScannedFolder(std::intptr_t workspace);
    int OnPreLoadingFiles(std::unique_ptr<PreLoadingPayload> payload, std::intptr_t workspace);
    int OnPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload, std::intptr_t workspace);
    int OnLoadingImages(std::unique_ptr<LoadingPayload> payload, std::intptr_t workspace);
    int OnLoadedImages(std::unique_ptr<LoadedPayload> payload, std::intptr_t workspace);
    /// The application's scheduler; this frame's own when there is no application.
    SeriesLoadingScheduler& Scheduler() const;

    const WindowKind& m_kind; // a process-wide instance
    KeyboardHandBack m_keyboard;
    NavigatePanel* m_pNavigatePanel = nullptr; // Qt child of the central widget
    ViewerPanel* m_pViewerPanel = nullptr;     // Qt child of the central widget
    QWidget* m_pView = nullptr;                // central widget: the area of the two panes
    std::shared_ptr<IWorkFlowControl> m_spWorkFlowControl;
    CQevMFCToolBar* m_wndToolBar = nullptr;     // Qt child
    CQevMFCStatusBar* m_wndStatusBar = nullptr; // Qt child
    // Pane 0's text as it came, or the progress of the series it names with that series' patient,
    // so that it follows Hide Patient Data either way at once.
    std::string m_statusText;
    std::string m_statusDescription;
    std::uint64_t m_statusPercent = 0;
    QevDatapackage::PatientIdentity m_statusPatient;
    bool m_bStatusNamesSeries = false;

    // Used only without an application (a frame on its own): it is then its own main window.
    std::unique_ptr<SeriesLoadingScheduler> m_pStandaloneScheduler;

    int m_nLastRoiTool = ToolPixelLens;
    CUserDefineLayout* m_pUserDefineLayout = nullptr; // Qt child (a popup window)
    CBlendControl* m_pBlendControl = nullptr;         // Qt child (a popup window)
    bool m_bFullScreen = false;
    QRect m_rcRestore;
    Qt::WindowStates m_restoreState = Qt::WindowNoState;

    // Messages kept for a later turn go with the window, their payloads with them.
    ReportPacer m_reportPacer;
    // Last: destroyed first, so no message reaches a half-destroyed window.
    MessageReceiver m_receiver;
};

/// The series still has headers waiting to be loaded, or files pending in the main window.
bool IsSeriesPendingLoad(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series);
/// The first series an extra window awaits that still has work pending; empty when none.
std::shared_ptr<QevDatapackage::QevDicomSeries> FindSeriesPendingFor3DWindows();
