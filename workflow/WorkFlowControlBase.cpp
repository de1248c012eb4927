/*
 * Provides what the window controls share: the current tool, the drag and synchronisation models,
 * the state of commands and the toggles behind them. A lasting tool goes through SetCurrentTool,
 * which has InstallTool bind an action to each cell's left button, whereas a one-off command is
 * sent through the drag model to whichever observers are attached there. Display toggles flip a
 * flag of the window and then bring the graphics of every cell's matching overlay into line. Init
 * must run first; until then the tool and drag commands have no effect.
 */
#include "workflow/WorkFlowControlBase.h"

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/MouseButtonKey.h"
#include "cells/OverlayType.h"
#include "workflow/ActionDragMove.h"
#include "workflow/ActionGenerator.h"
#include "workflow/ActionManager.h"
#include "workflow/LUTUtility.h"
#include "workflow/ModelId.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"

namespace
{
// One writer serves all controls. As a local static it is built on first use, so it can be set at
// any point of start-up, and it is empty until then.
WorkFlowControlBase::ToolBarWriter& TheToolBarWriter()
{
    static WorkFlowControlBase::ToolBarWriter writer;
    return writer;
}

template <class ActionType>
void Register(ActionManager& manager, int toolId)
{
    manager.RegisterGenerator(toolId, std::make_shared<ActionGenerator<ActionType>>());
}
} // namespace

WorkFlowControlBase::WorkFlowControlBase() = default;

WorkFlowControlBase::~WorkFlowControlBase() = default;

void WorkFlowControlBase::Init()
{
    // First, so that a control nobody owns fails before anything is made.
    const std::shared_ptr<IWorkFlowControl> self = shared_from_this();

    auto manager = std::make_shared<ActionManager>(self);
    auto dragMoveModel = std::make_shared<DragMoveModel>();
    auto synchronizeModel = std::make_shared<SynchronizeModel>();
    synchronizeModel->SyncEnabled = true;
    synchronizeModel->SyncSlicePosition = true;
    synchronizeModel->SyncZoomPan = true;
    synchronizeModel->SyncWindowing = true;
    synchronizeModel->SyncOrientation = false;
    // m_actionManager is still empty here, so registration has to use the manager passed in, not
    // the member.
    RegisterToolGenerators(*manager);
    manager->CurrentTool = ToolPage;

    // The members are filled last, so an exception while building the parts leaves the control as
    // it was.
    m_actionManager = manager;
    m_models[ModelDragMove] = dragMoveModel;
    m_models[ModelSynchronize] = synchronizeModel;
}

void WorkFlowControlBase::RegisterToolGenerators(ActionManager& manager)
{
    Register<ActionDragMove<1513, ToolPage, 1, 0>>(manager, ToolPage);
    Register<ActionDragMove<1540, ToolZoom, 0, 0>>(manager, ToolZoom);
    Register<ActionDragMove<1517, ToolPan, 0, 0>>(manager, ToolPan);
    Register<ActionDragMove<1539, ToolWindowing, 0, 0>>(manager, ToolWindowing);
    Register<ActionDragMove<1528, ToolPlaneRotate, 0, 0>>(manager, ToolPlaneRotate);
    Register<ActionDragMove<1529, ToolRotate, 0, 0>>(manager, ToolRotate);
    // Measurement tools are registered by the controls that draw their shapes.
}

// False means there is no action manager. The id is not checked against the registered generators,
// so callers ask HasTool or GetCommandState beforehand.
bool WorkFlowControlBase::SetCurrentTool(int toolId)
{
    if (!m_actionManager)
        return false;
    // Stored before the cells are visited, so that an InstallTool which asks for the current tool
    // gets the new one.
    m_actionManager->CurrentTool = toolId;
    // A copy: installing must not depend on the map staying as it is.
    const std::map<int, std::shared_ptr<Cell>> cells = m_cells;
    for (const auto& entry : cells)
        InstallTool(entry.second, toolId);
    return true;
}

// Derived controls can bind a different action per cell here, as the 3D window does for paging.
// Empty cells are tolerated, so SetCurrentTool passes map entries on unchecked.
void WorkFlowControlBase::InstallTool(const std::shared_ptr<Cell>& cell, int toolId)
{
    if (!cell || !m_actionManager)
        return;
    cell->SetAction(MouseLeft, m_actionManager->CreateAction(toolId));
}

void WorkFlowControlBase::EndPendingAction(Cell& cell)
{
    if (const std::shared_ptr<IAction> previous = cell.GetAction(MouseLeft))
    {
        // IsChanged is asked after Reset, so it also covers what the reset itself altered, and an
        // unaffected cell is spared the repaint.
        previous->Reset();
        if (previous->IsChanged())
            cell.Repaint();
    }
}

void WorkFlowControlBase::FillToolBar(CQevMFCToolBar& toolBar)
{
    ToolBarContent content;
    FillToolBarContent(content);
    // Without a writer the content is still built but the tool bar stays untouched.
    if (const ToolBarWriter& writer = TheToolBarWriter())
        writer(toolBar, content);
}

std::shared_ptr<DragMoveModel> WorkFlowControlBase::GetDragMoveModel() const
{
    return std::dynamic_pointer_cast<DragMoveModel>(GetModel(ModelDragMove));
}

std::shared_ptr<SynchronizeModel> WorkFlowControlBase::GetSynchronizeModel() const
{
    return SynchronizeModel::Of(this);
}

void WorkFlowControlBase::AddToolBarButton(ToolBarContent& content, unsigned int commandId)
{
    content.InsertButton(commandId);
}

void WorkFlowControlBase::AddToolBarMenuButton(ToolBarContent& content, unsigned int commandId)
{
    content.InsertMenuButton(commandId);
}

void WorkFlowControlBase::AddToolBarSeparator(ToolBarContent& content)
{
    content.InsertSeparator();
}

void WorkFlowControlBase::SetToolBarWriter(ToolBarWriter writer)
{
    TheToolBarWriter() = std::move(writer);
}

// Relies on the measurement ids forming one unbroken range: a new tool numbered between these two
// counts as a measurement, one outside does not.
bool WorkFlowControlBase::IsMeasurementTool(int toolId)
{
    return toolId >= ToolPixelLens && toolId <= ToolFreeHand;
}

int WorkFlowControlBase::GetCurrentTool() const
{
    return m_actionManager ? m_actionManager->CurrentTool : 0;
}

bool WorkFlowControlBase::HasTool(int toolId) const
{
    return m_actionManager && m_actionManager->HasGenerator(toolId);
}

// The caller's `state` is written only when the result is true, so for an id not handled here it
// keeps its value and a derived control can go on to decide.
bool WorkFlowControlBase::GetCommandState(CommandId id, const CommandContext& context, CommandState& state) const
{
    const int tool = GetCurrentTool();
    const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel();
    CommandState result{false, false};
    switch (id)
    {
    case ID_ROI:
    case ID_ROI_3D:
        // The tool it would choose must exist in this window.
        result.enabled = context.image && ShowGraphics && HasTool(context.roiTool);
        // Any measurement tool ticks the button, not just the one in context.roiTool.
        result.checked = IsMeasurementTool(tool);
        break;
    case ID_ROTATE:
        result.enabled = context.image;
        result.checked = tool == ToolPlaneRotate || tool == ToolRotate;
        break;
    // These act once instead of staying selected, so they are caught before the default case: they
    // need no registered action and are never ticked.
    case ToolFitWindow:
    case ToolResetCell:
        result.enabled = context.image;
        break;
    case ID_SERIES_SYNCHRONIZATION:
        result.enabled = sync && context.image;
        result.checked = sync && sync->SyncEnabled;
        break;
    case ID_SYNC_SLICE_POSITION:
    case ID_SYNC_ZOOM_PAN:
    case ID_SYNC_WINDOWING:
        // The single switches depend on the main one but keep their own tick. With SyncEnabled
        // false and SyncZoomPan true, zoom and pan shows disabled yet checked, and returns as it
        // was when synchronisation comes back on.
        result.enabled = sync && sync->SyncEnabled && context.image;
        result.checked = sync && (id == ID_SYNC_SLICE_POSITION ? sync->SyncSlicePosition
                                  : id == ID_SYNC_ZOOM_PAN     ? sync->SyncZoomPan
                                                               : sync->SyncWindowing);
        break;
    case ID_DISPLAY_IMAGE_TEXT:
    case ID_DISPLAY_IMAGE_TEXT_3D:
    case ID_DISPLAY_IMAGE_TEXT_ALT:
    case ID_SHOW_IMAGE_TEXT:
    case ID_SHOW_REFERENCE_LINE:
    case ID_HIDE_MEASUREMENTS:
    case ID_SHOW_CROSSHAIR:
        result.enabled = context.loaded;
        // The hide command is the inverse of its flag: it is ticked while ShowGraphics is false.
        // The remaining image text ids share the last branch.
        result.checked = id == ID_SHOW_REFERENCE_LINE ? ShowReferenceLine
                         : id == ID_HIDE_MEASUREMENTS ? !ShowGraphics
                         : id == ID_SHOW_CROSSHAIR    ? ShowCrossHair
                                                      : ShowImageText;
        break;
    case ID_DELETE_GRAPHICS:
    case ID_DELETE_GRAPHICS_3D:
        result.enabled = context.image && ShowGraphics;
        break;
    default:
        // Ids outside the tool range belong to someone else and are refused; inside it, an id
        // without a generator is handled but disabled.
        if (id < static_cast<CommandId>(ToolPage) || id > static_cast<CommandId>(ToolFreeHand))
            return false;
        // A tool this window has no action for would leave the left button doing nothing.
        result.enabled = context.image && HasTool(static_cast<int>(id));
        result.checked = tool == static_cast<int>(id);
        break;
    }
    state = result;
    return true;
}

int WorkFlowControlBase::ToggleTool(int toolId)
{
    if (!m_actionManager)
        return 0;
    // Choosing the active tool again falls back to paging: with ToolZoom current,
    // ToggleTool(ToolZoom) gives ToolPage. With ToolPage current it stays ToolPage, so some tool
    // is always selected.
    SetCurrentTool(toolId == m_actionManager->CurrentTool ? ToolPage : toolId);
    return m_actionManager->CurrentTool;
}

void WorkFlowControlBase::ToggleRotate()
{
    if (m_actionManager)
        SetCurrentTool(m_actionManager->CurrentTool == ToolRotate ? ToolPage : ToolRotate);
}

void WorkFlowControlBase::SendCellCommand(const std::shared_ptr<Cell>& cell, int toolId)
{
    const std::shared_ptr<DragMoveModel> model = GetDragMoveModel();
    if (!model)
        return;
    // The observers find their target cell in the model, so it must be set before Notify. Clearing
    // it afterwards keeps a later notification from acting on this cell.
    model->SetCell(cell);
    model->Notify(toolId);
    model->ClearCell();
}

void WorkFlowControlBase::ApplyWindowPreset(const std::shared_ptr<Cell>& cell, int commandId)
{
    // Only the home command has a tool id of its own; every other preset id is passed on unchanged
    // for the observers to recognise.
    SendCellCommand(cell, commandId == static_cast<int>(ID_HOME_WINDOWING) ? ToolWindowHome : commandId);
}

void WorkFlowControlBase::ToggleSynchronization(bool SynchronizeModel::*flag)
{
    // Just the flag flips. No cell is brought into line at this moment; the new value counts from
    // the next time it is read.
    if (const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel())
        sync.get()->*flag = !(sync.get()->*flag);
}

void WorkFlowControlBase::ToggleOverlayVisibility(bool IWorkFlowControl::*flag, int overlayType)
{
    const bool visible = !(this->*flag);
    const std::map<int, std::shared_ptr<Cell>> cells = m_cells;
    // Set before the loop, so that code reading the flag during a repaint already sees the new
    // value.
    this->*flag = visible;
    for (const auto& [index, cell] : cells)
    {
        const std::shared_ptr<IGraphicOverlay> overlay = cell ? cell->GetOverlay(overlayType) : nullptr;
        if (!overlay)
            continue;
        for (const std::shared_ptr<IGraphicObject>& graphic : overlay->GetGraphics())
            if (graphic)
                graphic->SetVisible(visible);
        cell->Repaint();
    }
}

void WorkFlowControlBase::ToggleImageText()
{
    ToggleOverlayVisibility(&IWorkFlowControl::ShowImageText, OverlayImageText);
}

void WorkFlowControlBase::ToggleCrossHair()
{
    ToggleOverlayVisibility(&IWorkFlowControl::ShowCrossHair, OverlayCrossHair);
}

void WorkFlowControlBase::ToggleReferenceLine()
{
    ToggleOverlayVisibility(&IWorkFlowControl::ShowReferenceLine, OverlayReferenceLine);
}

void WorkFlowControlBase::ToggleMeasurements()
{
    // ShowGraphics still true means this call is about to hide the measurements. A measurement
    // tool left active would then draw shapes nobody sees, so paging takes over first.
    if (ShowGraphics && IsMeasurementTool(GetCurrentTool()))
        SetCurrentTool(ToolPage);
    ToggleOverlayVisibility(&IWorkFlowControl::ShowGraphics, OverlayGraphic);
}

void WorkFlowControlBase::ApplyColorTable(const std::shared_ptr<Cell>& cell, int colorTableId)
{
    if (colorTableId == static_cast<int>(ID_DEFAULT_COLOR))
    {
        SetColorTable(cell, nullptr, colorTableId);
        return;
    }
    // An id without a table changes nothing, so the cell keeps its present colours; only the
    // default colour id passes a null table on purpose.
    if (const unsigned char* table = LUTUtility::GetInstance()->GetLUT(colorTableId))
        SetColorTable(cell, table, colorTableId);
}

void WorkFlowControlBase::DeleteGraphics(const std::shared_ptr<Cell>& cell, unsigned int which)
{
    // Any other id concerns just the given cell. ID_DELETE_ALL ignores `cell`, which may then be
    // empty, and goes through the whole window.
    if (which != ID_DELETE_ALL)
    {
        if (cell)
            cell->DeleteGraphics(which);
        return;
    }
    for (const auto& [index, each] : GetCells())
        if (each)
            each->DeleteGraphics(which);
}
