#pragma once

#include <functional>
#include <memory>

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
    /// Fills the entries (FillToolBarContent) and hands them to the installed writer; without
    /// a writer the toolbar is left as it is.
    void FillToolBar(CQevMFCToolBar& toolBar) override;

    /// The toolbar entries of this window, in order.
    virtual void FillToolBarContent(ToolBarContent& content) = 0;

    /// Models 0 and 1 as their classes; empty before Init.
    std::shared_ptr<DragMoveModel> GetDragMoveModel() const;
    std::shared_ptr<SynchronizeModel> GetSynchronizeModel() const;

    /// A button of that command id, with its command's picture.
    static void AddToolBarButton(ToolBarContent& content, unsigned int commandId);
    /// A button whose drop-down shows the menu of the same id; its face sends the command id.
    static void AddToolBarMenuButton(ToolBarContent& content, unsigned int commandId);
    static void AddToolBarSeparator(ToolBarContent& content);

    static void SetToolBarWriter(ToolBarWriter writer);

protected:
    /// The generators every window has.
    static void RegisterToolGenerators(ActionManager& manager);
};
