/*
 * Drives cell windows without a real frame or pointer: the frame wires a drag model to an observer
 * that pages cells, and the senders deliver Qt events directly to a widget.
 */
#include "cells/tests/CellWindowFakes.h"

#include "cells/CommandIds.h"
#include "cells/ViewerPanel.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace CellWindowTest
{

void PagingObserver::Update(int toolId)
{
    const auto model = m_model.lock();
    if (!model)
        return;
    std::shared_ptr<Cell> cell;
    Step step{toolId, false, 0, {}, {}};
    step.cellAlive = model->GetDrag(cell, step.phase, step.start, step.current);
    steps.push_back(step);
    // The step is already recorded, so tests also see those that page nothing. The count check
    // also keeps the upper bound of the clamp below from dropping under 0.
    if (toolId != CCellControl::kToolPage || !cell || step.phase != DragWheel || cell->GetImageCount() < 1)
        return;
    // With index 3 and x = -1.5, lround gives -2 and the cell goes to image 1.
    const int index = cell->GetImageIndex() + static_cast<int>(std::lround(step.current.x));
    cell->SetImageIndex(std::clamp(index, 0, cell->GetImageCount() - 1));
}

// The observer is built from dragModel, so that member must stay declared before it.
TestFrame::TestFrame()
    : control(std::make_shared<KastorinTest::FakeWorkFlowControl>()), dragModel(std::make_shared<DragMoveModel>()),
      paging(std::make_shared<PagingObserver>(dragModel))
{
    dragModel->Attach(paging);
    control->SetModel(ModelDragMove, dragModel);
}

void TestFrame::SetActiveCellControl(CCellControl* cellControl)
{
    activated.push_back(cellControl);
    if (viewer)
        viewer->SetActiveCellControl(cellControl);
}

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint point, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void SendWheel(QWidget* widget, int delta, QPoint point, bool horizontal)
{
    const QPoint angle = horizontal ? QPoint(delta, 0) : QPoint(0, delta);
    QWheelEvent event(QPointF(point), widget->mapToGlobal(QPointF(point)), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivered synchronously, so the event may live on the stack.
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace CellWindowTest
