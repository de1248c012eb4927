/*
 * Runs one viewer window: it builds the toolbar, status bar and panes, binds the controller's
 * cells to the grid, and routes commands and loader reports. The controller must be set before
 * OnCreate, which asks it for the toolbar's buttons and the pane switches; the widget pointers are
 * null until then, so the methods test them. Layout changes end in BindCells, and a new active
 * cell goes through SetActiveCellControl; both choose the reference line source again. Buttons and
 * keys reach ExecuteCommand, while posted messages pass from the receiver through the pacer to
 * HandleMessage; both paths finish by refreshing the command states.
 */
#include "shell/MainFrm.h"

#include <QEvent>
#include <QPointer>

#include "cells/Cell.h"
#include "cells/IWorkFlowControl.h"
#include "cells/ImageDataModel.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "platform/WindowMessages.h"
#include "scene/SceneBase.h"
#include "shell/BlendControl.h"
#include "shell/CommandRouter.h"
#include "shell/CommandStateRefresh.h"
#include "shell/LoadingProgressText.h"
#include "shell/NavigatePanel.h"
#include "shell/QevMFCStatusBar.h"
#include "shell/QevMFCToolBar.h"
#include "shell/SeriesSelectedPayload.h"
#include "shell/ShellAccelerators.h"
#include "shell/SkinColors.h"
#include "shell/StringTable.h"
#include "shell/UserDefineLayout.h"
#include "shell/VornDicomViewer.h"
#include "workflow/ModelId.h"

// Only the message path and the fallback scheduler are set up here; OnCreate makes the widgets.
// Both callbacks capture this, which holds because the pacer and the receiver are members and end
// with the window. The kind is kept by reference, so the caller must pass an instance that
// outlives the frame, never a temporary.
CMainFrame::CMainFrame(const WindowKind& kind, QWidget* parent)
    : QMainWindow(parent),
      m_kind(kind),
      m_reportPacer([this](ReportPacer::Message message) { HandleMessage(std::move(message)); }),
      m_receiver([this](unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                        std::unique_ptr<MessagePayload> payload) { OnMessage(message, wParam, lParam, std::move(payload)); })
{
    // Closing the window destroys the object, so a frame has to be created with new, and a raw
    // pointer to it is invalid once the close has been handled.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(StringTable::Load(StringTable::kTitle));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Made here and not in OnCreate, because SetWorkFlowControl may ask for the scheduler before
    // the window's widgets exist.
    m_pStandaloneScheduler = std::make_unique<SeriesLoadingScheduler>(*this);
}

void CMainFrame::setVisible(bool visible)
{
    // Has to come before the base call: until that call isVisible still gives the old state, and
    // the focus has not yet moved because of this change.
    m_keyboard.BeforeVisible(*this, visible);
    QMainWindow::setVisible(visible);
}

// The steps depend on their order. Qt would delete the child widgets only in the base class
// destructor, when this class's members are already gone, so the viewer panel is taken down by
// hand while the controller and its cells still exist.
CMainFrame::~CMainFrame()
{
    // The main window takes the others first. Frames still being drawn for this window are not
    // wanted: its scenes stop at the kernels' next check rather than holding the close up.
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    // The comparison keeps the closing of a 3D or cascade window from ending the whole viewer;
    // just the main window starts the exit.
    if (app && app->GetMainFrame() == this)
    {
        app->BeginExit();
        app->CloseExtraFrames();
    }
    // All scenes are asked to stop before the wait below, so they wind down together instead of
    // one after the other. Cells without a scene have nothing to stop.
    if (m_spWorkFlowControl)
        for (const auto& entry : m_spWorkFlowControl->GetCells())
            if (entry.second && entry.second->GetScene())
                entry.second->GetScene()->RequestStop();
    // The child windows go first, then every render already asked for this window's scenes
    // has run, the controller hears it, and the application forgets the window. While the viewer
    // ends, a render thread busy past the exit's deadline is not waited for.
    DetachCells();
    // Deleting a child by hand also takes it off its Qt parent's list, so it is not deleted a
    // second time. The pointer is cleared because the methods that may still be called during the
    // rest of the destruction test it.
    delete m_pViewerPanel;
    m_pViewerPanel = nullptr;
    // Without an application there is no exit deadline, and time_point::max() makes the wait last
    // until the render thread is through.
    VornDicomScene::SceneBase::WaitForRenderThread(app ? app->GetExitDeadline()
                                                       : std::chrono::steady_clock::time_point::max());
    if (m_spWorkFlowControl)
        m_spWorkFlowControl->OnFrameDestroyed();
    if (app)
        app->RemoveFrame(this);
}

// Swaps the controller but binds no cells: the panels show the new controller's cells only after a
// following SetLayout, SetLayoutWithCells or SetLayoutFromXml.
void CMainFrame::SetWorkFlowControl(std::shared_ptr<IWorkFlowControl> control)
{
    if (m_kind.ReceivesLoaderReports())
        Scheduler().ArmOpenNextSeries();
    // The old controller is held to the end of the function. Its switch can still be compared
    // below, and if this was the last reference, it is destroyed only when the new one is already
    // in place.
    std::shared_ptr<IWorkFlowControl> old = std::move(m_spWorkFlowControl);
    m_spWorkFlowControl = std::move(control);
    // On the first call, before OnCreate, there is no view and no old controller, so nothing is
    // laid out; OnCreate does it then. Later the panes move only when the switch really differs
    // between the two controllers.
    if (m_pView && old && m_spWorkFlowControl && old->ShowNavigatePanel != m_spWorkFlowControl->ShowNavigatePanel)
        ShowNavigatePanelAsControlSays();
}

// The order matters: the bars come first, then the central widget, then the two panes as its
// children, and only then the steps that lay out the panes or ask for command states.
bool CMainFrame::OnCreate()
{
    m_wndToolBar = new CQevMFCToolBar(this);
    // A toolbar row folded with an animation kept its chevron once the animation ended, every
    // button in view; the frame animates nothing else.
    setAnimated(false);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    connect(m_wndToolBar, &CQevMFCToolBar::CommandTriggered, this, &CMainFrame::ExecuteCommand);
    // Must be set before UpdateCommandUI at the end of the creation, since the toolbar gets its
    // buttons' states through this callback.
    m_wndToolBar->SetCommandStateProvider([this](CommandId id) { return QueryCommand(id); });
    connect(m_wndToolBar, &CQevMFCToolBar::FullScreenToggleRequested, this, &CMainFrame::ToggleFullScreen);
    // Without a controller the toolbar stays empty; SetWorkFlowControl does not fill it
    // afterwards.
    if (m_spWorkFlowControl)
        m_spWorkFlowControl->FillToolBar(*m_wndToolBar);

    m_wndStatusBar = new CQevMFCStatusBar(this);
    setStatusBar(m_wndStatusBar);
    m_wndStatusBar->SetIndicators(2); // in the skin's colours
    m_wndStatusBar->SetPaneWidth(0, 100);
    m_wndStatusBar->SetPaneWidth(1, 120);
    m_wndStatusBar->SetPaneText(1, StringTable::Load(StringTable::kVersion));

    m_pView = new QWidget(this);
    // A plain child widget does not paint its own background unless this is set, and the palette
    // colour below would have no effect.
    m_pView->setAutoFillBackground(true);
    QPalette palette = m_pView->palette();
    palette.setColor(QPalette::Window, SkinColors::ToolBarBackground);
    m_pView->setPalette(palette);
    setCentralWidget(m_pView);
    // The two panes are in no Qt layout, so this filter is what resizes them with the window.
    m_pView->installEventFilter(this);

    m_pNavigatePanel = new NavigatePanel(m_pView);
    // A starting size only; ShowNavigatePanelAsControlSays below sets the geometry of both panes
    // again.
    m_pNavigatePanel->setGeometry(0, 0, kNavigatePanelWidth, GetViewRect().height());
    m_pViewerPanel = new ViewerPanel(m_pView);
    if (m_spWorkFlowControl && m_spWorkFlowControl->ShowViewerScrollBar != m_pViewerPanel->IsScrollBarShown())
        m_pViewerPanel->SetScrollBarShown(m_spWorkFlowControl->ShowViewerScrollBar);
    // Needs both panes, because hiding or showing the navigation pane also changes the width left
    // for the viewer panel.
    ShowNavigatePanelAsControlSays();
    m_pViewerPanel->show();
    m_pViewerPanel->raise();
    ShellAccelerators::Install(this, [this](CommandId id) { ExecuteCommand(id); });
    RefreshCommandStatesOnInput();
    UpdateCommandUI();

    // Both popups report the user's choice through a callback into this frame; they change neither
    // the layout nor the ratio themselves.
    m_pUserDefineLayout = new CUserDefineLayout(this, [this](int rows, int columns) { SetLayout(rows, columns); });
    m_pBlendControl = new CBlendControl(this, [this](double ratio) { SetBlendRatio(ratio); });
    return true;
}

// Read from the controller at each call and not copied, so a replaced controller counts at once.
// Without a controller the answer is false.
bool CMainFrame::ShowsNavigatePanel() const
{
    return m_spWorkFlowControl && m_spWorkFlowControl->ShowNavigatePanel;
}

void CMainFrame::ShowNavigatePanelAsControlSays()
{
    if (m_pNavigatePanel && ShowsNavigatePanel())
    {
        m_pNavigatePanel->show();
        m_pNavigatePanel->raise();
    }
    else if (m_pNavigatePanel)
        m_pNavigatePanel->hide();
    // Laid out in both cases: a hidden pane gives its 152 pixels back to the viewer panel, a shown
    // one takes them.
    LayoutNavigatePanel();
    LayoutViewerPanel();
}

// In the view's own coordinates, so it starts at 0,0 wherever the toolbar stands. Before OnCreate
// it is an empty rectangle.
QRect CMainFrame::GetViewRect() const
{
    return m_pView ? m_pView->rect() : QRect();
}

void CMainFrame::LayoutNavigatePanel()
{
    if (!ShowsNavigatePanel() || !m_pNavigatePanel)
        return;
    const QRect view = GetViewRect();
    m_pNavigatePanel->setGeometry(view.left(), view.top(), kNavigatePanelWidth, view.height());
}

void CMainFrame::LayoutViewerPanel()
{
    if (!m_pViewerPanel)
        return;
    QRect view = GetViewRect();
    // setLeft moves the left edge and keeps the right one, so the width shrinks. A view 1000
    // pixels wide leaves the panel at x 152 with a width of 848.
    if (ShowsNavigatePanel())
        view.setLeft(view.left() + kNavigatePanelWidth);
    m_pViewerPanel->setGeometry(view);
}

// Qt has already stored the new size when the resize event arrives, so GetViewRect gives the new
// area. The event is passed on and not swallowed, which lets the view handle it as usual.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pView && event->type() == QEvent::Resize)
    {
        LayoutNavigatePanel();
        LayoutViewerPanel();
    }
    return QMainWindow::eventFilter(watched, event);
}

// The empty list selects the default order: in a 2 by 2 layout panels 0 to 3 get the cells of
// index 0 to 3.
void CMainFrame::SetLayout(int rows, int columns)
{
    SetLayoutWithCells(rows, columns, {});
}

// The panels are built first because BindCells needs them, and the model learns the grid before
// the cells are bound, so no cell is bound against the old rows and columns. Before OnCreate the
// call does nothing, the model included.
void CMainFrame::SetLayoutWithCells(int rows, int columns, const std::vector<int>& indexes)
{
    if (!m_pViewerPanel)
        return;
    m_pViewerPanel->SetGridLayout(rows, columns);
    SetImageGrid(rows, columns);
    BindCells(indexes);
}

void CMainFrame::SetLayoutFromXml(const std::string& xmlText, const std::vector<int>& indexes)
{
    if (!m_pViewerPanel)
        return;
    m_pViewerPanel->SetXmlLayout(xmlText);
    // The model gets 1 by 1 however many panels the XML describes; the arrangement itself is known
    // to the viewer panel alone.
    SetImageGrid(1, 1);
    BindCells(indexes);
}

// Cuts the link between cells and panels while both live on. It may be called before OnCreate,
// when there is nothing to unbind.
void CMainFrame::DetachCells()
{
    if (m_pViewerPanel)
        m_pViewerPanel->UnbindCells();
}

void CMainFrame::SetImageGrid(int rows, int columns)
{
    if (!m_spWorkFlowControl)
        return;
    // A controller may have no such model, or one of another type; the cast then gives null and
    // the grid is simply not stored.
    const auto model = std::dynamic_pointer_cast<ImageDataModel>(m_spWorkFlowControl->GetModel(ModelImageData));
    if (!model)
        return;
    model->Rows = rows;
    model->Columns = columns;
    // Called after both numbers are stored, so the index is never checked against new rows with
    // old columns.
    model->ClampFirstImageIndex();
}

void CMainFrame::BindCells(const std::vector<int>& indexes)
{
    if (!m_pViewerPanel)
        return;
    m_pViewerPanel->BindCells(m_spWorkFlowControl.get(), indexes);
    // A new binding can change which cell is active and what is visible, so the lines' source is
    // chosen again.
    RefreshReferenceLines();
}

// The panel is told first, because everything after it reads the active cell back from the panel:
// the reference lines, the navigation pane's selection and the command states. Calling it in
// another order would work with the previous cell.
void CMainFrame::SetActiveCellControl(CCellControl* control)
{
    if (!m_pViewerPanel)
        return;
    m_pViewerPanel->SetActiveCellControl(control);
    RefreshReferenceLines();
    const std::shared_ptr<Cell> active = m_pViewerPanel->GetActiveCell();
    if (active && m_pNavigatePanel)
        m_pNavigatePanel->SelectSeriesOf(*active);
    // The commands follow the active cell's image at once.
    UpdateCommandUI();
}

// Null in three cases: no panel yet, no active cell, or a cell that holds no series.
IWorkFlowControl::SeriesPtr CMainFrame::GetActiveSeries() const
{
    const std::shared_ptr<Cell> cell = m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr;
    return cell ? cell->GetSeries() : nullptr;
}

int CMainFrame::GetActiveColorTableId() const
{
    const std::shared_ptr<Cell> cell = m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr;
    if (!cell || !m_spWorkFlowControl)
        return static_cast<int>(ID_DEFAULT_COLOR);
    const int id = m_spWorkFlowControl->GetColorTableId(cell);
    // Both ends of the range count as tables. The controller may answer with an id outside it,
    // which must not reach a caller as if it were a table command.
    const bool table = id >= static_cast<int>(ID_COLOR_TABLE_FIRST) && id <= static_cast<int>(ID_COLOR_TABLE_LAST);
    return table ? id : static_cast<int>(ID_DEFAULT_COLOR);
}

void CMainFrame::RefreshReferenceLines()
{
    if (!m_pViewerPanel || !m_spWorkFlowControl)
        return;
    // The one place the source is chosen: a copy that lagged behind the active mark (after a new
    // grid, or before the first click) left every line out until another cell was clicked.
    const std::shared_ptr<Cell> active = m_pViewerPanel->GetActiveCell();
    // A cell without such an overlay does not become the source, so the previous source stays and
    // the other cells keep their lines. The source is updated even while the lines are hidden, so
    // it is right when they are switched on.
    if (active && active->HasReferenceLineOverlay())
        m_spWorkFlowControl->ActiveCell = active;
    if (!m_spWorkFlowControl->ShowReferenceLine)
        return; // hidden lines are computed when they are drawn
    for (const std::shared_ptr<Cell>& cell : m_pViewerPanel->GetCells())
        if (cell->UpdateReferenceLines())
            cell->Repaint();
}

// The flag is flipped before the window changes, so events sent during the change already see the
// new mode.
void CMainFrame::ToggleFullScreen()
{
    m_bFullScreen = !m_bFullScreen;
    if (m_bFullScreen)
    {
        // Geometry and state are saved before showFullScreen, which replaces both. Only the
        // maximized and minimized bits are kept; the active and full-screen bits say nothing about
        // how to restore the window.
        m_rcRestore = geometry();
        m_restoreState = windowState() & (Qt::WindowMaximized | Qt::WindowMinimized);
        showFullScreen();
        return;
    }
    // The window leaves full screen first, so that the geometry is applied to a normal window; the
    // maximized or minimized state is put on top of it last.
    showNormal();
    setGeometry(m_rcRestore);
    if (m_restoreState & Qt::WindowMaximized)
        showMaximized();
    else if (m_restoreState & Qt::WindowMinimized)
        showMinimized();
}

std::shared_ptr<QevDatapackage::QevDicomPackage> CMainFrame::GetDicomPackage() const
{
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    return app ? app->GetDicomPackage() : nullptr;
}

void CMainFrame::SetStatusText(const QString& text)
{
    m_statusText = text.toStdString();
    // Marks the text as free of patient data: RefreshStatusText then shows it unchanged, and the
    // series parts kept from an earlier report are ignored.
    m_bStatusNamesSeries = false;
    RefreshStatusText();
}

// Stores the parts and not the finished line, so that RefreshStatusText can build it again, masked
// or not, without a new report. A null series leaves an empty identity to mask with.
void CMainFrame::ShowSeriesStatus(const std::string& description, std::uint64_t percent, const SeriesPtr& series)
{
    m_statusDescription = description;
    m_statusPercent = percent;
    // The patient of the series the line names, whichever series loads when the switch moves.
    m_statusPatient = series ? series->GetPatientIdentity() : QevDatapackage::PatientIdentity();
    m_bStatusNamesSeries = true;
    RefreshStatusText();
}

// Chooses between the plain text and the series line by m_bStatusNamesSeries, so both setters set
// that flag before they call it. The masking covers the description alone; the reading prefix and
// the percentage are added around it.
void CMainFrame::RefreshStatusText()
{
    if (!m_wndStatusBar)
        return;
    // Only the description can name the patient: a figure of the progress that reads like a short
    // patient ID stays.
    const std::string text = m_bStatusNamesSeries
                                 ? LoadingProgressText(StatusText::kReading + QevDatapackage::PatientPrivacy::ShownText(
                                                                                  m_statusDescription, m_statusPatient),
                                                       m_statusPercent)
                                 : m_statusText;
    m_wndStatusBar->SetPaneText(0, QString::fromStdString(text));
}

// Read back from the pane, so a masked line comes back masked.
QString CMainFrame::GetStatusText() const
{
    return m_wndStatusBar ? m_wndStatusBar->GetPaneText(0) : QString();
}

// The returned pointers own nothing. The local reference to the cell ends with this function, so a
// caller that runs a command must hold the cell and the controller itself, as ExecuteCommand does.
std::vector<ICommandTarget*> CMainFrame::GetCommandChain()
{
    const std::shared_ptr<Cell> cell = m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr;
    return {cell.get(), m_spWorkFlowControl.get(), this, CVornDicomViewerApp::GetInstance()};
}

// Runs the command, explains a refusal, then refreshes the states. A disabled command's key, for
// example, gives ran == false, its reason goes to the status bar, and the toolbar is still
// updated. After the Execute call no member may be touched without testing self.
bool CMainFrame::ExecuteCommand(CommandId id)
{
    // The links are kept alive while the command runs, even when it replaces them; the frame
    // itself may be gone afterwards (a new workspace closes the extra windows).
    const std::shared_ptr<Cell> cell = m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr;
    const std::shared_ptr<IWorkFlowControl> control = m_spWorkFlowControl;
    const QPointer<CMainFrame> self(this);
    const bool ran = CommandRouter(GetCommandChain()).Execute(id);
    if (self && !ran)
    {
        // A key of a grey command that can say why says it where its button would.
        const CommandState state = QueryCommand(id);
        if (!state.enabled && !state.reason.empty())
            SetStatusText(QString::fromStdString(state.reason));
    }
    if (self)
        UpdateCommandUI();
    // The other windows' states may follow it too (a unit, hidden patient data, a new workspace).
    RequestCommandStateRefresh();
    // By now the frame may be deleted, so the refresh request above and this return use no member.
    return ran;
}

CommandState CMainFrame::QueryCommand(CommandId id)
{
    return CommandRouter(GetCommandChain()).Query(id);
}

// The toolbar calls back into QueryCommand for the states, so they are worked out afresh from the
// current chain. Before OnCreate there is no toolbar to update.
void CMainFrame::UpdateCommandUI()
{
    if (m_wndToolBar)
        m_wndToolBar->UpdateCommandStates();
}

// Built at the first call and then shared by all frames; the handlers capture nothing and get
// their frame as an argument.
const CommandMap<CMainFrame>& CMainFrame::GetCommandMap()
{
    using Frame = CMainFrame;
    // The viewer commands' rules, as one table (MainFrmCommands.cpp).
    constexpr CommandMap<Frame>::UpdateRule rule = &Frame::UpdateViewerCommand;
    // Each row holds the first and last id, the handler and the update rule. A range covers the
    // ids between its ends, so a new id numbered inside one falls to that row's handler. Handlers
    // of a range mostly pass the id on to tell its commands apart, while the delete buttons pass
    // ID_DELETE_SELECTED instead of their own id.
    static const CommandMap<Frame> map = {
        {ToolPage, ToolFreeHand, [](Frame& frame, CommandId id) { frame.OnTool(id); }, rule},
        {ID_ROI, ID_ROI, [](Frame& frame, CommandId) { frame.OnRoi(); }, rule},
        {ID_ROI_3D, ID_ROI_3D, [](Frame& frame, CommandId) { frame.OnRoi(); }, rule},
        {ID_ROTATE, ID_ROTATE, [](Frame& frame, CommandId) { frame.OnRotate(); }, rule},
        {ToolFitWindow, ToolFitWindow, [](Frame& frame, CommandId) { frame.OnFitWindow(); }, rule},
        {ToolResetCell, ToolResetCell, [](Frame& frame, CommandId) { frame.OnResetCell(); }, rule},
        // The 3D window's resets; no other window has them.
        {ToolResetMPR, ToolResetMPR, [](Frame& frame, CommandId) { frame.OnResetMPR(); }, rule},
        {ToolResetVR, ToolResetVR, [](Frame& frame, CommandId) { frame.OnResetVR(); }, rule},
        {ID_FUSION, ID_FUSION, [](Frame& frame, CommandId) { frame.OnFusion(); }, rule},
        {ID_BLEND_RATIO, ID_BLEND_RATIO, [](Frame& frame, CommandId) { frame.OnBlendRatio(); }, rule},
        {ID_FUSION_VIEWPORT, ID_FUSION_VIEWPORT, [](Frame& frame, CommandId id) { frame.OnCombinedPlanes(id); }, rule},
        {ID_COMBINED_AXIAL_PLANE, ID_COMBINED_MULTIPLE_PLANE,
         [](Frame& frame, CommandId id) { frame.OnCombinedPlanes(id); }, nullptr},
        {ID_HOME_WINDOWING, ID_HOME_WINDOWING, [](Frame& frame, CommandId id) { frame.OnWindowPreset(id); }, rule},
        {ToolWindowHome, ToolWindowIAC, [](Frame& frame, CommandId id) { frame.OnWindowPreset(id); }, rule},
        {ID_SERIES_SYNCHRONIZATION, ID_SERIES_SYNCHRONIZATION,
         [](Frame& frame, CommandId) { frame.OnSeriesSynchronization(); }, rule},
        {ID_SYNC_SLICE_POSITION, ID_SYNC_SLICE_POSITION, [](Frame& frame, CommandId) { frame.OnSyncSlicePosition(); },
         rule},
        {ID_SYNC_ZOOM_PAN, ID_SYNC_ZOOM_PAN, [](Frame& frame, CommandId) { frame.OnSyncZoomPan(); }, rule},
        {ID_SYNC_WINDOWING, ID_SYNC_WINDOWING, [](Frame& frame, CommandId) { frame.OnSyncWindowing(); }, rule},
        {ID_DISPLAY_IMAGE_TEXT, ID_DISPLAY_IMAGE_TEXT, [](Frame& frame, CommandId) { frame.OnDisplayImageText(); },
         rule},
        {ID_DISPLAY_IMAGE_TEXT_3D, ID_DISPLAY_IMAGE_TEXT_3D,
         [](Frame& frame, CommandId) { frame.OnDisplayImageText(); }, rule},
        {ID_SHOW_CROSSHAIR, ID_SHOW_CROSSHAIR, [](Frame& frame, CommandId) { frame.OnCrosshair(); }, rule},
        {ID_DISPLAY_IMAGE_TEXT_ALT, ID_DISPLAY_IMAGE_TEXT_ALT,
         [](Frame& frame, CommandId) { frame.OnDisplayImageText(); }, rule},
        {ID_SHOW_IMAGE_TEXT, ID_SHOW_IMAGE_TEXT, [](Frame& frame, CommandId) { frame.OnDisplayImageText(); }, rule},
        {ID_SHOW_REFERENCE_LINE, ID_SHOW_REFERENCE_LINE, [](Frame& frame, CommandId) { frame.OnReferenceLine(); },
         rule},
        {ID_HIDE_PATIENT_DATA, ID_HIDE_PATIENT_DATA, [](Frame& frame, CommandId) { frame.OnHidePatientData(); }, rule},
        {ID_HIDE_MEASUREMENTS, ID_HIDE_MEASUREMENTS, [](Frame& frame, CommandId) { frame.OnHideMeasurements(); }, rule},
        {ID_DEFAULT_COLOR, ID_DEFAULT_COLOR, [](Frame& frame, CommandId) { frame.OnDefaultColor(); }, rule},
        {ID_COLOR_TABLE_FIRST, ID_COLOR_TABLE_LAST, [](Frame& frame, CommandId id) { frame.OnColorTable(id); }, rule},
        // The button only opens its menu.
        {ID_CHANGE_UNIT, ID_CHANGE_UNIT, nullptr, rule},
        {ID_UNIT_BQML, ID_UNIT_PERCENT, [](Frame& frame, CommandId id) { frame.OnChangeUnit(id); },
         [](const Frame& frame, CommandId id, CommandState& state) { frame.OnUpdateUnit(id, state); }},
        {ID_DELETE_GRAPHICS, ID_DELETE_GRAPHICS,
         [](Frame& frame, CommandId) { frame.OnDeleteGraphics(ID_DELETE_SELECTED); }, rule},
        {ID_DELETE_GRAPHICS_3D, ID_DELETE_GRAPHICS_3D,
         [](Frame& frame, CommandId) { frame.OnDeleteGraphics(ID_DELETE_SELECTED); }, rule},
        {ID_DELETE_SELECTED, ID_DELETE_ALL, [](Frame& frame, CommandId id) { frame.OnDeleteGraphics(id); }, nullptr},
        {ID_HELP_MENU, ID_HELP_CONTENTS, [](Frame& frame, CommandId) { frame.OnHelp(); }, nullptr},
        {ID_KEY_PAGE_DOWN, ID_KEY_RIGHT, [](Frame& frame, CommandId id) { frame.OnPageKey(id); }, nullptr},
        {ID_SPLIT_VIEWPORT, ID_SPLIT_VIEWPORT, [](Frame& frame, CommandId) { frame.OnSplitViewport(); }, rule},
        {ID_OPEN_MULTI_SERIES, ID_OPEN_MULTI_SERIES, [](Frame& frame, CommandId) { frame.OnOpenMultiSeries(); },
         nullptr},
        {ID_SHOW_DICOM_TAGS, ID_SHOW_DICOM_TAGS, [](Frame& frame, CommandId) { frame.OnShowDicomTags(); }, rule},
        {ID_USER_FEEDBACK, ID_USER_FEEDBACK, [](Frame& frame, CommandId) { frame.OnUserFeedback(); }, nullptr},
        {ID_EDIT_COPY, ID_EDIT_COPY, [](Frame& frame, CommandId) { frame.OnCopyGraphic(); }, nullptr},
        {ID_EDIT_CUT, ID_EDIT_CUT, [](Frame& frame, CommandId) { frame.OnCutGraphic(); }, nullptr},
        {ID_EDIT_PASTE, ID_EDIT_PASTE, [](Frame& frame, CommandId) { frame.OnPasteGraphic(); }, nullptr},
    };
    return map;
}

bool CMainFrame::HasActiveImage(bool requireDisplayable) const
{
    const std::shared_ptr<Cell> cell = m_pViewerPanel ? m_pViewerPanel->GetActiveCell() : nullptr;
    if (!m_spWorkFlowControl || !cell || !cell->GetSeries())
        return false;
    // The two questions differ because a cell can hold an image that cannot be drawn; such an
    // image counts only when requireDisplayable is false.
    return requireDisplayable ? cell->HasValidImage() : cell->GetImage() != nullptr;
}

// The page keys have no update rule in the command map, so this test for the panel is the only
// condition on the frame's side.
void CMainFrame::OnPageKey(CommandId id)
{
    if (m_pViewerPanel)
        m_pViewerPanel->OnPageKey(id);
}

// Entry point for posted messages. The payload's ownership moves into the pacer, which calls
// HandleMessage, possibly in a later turn of the event loop, so the message need not be handled
// when this returns.
void CMainFrame::OnMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                           std::unique_ptr<MessagePayload> payload)
{
    m_reportPacer.Deliver({message, wParam, lParam, std::move(payload)});
}

// Takes the report by value and thus owns its payload. The loader handlers also get lParam, the
// open the report was made for, so they can tell a report of an earlier workspace from a current
// one.
void CMainFrame::HandleMessage(ReportPacer::Message report)
{
    const unsigned int message = report.id;
    const std::uintptr_t wParam = report.wParam;
    const std::intptr_t lParam = report.lParam;
    // A reference and not a move: TakePayload takes the object out of the report itself, and
    // whatever is not taken is freed with the report.
    std::unique_ptr<MessagePayload>& payload = report.payload;
    // Every payload is freed on return, also when its report is dropped.
    switch (message)
    {
    case WM_SETMESSAGESTRING: SetStatusText(StringTable::Load(static_cast<unsigned int>(wParam))); break;
    case WM_SCANNING_FOLDER: OnScanningFolder(TakePayload<ScanningFolderPayload>(payload), lParam); break;
    case WM_SCANNED_FOLDER: OnScannedFolder(lParam); break;
    case WM_PRELOADING_FILES: OnPreLoadingFiles(TakePayload<PreLoadingPayload>(payload), lParam); break;
    case WM_PRELOADED_FILES: OnPreLoadedFiles(TakePayload<PreLoadedPayload>(payload), lParam); break;
    case WM_LOADING_IMAGES: OnLoadingImages(TakePayload<LoadingPayload>(payload), lParam); break;
    case WM_LOADED_IMAGES: OnLoadedImages(TakePayload<LoadedPayload>(payload), lParam); break;
    case WM_SERIES_SELECTED:
        if (const auto selected = TakePayload<SeriesSelectedPayload>(payload))
        {
            // The message holds the series weakly, so a series released between the click and this
            // turn gives null here and the selection is dropped.
            if (const SeriesPtr series = selected->series.lock())
                OnOpenSeries(series);
        }
        break;
    // An unknown message changes nothing itself, but the states below are refreshed all the same.
    default: break;
    }
    // A report may bring the first image, end a scan or finish a series: states change with it,
    // also in the other windows (fusion waits for the main window's loading to end).
    UpdateCommandUI();
    RequestCommandStateRefresh();
}
