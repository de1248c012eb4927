// The commands every viewer window carries: tools, cell commands, synchronisation and display
// switches, colour tables, PET units, deleting measurements and help.

#include "shell/MainFrm.h"

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/IWorkFlowControl.h"
#include "cells/OverlayType.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/DicomSUVCalculator.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPackage.h"
#include "dicomdata/QevDicomSeries.h"
#include "foundation/IObserver.h"
#include "shell/DocumentUtility.h"
#include "shell/VornDicomViewer.h"
#include "workflow/ActionManager.h"
#include "workflow/LUTUtility.h"
#include "workflow/ModelId.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/VolumeDataModel.h"

#include <memory>
#include <vector>

namespace
{
// Asks a cell window to repaint without rendering (its overlays or texts changed).
constexpr int kRepaintOnly = -1;

void Repaint(const std::shared_ptr<Cell>& cell)
{
    if (const std::shared_ptr<VornDicomCommon::IObserver> delegate = cell ? cell->GetImageDelegate() : nullptr)
        delegate->Update(kRepaintOnly);
}

bool IsMeasurementTool(int tool)
{
    return tool >= ToolPixelLens && tool <= ToolFreeHand;
}

QevDatapackage::SUVDisplayType UnitOf(CommandId id)
{
    switch (id)
    {
    case ID_UNIT_BQML:
        return QevDatapackage::SUVDisplayBQML;
    case ID_UNIT_SUV_LBM:
        return QevDatapackage::SUVDisplayLBM;
    case ID_UNIT_SUV_BW:
        return QevDatapackage::SUVDisplayBW;
    case ID_UNIT_SUV_BSA:
        return QevDatapackage::SUVDisplayBSA;
    default:
        return QevDatapackage::SUVDisplayUnit;
    }
}

// No notification: the observers read the switches when they next synchronise.
void FlipSwitch(const IWorkFlowControl* control, bool SynchronizeModel::*flag)
{
    if (const std::shared_ptr<SynchronizeModel> sync = SynchronizeModel::Of(control))
        sync.get()->*flag = !(sync.get()->*flag);
}

// The unit a cell's PET series shows; -1 for a cell without a PET series.
int ShownUnit(const std::shared_ptr<Cell>& cell)
{
    const Cell::SeriesPtr series = cell ? cell->GetSeries() : nullptr;
    if (!series || series->GetModality() != "PT")
        return -1;
    const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = series->GetSUVCalculator();
    return calculator ? calculator->displayType : QevDatapackage::SUVDisplayUnit;
}
} // namespace

bool CMainFrame::EnableIfPackageNotEmpty() const
{
    const std::shared_ptr<QevDatapackage::QevDicomPackage> package = GetDicomPackage();
    return package && !package->GetPatients().empty();
}

std::shared_ptr<QevDatapackage::QevDicomImage> CMainFrame::GetActiveDisplayableImage() const
{
    return HasActiveImage(true) ? GetActiveCell()->GetImage() : nullptr;
}

void CMainFrame::UpdateViewerCommand(const CMainFrame& frame, CommandId id, CommandState& state)
{
    const std::shared_ptr<IWorkFlowControl>& control = frame.m_spWorkFlowControl;
    const std::shared_ptr<ActionManager> manager = control ? control->GetActionManager() : nullptr;
    const int tool = manager ? manager->CurrentTool : 0;
    const std::shared_ptr<SynchronizeModel> sync = SynchronizeModel::Of(control.get());
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = frame.GetActiveDisplayableImage();
    // Windows and colour tables apply to grey images only.
    const bool greyImage = image && image->GetSamplesPerPixel() < 2;
    const bool showGraphics = control && control->ShowGraphics;
    const CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();

    state = CommandState{false, false};
    switch (id)
    {
    case ID_ROI:
    case ID_ROI_3D:
        // The tool it would choose must exist in this window.
        state.enabled = image && showGraphics && manager && manager->HasGenerator(frame.m_nLastRoiTool);
        state.checked = IsMeasurementTool(tool);
        return;
    case ID_ROTATE:
        state.enabled = image != nullptr;
        state.checked = tool == ToolPlaneRotate || tool == ToolRotate;
        return;
    case ToolFitWindow:
    case ToolResetCell:
        state.enabled = image != nullptr;
        return;
    case ID_HOME_WINDOWING:
    case ID_DEFAULT_COLOR:
        state.enabled = greyImage;
        return;
    case ID_CHANGE_UNIT:
        state.enabled = greyImage && image->GetModality() == "PT";
        return;
    case ID_SERIES_SYNCHRONIZATION:
        state.enabled = sync && image;
        state.checked = sync && sync->SyncEnabled;
        return;
    case ID_SYNC_SLICE_POSITION:
    case ID_SYNC_ZOOM_PAN:
    case ID_SYNC_WINDOWING:
        state.enabled = sync && sync->SyncEnabled && image;
        state.checked = sync && (id == ID_SYNC_SLICE_POSITION ? sync->SyncSlicePosition
                                 : id == ID_SYNC_ZOOM_PAN     ? sync->SyncZoomPan
                                                              : sync->SyncWindowing);
        return;
    case ID_DISPLAY_IMAGE_TEXT:
    case ID_DISPLAY_IMAGE_TEXT_3D:
    case ID_DISPLAY_IMAGE_TEXT_ALT:
    case ID_SHOW_IMAGE_TEXT:
        state.enabled = frame.EnableIfPackageNotEmpty();
        state.checked = control && control->ShowImageText;
        return;
    case ID_SHOW_REFERENCE_LINE:
        state.enabled = frame.EnableIfPackageNotEmpty();
        state.checked = control && control->ShowReferenceLine;
        return;
    case ID_HIDE_PATIENT_DATA:
        state.enabled = frame.EnableIfPackageNotEmpty();
        state.checked = app && app->GetHidePatientData();
        return;
    case ID_HIDE_MEASUREMENTS:
        state.enabled = frame.EnableIfPackageNotEmpty();
        state.checked = control && !control->ShowGraphics;
        return;
    case ID_SHOW_CROSSHAIR:
        state.enabled = frame.EnableIfPackageNotEmpty();
        state.checked = control && control->ShowCrossHair;
        return;
    case ID_DELETE_GRAPHICS:
    case ID_DELETE_GRAPHICS_3D:
        state.enabled = image && showGraphics;
        return;
    case ID_FUSION:
        state.enabled = frame.CanStartFusion();
        return;
    case ID_BLEND_RATIO:
    case ID_FUSION_VIEWPORT:
        state.enabled = frame.GetVolumeDataModel() && frame.GetVolumeDataModel()->GetFusionVolume();
        return;
    default:
        break;
    }
    if (id >= ToolWindowHome && id <= ToolWindowIAC)
        state.enabled = greyImage && image->GetModality() == "CT";
    else if (id >= ID_COLOR_TABLE_FIRST && id <= ID_COLOR_TABLE_LAST)
    {
        state.enabled = image != nullptr;
        state.checked = frame.GetActiveColorTableId() == static_cast<int>(id);
    }
}

void CMainFrame::OnTool(CommandId id)
{
    const std::shared_ptr<ActionManager> manager =
        m_spWorkFlowControl ? m_spWorkFlowControl->GetActionManager() : nullptr;
    if (!manager)
        return;
    int tool = static_cast<int>(id);
    // Choosing the current tool again goes back to paging.
    if (tool == manager->CurrentTool)
        tool = ToolPage;
    else if (IsMeasurementTool(tool))
        m_nLastRoiTool = tool;
    m_spWorkFlowControl->SetCurrentTool(tool);
}

void CMainFrame::OnRoi()
{
    OnTool(static_cast<CommandId>(m_nLastRoiTool));
}

void CMainFrame::OnRotate()
{
    const std::shared_ptr<ActionManager> manager =
        m_spWorkFlowControl ? m_spWorkFlowControl->GetActionManager() : nullptr;
    if (manager)
        m_spWorkFlowControl->SetCurrentTool(manager->CurrentTool == ToolRotate ? ToolPage : ToolRotate);
}

void CMainFrame::SendCellCommand(int toolId)
{
    const std::shared_ptr<DragMoveModel> model =
        m_spWorkFlowControl ? std::dynamic_pointer_cast<DragMoveModel>(m_spWorkFlowControl->GetModel(ModelDragMove))
                            : nullptr;
    if (!model)
        return;
    // A cell command writes no points and no phase: its observers ignore them.
    model->SetCell(GetActiveCell());
    model->Notify(toolId);
    model->ClearCell();
}

void CMainFrame::OnFitWindow(CommandId id)
{
    SendCellCommand(static_cast<int>(id));
}

void CMainFrame::OnResetCell(CommandId id)
{
    SendCellCommand(static_cast<int>(id));
}

void CMainFrame::OnWindowPreset(CommandId id)
{
    SendCellCommand(id == ID_HOME_WINDOWING ? ToolWindowHome : static_cast<int>(id));
}

void CMainFrame::OnSeriesSynchronization()
{
    FlipSwitch(m_spWorkFlowControl.get(), &SynchronizeModel::SyncEnabled);
}

void CMainFrame::OnSyncSlicePosition()
{
    FlipSwitch(m_spWorkFlowControl.get(), &SynchronizeModel::SyncSlicePosition);
}

void CMainFrame::OnSyncZoomPan()
{
    FlipSwitch(m_spWorkFlowControl.get(), &SynchronizeModel::SyncZoomPan);
}

void CMainFrame::OnSyncWindowing()
{
    FlipSwitch(m_spWorkFlowControl.get(), &SynchronizeModel::SyncWindowing);
}

void CMainFrame::ToggleOverlayVisibility(bool IWorkFlowControl::*flag, int overlayType)
{
    if (!m_spWorkFlowControl)
        return;
    const bool visible = !(m_spWorkFlowControl.get()->*flag);
    const std::map<int, std::shared_ptr<Cell>> cells = m_spWorkFlowControl->GetCells();
    m_spWorkFlowControl.get()->*flag = visible;
    for (const auto& [index, cell] : cells)
    {
        const std::shared_ptr<IGraphicOverlay> overlay = cell ? cell->GetOverlay(overlayType) : nullptr;
        if (!overlay)
            continue;
        for (const std::shared_ptr<IGraphicObject>& graphic : overlay->GetGraphics())
            if (graphic)
                graphic->SetVisible(visible);
        Repaint(cell);
    }
}

void CMainFrame::OnDisplayImageText()
{
    ToggleOverlayVisibility(&IWorkFlowControl::ShowImageText, OverlayImageText);
}

void CMainFrame::OnCrosshair()
{
    ToggleOverlayVisibility(&IWorkFlowControl::ShowCrossHair, OverlayCrossHair);
}

void CMainFrame::OnReferenceLine()
{
    ToggleOverlayVisibility(&IWorkFlowControl::ShowReferenceLine, OverlayReferenceLine);
}

void CMainFrame::OnHideMeasurements()
{
    if (!m_spWorkFlowControl)
        return;
    // No tool may go on drawing measurements nobody sees.
    const std::shared_ptr<ActionManager> manager = m_spWorkFlowControl->GetActionManager();
    if (m_spWorkFlowControl->ShowGraphics && manager && IsMeasurementTool(manager->CurrentTool))
        m_spWorkFlowControl->SetCurrentTool(ToolPage);
    ToggleOverlayVisibility(&IWorkFlowControl::ShowGraphics, OverlayGraphic);
}

void CMainFrame::OnHidePatientData()
{
    if (CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance())
        app->SetHidePatientData(!app->GetHidePatientData());
}

void CMainFrame::OnDefaultColor()
{
    if (m_spWorkFlowControl)
        m_spWorkFlowControl->SetColorTable(GetActiveCell(), nullptr, static_cast<int>(ID_DEFAULT_COLOR));
}

void CMainFrame::OnColorTable(CommandId id)
{
    const int tableId = static_cast<int>(id);
    const unsigned char* table = LUTUtility::GetInstance()->GetLUT(tableId);
    if (table && m_spWorkFlowControl)
        m_spWorkFlowControl->SetColorTable(GetActiveCell(), table, tableId);
}

void CMainFrame::OnChangeUnit(CommandId id)
{
    const std::shared_ptr<QevDatapackage::QevDicomPackage> package = GetDicomPackage();
    if (!package)
        return;
    const QevDatapackage::SUVDisplayType unit = UnitOf(id);
    // The unit belongs to the series, so every PET series changes at once; a series that cannot
    // compute the unit keeps its own.
    for (const std::shared_ptr<QevDatapackage::QevDicomSeries>& series : package->GetAllSeries())
    {
        if (series && series->GetModality() == "PT" && series->GetSUVCalculatorForImage(0))
            series->SetSUVDisplayType(unit);
    }
    // Every window shows the series' unit in its texts and labels, not only this one.
    std::vector<CMainFrame*> frames{this};
    if (CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance())
    {
        frames = app->GetExtraFrames();
        if (app->GetMainFrame())
            frames.insert(frames.begin(), app->GetMainFrame());
    }
    for (CMainFrame* frame : frames)
    {
        for (const std::shared_ptr<Cell>& cell : frame->GetCells())
            if (ShownUnit(cell) == unit)
                Repaint(cell);
    }
}

void CMainFrame::OnUpdateUnit(CommandId id, CommandState& state) const
{
    state.enabled = false;
    const std::shared_ptr<Cell> cell = GetActiveCell();
    const SeriesPtr series = cell ? cell->GetSeries() : nullptr;
    if (!series || series->GetModality() != "PT" || !series->GetImage(0))
        return;
    // The calculator as it is: a rule must not reconfigure it.
    const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = series->GetSUVCalculator();
    if (!calculator)
        return;
    const QevDatapackage::SUVDisplayType unit = UnitOf(id);
    state.checked = calculator->displayType == unit;
    state.enabled = state.checked || calculator->IsDisplayTypeAvailable(unit);
}

void CMainFrame::OnDeleteGraphics(CommandId id)
{
    if (!m_spWorkFlowControl)
        return;
    if (id == ID_DELETE_ALL)
    {
        for (const auto& [index, cell] : m_spWorkFlowControl->GetCells())
        {
            if (const std::shared_ptr<IGraphicOverlay> overlay = cell ? cell->GetOverlay(OverlayGraphic) : nullptr)
            {
                overlay->ClearGraphics();
                Repaint(cell);
            }
        }
        return;
    }
    const std::shared_ptr<Cell> cell = GetActiveCell();
    const std::shared_ptr<IGraphicOverlay> overlay = cell ? cell->GetOverlay(OverlayGraphic) : nullptr;
    if (!overlay)
        return;
    if (id == ID_DELETE_CURRENT_SERIES)
    {
        overlay->ClearGraphics();
    }
    else
    {
        for (const std::shared_ptr<IGraphicObject>& graphic : overlay->GetGraphics())
        {
            if (!graphic || !graphic->IsVisible())
                continue;
            // A selection hidden with the measurements is kept: nobody sees what would go.
            const bool doomed = id == ID_DELETE_CURRENT_IMAGE ? graphic->IsDrawn() : graphic->IsSelected();
            if (doomed)
                overlay->RemoveGraphic(graphic);
        }
    }
    Repaint(cell);
}

void CMainFrame::OnHelp()
{
    DocumentUtility::OpenDocument(DocumentUtility::Help, this);
}
