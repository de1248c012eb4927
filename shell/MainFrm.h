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

class CQevMFCStatusBar;
class CQevMFCToolBar;
class ViewerPanel;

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

    /// Marks the frame as scanning and shows "Scanning Folder...".
    void BeginScanningFolder(bool append);
    /// Ends the scan: "Ready" when a file was accepted, else "File Type Not Support".
    void EndScanningFolder();
    bool IsScanning() const { return m_bScanning; }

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
    /// Null: the navigation pane is not part of the window yet.
    QWidget* GetNavigatePanel() const { return m_pNavigatePanel; }
    /// Where posted messages for this window go (loader reports, status strings).
    ReceiverHandle GetMessageHandle() const { return m_receiver.Handle(); }

    /// Series of a 3D window that wait for their loading to end.
    const std::vector<SeriesPtr>& GetAwaitedSeries() const { return m_vecAwaitedSeries; }
    /// Files of each series not yet pre-read or loaded (main window).
    const std::map<SeriesPtr, std::vector<std::string>>& GetPendingFiles() const { return m_mapPendingFiles; }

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

    QWidget* m_pNavigatePanel = nullptr; // the navigation pane's place; nothing fills it yet
    ViewerPanel* m_pViewerPanel = nullptr; // Qt child of the central widget
    QWidget* m_pView = nullptr;            // central widget: the area of the two panes
    std::shared_ptr<IWorkFlowControl> m_spWorkFlowControl;
    CQevMFCToolBar* m_wndToolBar = nullptr;      // Qt child
    CQevMFCStatusBar* m_wndStatusBar = nullptr;  // Qt child

    // Loading state of the main window.
    std::uint64_t m_nTotalFiles = 0;
    std::uint64_t m_nProcessedFiles = 0;
    bool m_bFileAccepted = false;
    std::map<SeriesPtr, std::vector<std::string>> m_mapPendingFiles;
    bool m_bAppend = false;
    bool m_bScanning = false;
    bool m_bOpenNextSeries = false;
    SeriesPtr m_spLoadingSeries;
    std::uint64_t m_nLoadTotal = 0;
    std::uint64_t m_nLoadDone = 0;
    SeriesPtr m_spPrioritySeries;
    std::vector<SeriesPtr> m_vecAwaitedSeries;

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
