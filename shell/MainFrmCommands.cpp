// The commands every viewer window carries, and those of the 3D window. Each handler hands its
// work to the owner of what it changes: the workflow control (tools, cell commands, switches,
// colour tables, measurements; the 3D control for fusion, the blend ratio, the combined planes
// and the resets), the PET series (PetUnits) or a popup.

#include "shell/MainFrm.h"

#include "cells/Cell.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/BlendControl.h"
#include "shell/DocumentUtility.h"
#include "shell/NavigatePanel.h"
#include "shell/PetUnits.h"
#include "shell/QevMFCToolBar.h"
#include "shell/VornDicomViewer.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/WorkFlow3DControl.h"

#include <memory>
#include <vector>

// The cast gives null for a missing control as well as for one of another type, so the handlers
// below need a single test and do nothing when it fails.
WorkFlowControlBase* CMainFrame::Control() const
{
    return dynamic_cast<WorkFlowControlBase*>(m_spWorkFlowControl.get());
}

// Null when the window's control is not a 3D one, which turns fusion, the resets and SetBlendRatio
// into no-ops there.
WorkFlow3DControl* CMainFrame::Control3D() const
{
    return dynamic_cast<WorkFlow3DControl*>(m_spWorkFlowControl.get());
}

bool CMainFrame::EnableIfPackageNotEmpty() const
{
    const std::shared_ptr<QevDatapackage::QevDicomPackage> package = GetDicomPackage();
    return package && package->GetPatientCount() > 0;
}

// The control is asked first, and when it answers true its state stands. Everything after that
// covers the commands it does not know, first by single id and then by id range.
void CMainFrame::UpdateViewerCommand(const CMainFrame& frame, CommandId id, CommandState& state)
{
    const std::shared_ptr<QevDatapackage::QevDicomImage> image =
        frame.HasActiveImage(true) ? frame.GetActiveCell()->GetImage() : nullptr;
    const WorkFlowControlBase::CommandContext context{image != nullptr, frame.EnableIfPackageNotEmpty(),
                                                      frame.m_nLastRoiTool};
    const WorkFlowControlBase* control = frame.Control();
    if (control && control->GetCommandState(id, context, state))
        return;
    // Windows and colour tables apply to grey images only.
    const bool greyImage = image && image->GetSamplesPerPixel() < 2;
    const CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    // Starts from disabled and unchecked, so an id that no branch below handles ends up disabled.
    state = CommandState{false, false};
    switch (id)
    {
    case ID_HOME_WINDOWING:
    case ID_DEFAULT_COLOR:
        state.enabled = greyImage;
        return;
    case ID_CHANGE_UNIT:
        state.enabled = greyImage && image->GetModality() == "PT";
        return;
    case ID_HIDE_PATIENT_DATA:
        state.enabled = context.loaded;
        state.checked = app && app->GetHidePatientData();
        return;
    case ID_FUSION:
    {
        // A series still arriving could not be fused yet.
        const CMainFrame* main = app ? app->GetMainFrame() : nullptr;
        const WorkFlow3DControl* control3D = frame.Control3D();
        // The order matters: the main window is tested before it is asked about scanning and
        // pending files, and the control before CanFuse.
        state.enabled =
            main && !main->IsScanning() && main->GetPendingFiles().IsEmpty() && control3D && control3D->CanFuse();
        return;
    }
    case ID_SPLIT_VIEWPORT:
        state.enabled = !frame.IsScanning() && context.loaded;
        return;
    case ID_SHOW_DICOM_TAGS:
        state.enabled = frame.HasActiveImage(false);
        return;
    default:
        break;
    }
    // The window presets are one run of ids, both ends included, so an id placed between the two
    // would be treated as a CT preset too.
    if (id >= ToolWindowHome && id <= ToolWindowIAC)
        state.enabled = greyImage && image->GetModality() == "CT";
    else if (id >= ID_COLOR_TABLE_FIRST && id <= ID_COLOR_TABLE_LAST)
    {
        state.enabled = image != nullptr;
        // At most one table is checked, the one whose id equals the active colour table's.
        state.checked = frame.GetActiveColorTableId() == static_cast<int>(id);
    }
}

// The tool is remembered for OnRoi only if ToggleTool answers with that same tool and it is a
// measurement tool. Any other answer leaves the previous choice in place.
void CMainFrame::OnTool(CommandId id)
{
    WorkFlowControlBase* control = Control();
    const int tool = static_cast<int>(id);
    if (control && control->ToggleTool(tool) == tool && WorkFlowControlBase::IsMeasurementTool(tool))
        m_nLastRoiTool = tool;
}

// Goes through OnTool, so the remembered tool is toggled just as if its own command had been
// given.
void CMainFrame::OnRoi()
{
    OnTool(static_cast<CommandId>(m_nLastRoiTool));
}

void CMainFrame::OnRotate()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleRotate();
}

void CMainFrame::OnFitWindow()
{
    if (WorkFlowControlBase* control = Control())
        control->SendCellCommand(GetActiveCell(), ToolFitWindow);
}

void CMainFrame::OnResetCell()
{
    if (WorkFlowControlBase* control = Control())
        control->SendCellCommand(GetActiveCell(), ToolResetCell);
}

// Needs the 3D control, while OnResetCell works with any WorkFlowControlBase.
void CMainFrame::OnResetMPR()
{
    if (WorkFlow3DControl* control = Control3D())
        control->ResetMPR(GetActiveCell());
}

void CMainFrame::OnResetVR()
{
    if (WorkFlow3DControl* control = Control3D())
        control->ResetVR();
}

// The command id itself is handed over as the preset, so the control has to know the ids of the
// window commands.
void CMainFrame::OnWindowPreset(CommandId id)
{
    if (WorkFlowControlBase* control = Control())
        control->ApplyWindowPreset(GetActiveCell(), static_cast<int>(id));
}

// The switch to flip is named by a pointer to a member of SynchronizeModel, which lets one
// ToggleSynchronization serve this handler and the three below.
void CMainFrame::OnSeriesSynchronization()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleSynchronization(&SynchronizeModel::SyncEnabled);
}

void CMainFrame::OnSyncSlicePosition()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleSynchronization(&SynchronizeModel::SyncSlicePosition);
}

void CMainFrame::OnSyncZoomPan()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleSynchronization(&SynchronizeModel::SyncZoomPan);
}

void CMainFrame::OnSyncWindowing()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleSynchronization(&SynchronizeModel::SyncWindowing);
}

void CMainFrame::OnDisplayImageText()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleImageText();
}

void CMainFrame::OnCrosshair()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleCrossHair();
}

void CMainFrame::OnReferenceLine()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleReferenceLine();
}

void CMainFrame::OnHideMeasurements()
{
    if (WorkFlowControlBase* control = Control())
        control->ToggleMeasurements();
}

// The switch belongs to the application and not to this window. UpdateViewerCommand reads the same
// value for the check mark.
void CMainFrame::OnHidePatientData()
{
    if (CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance())
        app->SetHidePatientData(!app->GetHidePatientData());
}

// The default is one more id for OnColorTable, so it reaches the control by the same path as a
// chosen table.
void CMainFrame::OnDefaultColor()
{
    OnColorTable(ID_DEFAULT_COLOR);
}

void CMainFrame::OnColorTable(CommandId id)
{
    if (WorkFlowControlBase* control = Control())
        control->ApplyColorTable(GetActiveCell(), static_cast<int>(id));
}

// The unit is changed on the whole package first and the cells are repainted afterwards, so that
// they draw with the new unit. Without a package nothing happens.
void CMainFrame::OnChangeUnit(CommandId id)
{
    const std::shared_ptr<QevDatapackage::QevDicomPackage> package = GetDicomPackage();
    if (!package)
        return;
    const QevDatapackage::SUVDisplayType unit = PetUnits::Of(id);
    PetUnits::SetForAll(*package, unit);
    // Every window shows the series' unit in its texts and labels, not only this one.
    const CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    // With no application object only this window is walked.
    for (CMainFrame* frame : app ? app->GetFrames() : std::vector<CMainFrame*>{this})
    {
        // A cell is repainted only if PetUnits says the unit shows in it, which spares the others
        // a needless redraw.
        for (const std::shared_ptr<Cell>& cell : frame->GetCells())
            if (PetUnits::IsShownIn(*cell, unit))
                cell->Repaint();
    }
}

// Without an active cell StateFor gets a null series, and the state is still written by its
// result.
void CMainFrame::OnUpdateUnit(CommandId id, CommandState& state) const
{
    const std::shared_ptr<Cell> cell = GetActiveCell();
    state = PetUnits::StateFor(cell ? cell->GetSeries() : nullptr, PetUnits::Of(id));
}

void CMainFrame::OnDeleteGraphics(CommandId id)
{
    if (WorkFlowControlBase* control = Control())
        control->DeleteGraphics(GetActiveCell(), id);
}

void CMainFrame::OnHelp()
{
    DocumentUtility::OpenDocument(DocumentUtility::Help, this);
}

// A toggle on the control's ShowNavigatePanel flag. This handler never sets the flag itself: it
// asks the control to begin or end the fusion, then lets the panel follow the control.
void CMainFrame::OnFusion()
{
    WorkFlow3DControl* control = Control3D();
    if (!control)
        return;
    if (control->ShowNavigatePanel)
    {
        // When the control does not end the fusion, the layout and the panel stay as they are.
        if (!control->EndFusion(GetActiveCell()))
            return;
        // The planes go back to the fusion viewport layout before the panel is brought in line
        // with the control.
        OnCombinedPlanes(ID_FUSION_VIEWPORT);
        ShowNavigatePanelAsControlSays();
        return;
    }
    // If the fusion cannot begin, the panel is neither filled nor shown.
    if (!control->BeginFusion())
        return;
    // The pane offers the primary's study, whose series can be brought in as the fusion volume.
    if (m_pNavigatePanel)
        m_pNavigatePanel->ShowStudyOf(control->GetPrimarySeries());
    ShowNavigatePanelAsControlSays();
}

// Without a 3D control the popup is given its own present ratio, so toggling it does not change
// the value it shows.
void CMainFrame::OnBlendRatio()
{
    const WorkFlow3DControl* control = Control3D();
    if (m_pBlendControl)
        m_pBlendControl->Toggle(m_wndToolBar->PopupPlace(ID_BLEND_RATIO, CBlendControl::kSize, true),
                                control ? control->GetBlendRatio() : m_pBlendControl->GetRatio());
}

void CMainFrame::SetBlendRatio(double ratio)
{
    if (WorkFlow3DControl* control = Control3D())
        control->SetBlendRatio(ratio);
}

// The control supplies the layout as data, and the row count tells its two forms apart: above zero
// it is a plain grid, otherwise the xml describes it. A layout without rows must therefore carry
// its xml.
void CMainFrame::OnCombinedPlanes(CommandId id)
{
    const WorkFlow3DControl::PlaneLayout layout = WorkFlow3DControl::GetCombinedPlanes(id);
    if (layout.rows > 0)
        SetLayoutWithCells(layout.rows, layout.columns, layout.indexes);
    else
        SetLayoutFromXml(layout.xml, layout.indexes);
}
