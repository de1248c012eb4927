#include "shell/CellRefreshQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "cells/Cell.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "scene/SceneBase.h"

CellRefreshQueue::CellRefreshQueue() : m_context(std::make_unique<QObject>())
{
}

CellRefreshQueue::~CellRefreshQueue() = default;

CellRefreshQueue::Ask& CellRefreshQueue::FindOrAdd(const std::shared_ptr<Cell>& cell)
{
    for (Ask& ask : m_asks)
    {
        if (!ask.cell.owner_before(cell) && !cell.owner_before(ask.cell))
            return ask;
    }
    m_asks.emplace_back();
    m_asks.back().cell = cell;
    return m_asks.back();
}

void CellRefreshQueue::AskRefresh(const std::shared_ptr<Cell>& cell, const SeriesPtr& series, const ImagePtr& shown)
{
    if (!cell || !series)
        return;
    Ask& ask = FindOrAdd(cell);
    if (!ask.refresh || ask.series != series)
    {
        ask.refresh = true;
        ask.series = series;
        ask.shown = shown;
        ask.indexAsked = cell->GetImageIndex();
        ask.render = !shown;
    }
    else if (!shown)
        ask.render = true;
    else if (!ask.shown)
    {
        // The asks before knew no image and render the one at the index: that one is kept.
        ask.shown = shown;
        ask.indexAsked = cell->GetImageIndex();
    }
    // Later asks that knew an image name the one at the index the cell kept meanwhile, which
    // images inserted since may have shifted: the first one stands.
    Schedule();
}

void CellRefreshQueue::AskReferenceLines(const std::shared_ptr<Cell>& cell)
{
    if (!cell)
        return;
    FindOrAdd(cell).referenceLines = true;
    Schedule();
}

void CellRefreshQueue::Schedule()
{
    if (!QCoreApplication::instance() || QThread::currentThread()->loopLevel() == 0)
    {
        Flush();
        return;
    }
    if (m_bFlushQueued)
        return;
    m_bFlushQueued = true;
    // Runs after the events already queued, in the loop's next pass.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            m_bFlushQueued = false;
            Flush();
        },
        Qt::QueuedConnection);
}

void CellRefreshQueue::Flush()
{
    std::vector<Ask> asks;
    asks.swap(m_asks);
    // Refreshes first: the lines follow the images the cells show after them.
    for (const Ask& ask : asks)
    {
        if (!ask.refresh)
            continue;
        if (const std::shared_ptr<Cell> cell = ask.cell.lock())
            Refresh(*cell, ask);
    }
    for (const Ask& ask : asks)
    {
        if (!ask.referenceLines)
            continue;
        const std::shared_ptr<Cell> cell = ask.cell.lock();
        if (cell && cell->GetSeries() && cell->UpdateReferenceLines())
            cell->Repaint();
    }
}

void CellRefreshQueue::Refresh(Cell& cell, const Ask& ask)
{
    // A cell given another series meanwhile was drawn by what put it there.
    if (cell.GetSeries() != ask.series)
        return;
    // Images inserted before the shown one must not change what the cell shows; a page the user
    // turned meanwhile stands.
    if (ask.shown && cell.GetImageIndex() == ask.indexAsked && ask.series->GetImage(ask.indexAsked) != ask.shown)
    {
        const int index = ask.series->IndexOfImage(ask.shown);
        if (index >= 0)
            cell.SetImageIndex(index);
    }
    // A cell that had only images without pixels to show moves to the first one with pixels.
    const bool moved = cell.ShowFirstImageWithPixels();
    if (ask.shown && !ask.render && !moved)
        cell.Repaint();
    else if (cell.GetImageDelegate() && cell.GetScene())
        cell.GetScene()->Render(false);
}
