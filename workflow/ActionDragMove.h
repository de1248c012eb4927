#pragma once

#include <cstdlib>
#include <memory>

#include "cells/IAction.h"
#include "cells/IWorkFlowControl.h"
#include "foundation/Vector2D.h"
#include "cells/DragMoveModel.h"
#include "workflow/ILocateService.h"
#include "workflow/ModelId.h"

/// A view tool's drag (page, zoom, pan, window, rotate): does no work of its own but publishes
/// each step on the window's DragMoveModel and notifies its observers with `ToolIdValue`.
/// `CursorId` is shown while the button is held and, unless `CursorOnlyWhileHeld`, also
/// otherwise (the plain arrow then). With `Locate`, a click without drag starts a single-click
/// locate and a hover move delivers a pending one at once.
/// Owned by the cell; the control is held weakly. UI thread only.
template <int CursorId, int ToolIdValue, int CursorOnlyWhileHeld, int Locate>
class ActionDragMove : public IAction
{
public:
    void OnMouseDown(const CellMouseEvent& event) override
    {
        if (Locate)
            CancelLocate();
        m_lastX = event.x;
        m_lastY = event.y;
        m_pressed = true;
        if (const std::shared_ptr<DragMoveModel> model = GetModel())
            model->SetCell(event.cell);
    }

    void OnMouseMove(const CellMouseEvent& event) override
    {
        if (!m_pressed)
        {
            // A hover that leaves the click point delivers a pending locate at once.
            if (Locate && (std::abs(event.x - m_lastX) > 1 || std::abs(event.y - m_lastY) > 1))
                if (const std::shared_ptr<ILocateService> service = ILocateService::GetInstance())
                    service->FireNow();
            return;
        }
        const int previousX = m_lastX;
        const int previousY = m_lastY;
        m_lastX = event.x;
        m_lastY = event.y;
        if (previousX == m_lastX && previousY == m_lastY)
            return;
        m_moved = true;
        if (const std::shared_ptr<DragMoveModel> model = GetModel())
        {
            model->SetCell(event.cell);
            model->SetDrag(Point(previousX, previousY), Point(m_lastX, m_lastY), DragMoving);
            model->Notify(ToolIdValue);
        }
    }

    void OnMouseUp(const CellMouseEvent& event) override
    {
        m_pressed = false;
        const int previousX = m_lastX;
        const int previousY = m_lastY;
        m_lastX = event.x;
        m_lastY = event.y;
        if (m_moved)
        {
            m_moved = false;
            if (const std::shared_ptr<DragMoveModel> model = GetModel())
            {
                model->SetCell(event.cell);
                model->SetDrag(Point(previousX, previousY), Point(m_lastX, m_lastY), DragReleased);
                model->Notify(ToolIdValue);
                model->ClearCell();
            }
            return;
        }
        if (Locate)
        {
            const std::shared_ptr<IWorkFlowControl> control = GetWorkFlowControl();
            const std::shared_ptr<ILocateService> service = ILocateService::GetInstance();
            if (control && service)
                service->Start(control, event, event.x, event.y);
        }
    }

    void OnMouseLeave(const CellMouseEvent&) override {}

    void OnDoubleClick(const CellMouseEvent&) override
    {
        // A locate delivered moments ago means the double click has already been answered: the
        // cell window must not also maximise the cell.
        m_changed = Locate ? !CancelLocate() : false;
    }

    int GetCursorId() const override
    {
        if (CursorOnlyWhileHeld && !m_pressed)
            return kDefaultCursorId;
        return CursorId;
    }

    void Reset() override
    {
        m_pressed = false;
        if (!m_moved)
            return;
        m_moved = false;
        if (const std::shared_ptr<DragMoveModel> model = GetModel())
        {
            model->SetDrag(Point(m_lastX, m_lastY), Point(m_lastX, m_lastY), DragReleased);
            model->Notify(ToolIdValue);
        }
    }

    /// The code this drag notifies.
    virtual int GetToolId() const { return ToolIdValue; }

private:
    static VornDicomArithmetic::Vector2D Point(int x, int y) { return {static_cast<double>(x), static_cast<double>(y)}; }

    std::shared_ptr<DragMoveModel> GetModel() const
    {
        const std::shared_ptr<IWorkFlowControl> control = GetWorkFlowControl();
        return control ? std::dynamic_pointer_cast<DragMoveModel>(control->GetModel(ModelDragMove)) : nullptr;
    }

    static bool CancelLocate()
    {
        const std::shared_ptr<ILocateService> service = ILocateService::GetInstance();
        return service ? service->Cancel() : true;
    }

    int m_lastX = 0;
    int m_lastY = 0;
    bool m_moved = false;
};
