#include "workflow/WorkFlowControlBase.h"

#include "cells/Cell.h"
#include "cells/IAction.h"
#include "cells/MouseButtonKey.h"
#include "workflow/ActionDragMove.h"
#include "workflow/ActionGenerator.h"
#include "workflow/ActionManager.h"
#include "cells/DragMoveModel.h"
#include "workflow/ModelId.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"

namespace
{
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
    RegisterToolGenerators(*manager);
    manager->CurrentTool = ToolPage;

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

bool WorkFlowControlBase::SetCurrentTool(int toolId)
{
    if (!m_actionManager)
        return false;
    m_actionManager->CurrentTool = toolId;
    // A copy: installing must not depend on the map staying as it is.
    const std::map<int, std::shared_ptr<Cell>> cells = m_cells;
    for (const auto& entry : cells)
        InstallTool(entry.second, toolId);
    return true;
}

void WorkFlowControlBase::InstallTool(const std::shared_ptr<Cell>& cell, int toolId)
{
    if (!cell || !m_actionManager)
        return;
    cell->SetAction(MouseLeft, m_actionManager->CreateAction(toolId));
}

void WorkFlowControlBase::FillToolBar(CQevMFCToolBar& toolBar)
{
    ToolBarContent content;
    FillToolBarContent(content);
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
