/*
 * Joins the row content to a scroll bar: at bar position p the content widget sits at y = -p.
 * Changes of the bar arrive through a queued signal, while wheel events only add up in
 * m_wheelTarget until ApplyWheel moves bar and content once. Added rows and resizes adapt the
 * content's height and the bar's range. Selecting a series first applies a waiting wheel move and
 * then scrolls only if its row is out of view.
 */
#include "shell/NavigatePanel.h"

#include <QMetaObject>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "cells/Cell.h"
#include "cells/QevScrollBar.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "shell/NavigateContentPanel.h"
#include "shell/SkinColors.h"

NavigatePanel::NavigatePanel(QWidget* parent)
    : QWidget(parent), m_pContent(new NavigateContentPanel(this)), m_pScrollBar(new QevScrollBar(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SkinColors::ToolBarBackground);
    setPalette(palette);
    m_pScrollBar->SetBackgroundColor(SkinColors::ToolBarBackground);
    // Queued, so the slot runs from the event loop after the code that moved the bar. It reads the
    // position only then, so several changes in a row all lead to the last place.
    connect(m_pScrollBar, &QevScrollBar::ScrollBarChanged, this, &NavigatePanel::OnScrollBarChanged,
            Qt::QueuedConnection);
    m_pContent->setGeometry(0, 0, std::max(0, width() - kScrollBarWidth), height());
    m_pScrollBar->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
    m_pScrollBar->SetPage(height());
}

NavigatePanel::~NavigatePanel() = default;

void NavigatePanel::ScrollContentTo(double position)
{
    // The fraction is cut off: position 120.7 puts the content at y = -120.
    m_pContent->ScrollTo(-static_cast<int>(position), m_pContent->width(), m_pContent->height());
}

void NavigatePanel::Clear()
{
    // The waiting target belonged to the old rows. With it gone, an ApplyWheel already queued
    // returns without moving anything.
    m_wheelTarget.reset();
    m_pContent->Clear();
    m_pContent->ScrollTo(0, m_pContent->width(), height());
    m_pContent->update();
    m_pScrollBar->SetPosition(0.0);
    m_pScrollBar->SetMaximum(0.0);
    m_pScrollBar->Redraw();
}

void NavigatePanel::SelectSeriesOf(const Cell& cell)
{
    std::vector<std::shared_ptr<QevDatapackage::QevDicomSeries>> selection;
    if (const auto series = cell.GetSeries())
    {
        selection.push_back(series);
        // The fusion series comes second and so gets the secondary mark as well; without a main
        // series it is not asked for. An empty selection leaves the present marks alone.
        if (const auto fusion = cell.GetFusionSeries())
            selection.push_back(fusion);
    }
    SelectSeries(selection);
}

void NavigatePanel::ShowStudyOf(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series)
{
    if (const auto study = series ? series->GetStudy() : nullptr)
    {
        m_pContent->RebuildFromSeries(study->GetSeriesList());
        UpdateLayout();
    }
    // Done after UpdateLayout, because selecting may scroll and needs the range of the new rows.
    if (series)
        SelectSeries({series});
}

void NavigatePanel::SelectSeries(const std::vector<std::shared_ptr<QevDatapackage::QevDicomSeries>>& list)
{
    if (list.empty())
        return;
    // A series without a row counts as not selected, so a list that holds one is passed on to the
    // content each time.
    const bool changes = std::any_of(list.begin(), list.end(), [this](const auto& series) {
        return !m_pContent->IsSeriesSelected(series.get());
    });
    if (changes)
        m_pContent->SelectSeries(list);
    ApplyWheel(); // whether the tile is in view is asked of the place the wheel took the pane to

    const QRect row = m_pContent->GetSeriesRect(list.front().get());
    // Empty for a series without a row, and also while the content has no width.
    if (row.isEmpty())
        return;
    const int top = row.top();
    const int bottom = top + row.height();
    const int paneTop = top + m_pContent->y();
    const int paneBottom = bottom + m_pContent->y();
    const int page = height();
    // One edge inside the pane is enough: in a pane 300 high, a row from 280 to 330 stays where it
    // is.
    if ((paneTop >= 0 && paneTop < page) || (paneBottom > 0 && paneBottom <= page))
        return;
    // A row above the pane comes to its top edge, one below to its bottom edge: a bottom of 650
    // with a page of 300 gives 350.
    const double position = paneTop < 0 ? top : bottom - page;
    m_pScrollBar->SetPosition(position);
    // The position is read back from the bar, so the content follows what the bar took and not
    // what was asked.
    ScrollContentTo(m_pScrollBar->GetPosition());
    m_pScrollBar->Redraw();
}

void NavigatePanel::UpdateLayout()
{
    const int content = m_pContent->GetContentHeight();
    const int pane = height();
    if (m_pContent->height() < content)
        m_pContent->setGeometry(m_pContent->x(), m_pContent->y(), m_pContent->width(), content);
    else if (m_pContent->height() < pane)
        m_pContent->setGeometry(m_pContent->x(), 0, m_pContent->width(), pane);
    // Negative when the rows do not fill the pane; 900 of rows in a pane of 300 leave 600 to
    // scroll.
    const double range = content - pane;
    // Called for every record added: the bar paints with the next paint, not once per record.
    if (range > QevScrollBar::kEpsilon && std::fabs(range - m_pScrollBar->GetMaximum()) > QevScrollBar::kEpsilon)
    {
        m_pScrollBar->SetMaximum(range);
        m_pScrollBar->update();
    }
    else if (range <= QevScrollBar::kEpsilon && m_pScrollBar->GetMaximum() > QevScrollBar::kEpsilon)
    {
        m_pScrollBar->SetMaximum(0.0);
        m_pScrollBar->SetPosition(0.0);
        m_pScrollBar->update();
    }
}

bool NavigatePanel::OnScrollBarChanged(QevScrollBar* source)
{
    if (source != m_pScrollBar)
        return false;
    ScrollContentTo(m_pScrollBar->GetPosition());
    return true;
}

double NavigatePanel::WheelTarget(int delta) const
{
    // Each event clamps in turn, as it would have alone: down past the end and back up again
    // ends where it did when every event scrolled at once.
    const double from = m_wheelTarget ? *m_wheelTarget : m_pScrollBar->GetPosition();
    // A positive delta scrolls up, so it is subtracted: from position 100, a delta of 120 ends at
    // 0 if that is the minimum.
    return std::clamp(from - delta, m_pScrollBar->GetMinimum(), m_pScrollBar->GetMaximum());
}

void NavigatePanel::MoveTo(double position)
{
    m_pScrollBar->SetPosition(position);
    m_pScrollBar->update();
    ScrollContentTo(m_pScrollBar->GetPosition());
}

bool NavigatePanel::OnMouseWheel(int delta)
{
    // Starts from a waiting wheel target if there is one, so this move includes it and the queued
    // ApplyWheel finds nothing left to do.
    const double position = WheelTarget(delta);
    m_wheelTarget.reset();
    if (position == m_pScrollBar->GetPosition())
        return false;
    MoveTo(position);
    return true;
}

void NavigatePanel::ApplyWheel()
{
    if (!m_wheelTarget)
        return;
    const double position = *m_wheelTarget;
    // Cleared before the move, so the bar's position is the base again and the next wheel event
    // queues a new call.
    m_wheelTarget.reset();
    // The range may have shrunk since.
    MoveTo(std::clamp(position, m_pScrollBar->GetMinimum(), m_pScrollBar->GetMaximum()));
}

void NavigatePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    m_pScrollBar->setGeometry(w - kScrollBarWidth, 0, kScrollBarWidth, h);
    m_pScrollBar->SetPage(h);
    const int contentHeight = std::max(m_pContent->GetContentHeight(), h);
    m_pContent->setGeometry(0, m_pContent->y(), std::max(0, w - kScrollBarWidth), contentHeight);
    double range = m_pContent->GetContentHeight() - h;
    if (range <= QevScrollBar::kEpsilon)
        range = 0.0;
    if (std::fabs(range - m_pScrollBar->GetMaximum()) > QevScrollBar::kEpsilon)
    {
        m_pScrollBar->SetMaximum(range);
        // A taller pane can leave the position past the end: with 900 of rows and a pane growing
        // from 300 to 500, the range falls from 600 to 400, and a position of 550 is pulled back
        // to 400.
        if (range < m_pScrollBar->GetPosition())
        {
            m_pScrollBar->SetPosition(range);
            ScrollContentTo(range);
        }
    }
    // Painted with the rest of the resize, not on its own with a round trip to the display.
    m_pScrollBar->update();
    m_pContent->LayoutPanels(); // the view's height decides which rows have tiles
}

void NavigatePanel::wheelEvent(QWheelEvent* event)
{
    // Scrolling moves and binds tiles and paints: once per turn of the event loop, however many
    // events came in it.
    const double position = WheelTarget(event->angleDelta().y());
    // Compared with the waiting target, not just the bar, so further events at an end count as no
    // movement. They are ignored, and Qt offers them to the parent widget.
    if (position == (m_wheelTarget ? *m_wheelTarget : m_pScrollBar->GetPosition()))
    {
        event->ignore();
        return;
    }
    event->accept();
    // Only the first event of a batch queues the call; later ones just replace the target that it
    // will read.
    if (!m_wheelTarget)
        QMetaObject::invokeMethod(this, &NavigatePanel::ApplyWheel, Qt::QueuedConnection);
    m_wheelTarget = position;
}
