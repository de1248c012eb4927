/*
 * Lays out a cell window and an image scroll bar inside a one-pixel frame and keeps the two in
 * step. User scrolling arrives as a queued signal, is rounded to an image index and goes to the
 * cell window. In the other direction, SyncScrollBar copies the cell's index and count onto the
 * bar. Both layout methods work from the panel's current size, so they run again after each
 * resize.
 */
#include "cells/CellPanel.h"

#include "cells/CCellControl.h"
#include "cells/Cell.h"
#include "cells/QevScrollBar.h"
#include "cells/ViewerPanel.h"

#include <QPainter>

#include <algorithm>

const QColor CellPanel::kActiveFrameColor(77, 165, 255);
const QColor CellPanel::kInactiveFrameColor(0, 0, 0);

CellPanel::CellPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName("CellPanel");
    m_scrollBar = new QevScrollBar(this);
    m_scrollBar->SetPageSize(1.0);
    m_cellControl = new CCellControl(this);
    // Queued like the posted message it stands for: the handler reads the position current then.
    connect(m_scrollBar, &QevScrollBar::ScrollBarChanged, this, &CellPanel::OnScrollBarChanged, Qt::QueuedConnection);
    LayoutScrollBar();
    LayoutCellControl();
}

CellPanel::~CellPanel() = default;

void CellPanel::SetScrollBarShown(bool shown)
{
    // Set before the layout, because GetCellControlRect reads this flag to decide the cell
    // window's width.
    m_scrollBar->setHidden(!shown);
    LayoutScrollBar();
    LayoutCellControl();
}

bool CellPanel::IsScrollBarShown() const
{
    // Reads the bar's own hidden flag; isVisible would also be false while the panel itself is off
    // screen.
    return !m_scrollBar->isHidden();
}

QRect CellPanel::GetCellControlRect() const
{
    QRect inner = rect().adjusted(1, 1, -1, -1);
    if (IsScrollBarShown())
        inner.setRight(inner.right() - kScrollBarWidth);
    return inner;
}

void CellPanel::LayoutScrollBar()
{
    // In a panel 200 wide the bar covers x 187 to 198 and the cell window ends at 186.
    m_scrollBar->setGeometry(width() - 1 - kScrollBarWidth, 1, kScrollBarWidth, std::max(0, height() - 2));
    m_scrollBar->update();
}

void CellPanel::LayoutCellControl()
{
    const QRect inner = GetCellControlRect();
    m_cellControl->setGeometry(inner.x(), inner.y(), std::max(0, inner.width()), std::max(0, inner.height()));
}

void CellPanel::resizeEvent(QResizeEvent*)
{
    LayoutScrollBar();
    LayoutCellControl();
}

void CellPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(m_cellControl->IsActive() ? kActiveFrameColor : kInactiveFrameColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void CellPanel::RedrawFrame()
{
    repaint();
}

void CellPanel::SyncScrollBar()
{
    const std::shared_ptr<Cell> cell = m_cellControl->GetCell();
    // Moving the bar during a drag would pull the thumb from under the user; the viewer's bar is
    // left alone too.
    if (!cell || m_scrollBar->IsDragging())
        return;
    const int index = std::max(0, cell->GetImageIndex());
    const int count = cell->GetImageCount();
    // Five images give a maximum of 4; none or one gives 0.
    const int last = count >= 2 ? count - 1 : 0;
    bool changed = false;
    // Compared as rounded indices, so a fractional position such as 3.6 stays put while image 4 is
    // shown.
    if (index != static_cast<int>(m_scrollBar->GetPosition() + 0.5))
    {
        m_scrollBar->SetPosition(index);
        changed = true;
    }
    if (last != static_cast<int>(m_scrollBar->GetMaximum() + 0.5))
    {
        m_scrollBar->SetMaximum(last);
        changed = true;
    }
    // Called for every frame and every batch of slices a loading series brings: painted with the
    // cell in the next paint of the window, not on its own with a round trip to the display each time.
    if (changed && IsScrollBarShown())
        m_scrollBar->update();
    if (auto* viewer = qobject_cast<ViewerPanel*>(parentWidget()))
        viewer->SyncScrollBar();
}

void CellPanel::OnScrollBarChanged()
{
    const double position = m_scrollBar->GetPosition();
    // The cast truncates toward zero, hence the half added or subtracted: 2.5 gives 3, -0.6 gives
    // -1.
    const int index = static_cast<int>(position >= 0.0 ? position + 0.5 : position - 0.5);
    m_cellControl->ScrollToImage(index);
}
