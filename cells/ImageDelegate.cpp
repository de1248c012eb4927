/*
 * Merges repaint requests into single posted messages: Update raises an atomic flag and
 * OnRedrawTaken lowers it. The window is kept as an atomic id, so it can be changed while another
 * thread notifies.
 */
#include "cells/ImageDelegate.h"

#include "platform/MessageService.h"
#include "platform/WindowMessages.h"

ImageDelegate::ImageDelegate(ReceiverHandle cellWindow) : m_cellWindow(cellWindow.Id())
{
}

void ImageDelegate::Update(int)
{
    // Setting and testing in one step lets only one of two simultaneous callers post.
    if (m_redrawPosted.exchange(true))
        return;
    const ReceiverHandle window(m_cellWindow.load());
    // Without a delivered message no OnRedrawTaken follows, so the flag must fall here or later
    // frames would stay silent.
    if (window.IsNull() || !MessageService::Post(window, WM_CELL_REDRAW, 0, 0))
        m_redrawPosted.store(false);
}

void ImageDelegate::OnRedrawTaken()
{
    m_redrawPosted.store(false);
}

void ImageDelegate::SetCellWindow(ReceiverHandle cellWindow)
{
    m_cellWindow.store(cellWindow.Id());
    // A message posted to the former window is not this one's to take.
    m_redrawPosted.store(false);
}

ReceiverHandle ImageDelegate::GetCellWindow() const
{
    return ReceiverHandle(m_cellWindow.load());
}
