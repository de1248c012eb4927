#include "cells/ImageDelegate.h"

#include "platform/MessageService.h"
#include "platform/WindowMessages.h"

ImageDelegate::ImageDelegate(ReceiverHandle cellWindow) : m_cellWindow(cellWindow.Id())
{
}

void ImageDelegate::Update(int)
{
    const ReceiverHandle window(m_cellWindow.load());
    if (!window.IsNull())
        MessageService::Post(window, WM_CELL_REDRAW, 0, 0);
}

void ImageDelegate::SetCellWindow(ReceiverHandle cellWindow)
{
    m_cellWindow.store(cellWindow.Id());
}

ReceiverHandle ImageDelegate::GetCellWindow() const
{
    return ReceiverHandle(m_cellWindow.load());
}
