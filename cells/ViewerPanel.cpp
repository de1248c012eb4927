/*
 * Arranges cell panels over the leaves of a layout, binds cells to them and pages the grid with
 * one shared scroll bar. Panels and leaves are matched by index, so changing the layout unbinds
 * the cells and rebuilds the panels, which stay hidden until BindCells places and shows them.
 * Scrolling is a loop through the image model: the bar or a page key calls ScrollTo, which writes
 * the first image index and notifies, and SyncScrollBar copies the model's state back to the bar.
 * The bar counts in rows and the model in images; the column count converts between them.
 */
#include "cells/ViewerPanel.h"

#include "cells/CCellControl.h"
#include "cells/Cell.h"
#include "cells/CellPanel.h"
#include "cells/CommandIds.h"
#include "cells/ICellFrame.h"
#include "cells/IWorkFlowControl.h"
#include "cells/ImageDataModel.h"
#include "cells/LayoutManager.h"
#include "cells/QevScrollBar.h"
#include "scene/SceneBase.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
// Any break in the chain, whether no frame, no control, no model or a model of another type, gives
// null, which the callers test for.
std::shared_ptr<ImageDataModel> ImageDataModelOf(const QWidget* widget)
{
    ICellFrame* frame = ICellFrame::Of(widget);
    const auto control = frame ? frame->GetWorkFlowControl() : nullptr;
    return std::dynamic_pointer_cast<ImageDataModel>(control ? control->GetModel(ModelImageData) : nullptr);
}
} // namespace

const QColor ViewerPanel::kBackgroundColor(109, 109, 109);

ViewerPanel::ViewerPanel(QWidget* parent) : QWidget(parent), m_layout(std::make_shared<LayoutManager>())
{
    setObjectName("ViewerPanel");
    // With this attribute Qt does not erase the background first, so paintEvent has to fill the
    // whole area it is asked to paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_scrollBar = new QevScrollBar(this);
    m_scrollBar->SetPageSize(1.0);
    m_scrollBar->hide();
    // Queued, so the slot runs from the event loop after the bar has finished its own handling. It
    // reads the position at that time, so of several waiting signals even the first uses the
    // latest position.
    connect(m_scrollBar, &QevScrollBar::ScrollBarChanged, this, &ViewerPanel::OnScrollBarChanged,
            Qt::QueuedConnection);
    // The panels must exist first: the second call only places and shows those already in
    // m_cellPanels.
    CreateCellPanels();
    CreateCellPanelWindows();
}

ViewerPanel::~ViewerPanel() = default;

void ViewerPanel::SetScrollBarShown(bool shown)
{
    // Set before the layout calls, because GetCellArea reads it to decide how much width the cells
    // get.
    m_scrollBarShown = shown;
    m_scrollBar->setVisible(shown);
    LayoutScrollBar();
    LayoutCellPanels();
}

void ViewerPanel::DestroyCellPanels()
{
    // Cleared along with the panels, as it points to one of them and would otherwise dangle.
    m_maximizedPanel = nullptr;
    for (CellPanel* panel : m_cellPanels)
    {
        panel->hide();
        // Deletion waits for the event loop, so a layout change started from a panel's own event
        // handler does not destroy that panel while it is still running. Hiding it first takes it
        // off the screen at once.
        panel->deleteLater();
    }
    m_cellPanels.clear();
}

void ViewerPanel::CreateCellPanels()
{
    DestroyCellPanels();
    // One panel for each cell of the layout, in order; the panel's index is later used to find its
    // rectangle.
    const int count = m_layout->GetRoot()->GetCellCount();
    for (int i = 0; i < count; ++i)
    {
        auto* panel = new CellPanel(this);
        panel->hide();
        m_cellPanels.push_back(panel);
    }
}

std::vector<QRect> ViewerPanel::LeafRects() const
{
    const QRect area = GetCellArea();
    std::vector<LayoutRect> leaves;
    // Right and bottom are exclusive here, so they are computed from the size: for an area 800
    // wide at 0, QRect::right() would give 799 and lose a pixel.
    m_layout->CalculateRects({area.left(), area.top(), area.left() + area.width(), area.top() + area.height()},
                             m_layout->GetRoot(), leaves);
    std::vector<QRect> rects;
    for (const LayoutRect& leaf : leaves)
        rects.emplace_back(leaf.left, leaf.top, std::max(0, leaf.Width()), std::max(0, leaf.Height()));
    return rects;
}

void ViewerPanel::CreateCellPanelWindows()
{
    const std::vector<QRect> rects = LeafRects();
    for (std::size_t i = 0; i < m_cellPanels.size() && i < rects.size(); ++i)
    {
        m_cellPanels[i]->setGeometry(rects[i]);
        m_cellPanels[i]->show();
    }
}

// Cells are unbound while their panels still exist. A row count of 0 or less keeps the present
// layout, but the panels are rebuilt all the same.
void ViewerPanel::SetGridLayout(int rows, int columns)
{
    UnbindCells();
    if (rows > 0)
        m_layout->BuildUniformLayout(rows, columns, m_layout->GetRoot());
    CreateCellPanels();
}

void ViewerPanel::SetXmlLayout(const std::string& xml)
{
    UnbindCells();
    m_layout->LoadLayout(xml);
    CreateCellPanels();
}

// Returns the cells actually bound, in panel order. Panels without a cell are skipped, so a
// position in the result is not a panel number. With a null control nothing is bound, but the
// panels are still placed and shown.
std::vector<std::shared_ptr<Cell>> ViewerPanel::BindCells(IWorkFlowControl* control, const std::vector<int>& indexes)
{
    // The given indexes count only if there is one for each panel; otherwise panel i takes cell i.
    // Four panels with three indexes get cells 0 to 3.
    const bool useGiven = indexes.size() == m_cellPanels.size();
    std::vector<std::shared_ptr<Cell>> bound;
    for (size_t i = 0; i < m_cellPanels.size() && control; ++i)
    {
        const int index = useGiven ? indexes[i] : static_cast<int>(i);
        std::shared_ptr<Cell> cell = control->GetOrCreateCell(index);
        if (!cell)
            continue;
        CellPanel* panel = m_cellPanels[i];
        const bool scrollBar = control->HasCellScrollBar(index);
        if (scrollBar != panel->IsScrollBarShown())
            panel->SetScrollBarShown(scrollBar);
        panel->GetCellControl()->BindCell(cell);
        // Tested before the push_back below, so only the first bound cell is made active, even if
        // earlier panels stayed empty.
        if (bound.empty() && !panel->GetCellControl()->IsActive())
        {
            panel->GetCellControl()->SetActiveFlag(true);
            panel->RedrawFrame();
        }
        bound.push_back(cell);
    }
    // The panels get their rectangles before the Render calls below, so the cells are not drawn at
    // the size of a panel that was never placed.
    CreateCellPanelWindows();
    if (control)
        control->BuildObservers();
    // The grid's own scroll bar pages at once, not only after the cells' first frames.
    SyncScrollBar();
    for (const std::shared_ptr<Cell>& cell : bound)
    {
        if (cell->GetImageDelegate() && cell->GetScene())
            cell->GetScene()->Render(false);
    }
    return bound;
}

void ViewerPanel::UnbindCells()
{
    for (CellPanel* panel : m_cellPanels)
    {
        if (panel->GetCellControl()->GetCell())
            panel->GetCellControl()->UnbindCell();
    }
}

std::vector<std::shared_ptr<Cell>> ViewerPanel::GetCells() const
{
    std::vector<std::shared_ptr<Cell>> cells;
    for (CellPanel* panel : m_cellPanels)
    {
        if (std::shared_ptr<Cell> cell = panel->GetCellControl()->GetCell())
            cells.push_back(std::move(cell));
    }
    return cells;
}

QRect ViewerPanel::GetCellArea() const
{
    QRect area = rect();
    // The bar's strip comes off the right edge; the floor of 0 keeps a very narrow widget from
    // giving a negative width.
    if (m_scrollBarShown)
        area.setWidth(std::max(0, area.width() - kScrollBarWidth));
    return area;
}

void ViewerPanel::LayoutScrollBar()
{
    if (!m_scrollBarShown)
        return;
    m_scrollBar->setGeometry(std::max(0, width() - kScrollBarWidth), 0, kScrollBarWidth, height());
    m_scrollBar->update();
}

// A maximised panel keeps the whole area through a resize. The hidden ones are moved too, so they
// are already in place when they are shown again.
void ViewerPanel::LayoutCellPanels()
{
    const QRect area = GetCellArea();
    const std::vector<QRect> rects = LeafRects();
    for (std::size_t i = 0; i < m_cellPanels.size(); ++i)
    {
        if (m_cellPanels[i] == m_maximizedPanel)
            m_cellPanels[i]->setGeometry(area);
        else if (i < rects.size())
            m_cellPanels[i]->setGeometry(rects[i]);
    }
}

void ViewerPanel::resizeEvent(QResizeEvent*)
{
    LayoutScrollBar();
    LayoutCellPanels();
}

void ViewerPanel::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(event->rect(), kBackgroundColor);
}

// Null has two meanings: no panel is active, or the active one has no cell bound.
std::shared_ptr<Cell> ViewerPanel::GetActiveCell() const
{
    for (CellPanel* panel : m_cellPanels)
        if (panel->GetCellControl()->IsActive())
            return panel->GetCellControl()->GetCell();
    return nullptr;
}

// Leaves at most the given control active. Null, or a control of another widget, matches no panel,
// so the active one is switched off and nothing replaces it.
void ViewerPanel::SetActiveCellControl(CCellControl* control)
{
    for (CellPanel* panel : m_cellPanels)
    {
        CCellControl* own = panel->GetCellControl();
        if (own == control)
        {
            if (own->IsActive())
                continue;
            own->SetActiveFlag(true);
            panel->RedrawFrame();
            panel->update();
        }
        else if (own->IsActive())
        {
            if (own->SetActive(false))
                panel->RedrawFrame();
            panel->update();
        }
    }
}

// A panel that is not yet maximised takes the whole area and the others are hidden. Calling again
// with the same control restores the grid, and so does null or a control found in no panel.
void ViewerPanel::ToggleMaximize(CCellControl* control)
{
    const QRect area = GetCellArea();
    CellPanel* target = nullptr;
    for (CellPanel* panel : m_cellPanels)
        if (control && panel->GetCellControl() == control)
            target = panel;

    if (target && target != m_maximizedPanel)
    {
        for (CellPanel* panel : m_cellPanels)
        {
            if (panel == target)
            {
                panel->setGeometry(area);
                panel->show();
                panel->raise();
            }
            else
            {
                if (panel == m_maximizedPanel)
                    panel->setGeometry(area);
                panel->hide();
            }
        }
        // Assigned after the loop, which still compares against the previously maximised panel.
        m_maximizedPanel = target;
        return;
    }
    // Restore: the maximised panel goes back to its leaf; the others come back where the last
    // layout pass left them, except that one maximised before (when the maximised cell changed
    // directly) still covers the area: a layout pass puts every panel on its leaf again.
    const std::vector<QRect> rects = LeafRects();
    for (std::size_t i = 0; i < m_cellPanels.size(); ++i)
    {
        CellPanel* panel = m_cellPanels[i];
        if (panel == m_maximizedPanel)
        {
            if (i < rects.size())
                panel->setGeometry(rects[i]);
            // Later passes of the loop compare with null and so take the other branch. The
            // restored panel needs no show(), as it was the visible one.
            m_maximizedPanel = nullptr;
        }
        else
        {
            panel->show();
            panel->raise();
        }
    }
    // Relies on m_maximizedPanel being null by now; otherwise that panel would be given the full
    // area again.
    LayoutCellPanels();
}

// Copies the model's state to the bar, in rows. During a drag the bar is left alone, so the
// model's answer does not pull it from under the mouse.
void ViewerPanel::SyncScrollBar()
{
    const std::shared_ptr<ImageDataModel> model = ImageDataModelOf(this);
    // Before the frame sets the grid, columns are 0: nothing to divide by.
    if (!model || model->Columns < 1 || m_scrollBar->IsDragging())
        return;
    // A double, so that the divisions below keep their fractions.
    const double columns = model->Columns;
    const double page = model->Rows;
    // 100 images in 4 columns and 3 rows give 100 / 4 - 3 = 22. With 101 images it is 22.25, which
    // ScrollTo turns into first image 89, so the twelve visible places end exactly at the last
    // image. If everything fits, the maximum is 0.
    const double maximum = std::max(0.0, model->GetImageCount() / columns - model->Rows);
    const double position = std::max(0.0, model->FirstImageIndex / columns);
    bool changed = false;
    // Differences within kEpsilon are ignored, so a call that finds the model unchanged causes no
    // repaint.
    if (std::fabs(position - m_scrollBar->GetPosition()) > QevScrollBar::kEpsilon)
    {
        m_scrollBar->SetPosition(position);
        changed = true;
    }
    if (std::fabs(maximum - m_scrollBar->GetMaximum()) > QevScrollBar::kEpsilon)
    {
        m_scrollBar->SetMaximum(maximum);
        changed = true;
    }
    if (std::fabs(page - m_scrollBar->GetPage()) > QevScrollBar::kEpsilon)
    {
        m_scrollBar->SetPageSize(page);
        changed = true;
    }
    if (changed && m_scrollBarShown)
        m_scrollBar->update(); // with the next paint, as the cells' own bars
}

void ViewerPanel::ScrollTo(double position)
{
    const std::shared_ptr<ImageDataModel> model = ImageDataModelOf(this);
    if (!model || model->Columns < 1)
        return;
    // The reverse of SyncScrollBar's division, rounded to the nearest image: position 2.3 with 4
    // columns gives 9.2 + 0.5, cut to 9. The grid may therefore start in the middle of a row.
    const double first = model->Columns * position + 0.5;
    // Converting a double that no int can hold is undefined, so such values, infinities and NaN
    // end here.
    if (!std::isfinite(first) || first < -2147483648.0 || first > 2147483647.0)
        return;
    const int index = static_cast<int>(first);
    // No notification without a change, which keeps the loop between bar and model from running
    // on.
    if (index == model->FirstImageIndex)
        return;
    // Written before Notify, so observers that read the model see the new index.
    model->FirstImageIndex = index;
    model->Notify(ImageDataModel::kChangeImageIndex);
}

void ViewerPanel::OnScrollBarChanged()
{
    ScrollTo(m_scrollBar->GetPosition());
}

void ViewerPanel::OnPageKey(CommandId command)
{
    // A range test: it relies on the key commands having consecutive ids from page down to right.
    if (command < ID_KEY_PAGE_DOWN || command > ID_KEY_RIGHT)
        return;
    if (m_scrollBarShown && (command == ID_KEY_PAGE_DOWN || command == ID_KEY_PAGE_UP))
    {
        // The bar follows the model when the cells repaint; a key pressed before that pages from
        // where the grid is, not from where the bar was drawn.
        SyncScrollBar();
        // A page is the number of visible rows. With 3 rows, position 21 and maximum 22, page down
        // aims at 24 and is clamped to 22.
        const double step = command == ID_KEY_PAGE_DOWN ? m_scrollBar->GetPage() : -m_scrollBar->GetPage();
        const double current = m_scrollBar->GetPosition();
        // std::clamp is undefined when its upper bound is below the lower one; the inner max rules
        // that out.
        const double target = std::clamp(current + step, m_scrollBar->GetMinimum(),
                                         std::max(m_scrollBar->GetMinimum(), m_scrollBar->GetMaximum()));
        // The bar itself follows when the model's change comes back through SyncScrollBar.
        if (std::fabs(target - current) > 1e-5)
            ScrollTo(target);
        // Returns even when the grid is already at its end, so the key does not go on to move the
        // active cell's image.
        return;
    }
    for (CellPanel* panel : m_cellPanels)
    {
        CCellControl* control = panel->GetCellControl();
        if (!control->IsActive())
            continue;
        const std::shared_ptr<Cell> cell = control->GetCell();
        if (!cell)
            return;
        // Without the grid's bar the page keys step a single image, just like the arrows. The
        // arrows come here even when the bar is shown.
        const bool back = command == ID_KEY_PAGE_UP || command == ID_KEY_UP || command == ID_KEY_LEFT;
        control->ScrollToImage(cell->GetImageIndex() + (back ? -1 : 1));
        return;
    }
}

void ViewerPanel::RefreshCells()
{
    for (CellPanel* panel : m_cellPanels)
    {
        if (const std::shared_ptr<Cell> cell = panel->GetCellControl()->GetCell())
            cell->Repaint();
    }
}
