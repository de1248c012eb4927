#pragma once

#include <functional>
#include <memory>

#include "cells/CommandState.h"
#include "cells/IWorkFlowControl.h"

class DragMoveModel;
class SynchronizeModel;
class ToolBarContent;

/// What every window's workflow control shares: Init makes the action manager with the view-tool
/// generators, the drag model and the synchronisation model, with ToolPage current;
/// SetCurrentTool installs a tool on every cell; the toolbar is described as data. The 2D, 3D and
/// cascade controls derive from it and supply the cells, observers, loads and toolbar entries.
/// Must be owned by a std::shared_ptr before Init. UI thread only.
class WorkFlowControlBase : public IWorkFlowControl
{
public:
    /// Builds a toolbar widget from the entries a control chose; installed once by the shell.
    using ToolBarWriter = std::function<void(CQevMFCToolBar&, const ToolBarContent&)>;

    WorkFlowControlBase();
    ~WorkFlowControlBase() override;

    /// Throws std::bad_weak_ptr, creating nothing, when no shared pointer owns the control.
    /// Subclasses call it first, then adjust the switches or add models and generators.
    void Init() override;
    /// False, nothing changed, before Init. Any id is accepted: one without a generator leaves
    /// every cell without a left-button action.
    bool SetCurrentTool(int toolId) override;
    /// A new action of the tool under MouseLeft of the cell (an empty one for an id without
    /// generator); each cell gets its own action.
    void InstallTool(const std::shared_ptr<Cell>& cell, int toolId) override;
    /// Ends what the cell's MouseLeft action has under way (a shape built click by click, a drag
    /// without its release), repainting the cell when that changed it; a control calls it before
    /// replacing the action, so no half-made shape stays and the cell does not stay interactive.
    static void EndPendingAction(Cell& cell);
    /// Fills the entries (FillToolBarContent) and hands them to the installed writer; without
    /// a writer the toolbar is left as it is.
    void FillToolBar(CQevMFCToolBar& toolBar) override;

    /// The toolbar entries of this window, in order.
    virtual void FillToolBarContent(ToolBarContent& content) = 0;

    /// Models 0 and 1 as their classes; empty before Init.
    std::shared_ptr<DragMoveModel> GetDragMoveModel() const;
    std::shared_ptr<SynchronizeModel> GetSynchronizeModel() const;

    // What the commands of every window change: tools, the drag model's cell commands, switches,
    // colour tables and measurements. The frame's handlers call them, and its update rules ask
    // GetCommandState.

    /// What the frame knows that the states of the control's commands depend on.
    struct CommandContext
    {
        bool image = false;          ///< the active cell shows a displayable image
        bool loaded = false;         ///< the application holds at least one patient
        int roiTool = ToolPixelLens; ///< the tool the ROI button chooses
    };
    /// The state of a command this control's state decides: the tools, the ROI and rotate
    /// buttons, fit and reset, the synchronisation and display switches and deleting measurements.
    /// False, `state` untouched, for any other command.
    virtual bool GetCommandState(CommandId id, const CommandContext& context, CommandState& state) const;

    /// The tools of the ROI menus, pixel lens to free hand.
    static bool IsMeasurementTool(int toolId);
    /// 0 before Init.
    int GetCurrentTool() const;
    /// The window has an action for the tool: a button without one would leave the left button idle.
    bool HasTool(int toolId) const;
    /// Selects the tool, or paging when it is current already; the tool then current (0 before Init).
    int ToggleTool(int toolId);
    /// Rotation (ToolRotate), or paging when it is current.
    void ToggleRotate();
    /// Announces a cell command (fit, reset) for the cell over the drag model, whose observers apply
    /// it; no points and no phase are written.
    void SendCellCommand(const std::shared_ptr<Cell>& cell, int toolId);
    /// A window preset as a cell command; ID_HOME_WINDOWING sends ToolWindowHome.
    void ApplyWindowPreset(const std::shared_ptr<Cell>& cell, int commandId);
    /// Inverts a switch of the synchronisation model without notifying: the observers read the
    /// switches when they next synchronise.
    void ToggleSynchronization(bool SynchronizeModel::*flag);
    // Invert a display switch and give every graphic of that overlay in the cells the new
    // visibility; the cells repaint. Hiding the measurements also leaves a measurement tool for
    // paging: no tool may draw what nobody sees.
    void ToggleImageText();
    void ToggleCrossHair();
    void ToggleReferenceLine();
    void ToggleMeasurements();
    /// The colour table of the id for the cell, or with ID_DEFAULT_COLOR its own grey scale;
    /// nothing for a table that cannot be loaded.
    void ApplyColorTable(const std::shared_ptr<Cell>& cell, int colorTableId);
    /// Removes measurements of the cell (Cell::DeleteGraphics), or with ID_DELETE_ALL of every cell.
    void DeleteGraphics(const std::shared_ptr<Cell>& cell, unsigned int which);

    /// A button of that command id, with its command's picture.
    static void AddToolBarButton(ToolBarContent& content, unsigned int commandId);
    /// A button whose drop-down shows the menu of the same id; its face sends the command id.
    static void AddToolBarMenuButton(ToolBarContent& content, unsigned int commandId);
    static void AddToolBarSeparator(ToolBarContent& content);

    static void SetToolBarWriter(ToolBarWriter writer);

protected:
    /// The generators every window has.
    static void RegisterToolGenerators(ActionManager& manager);

private:
    void ToggleOverlayVisibility(bool IWorkFlowControl::*flag, int overlayType);
};
