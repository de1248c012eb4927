/*
 * Finds the frame by climbing the parent chain; dynamic_cast is needed because ICellFrame is
 * unrelated to QWidget by type.
 */
#include "cells/ICellFrame.h"

#include <QWidget>

ICellFrame* ICellFrame::Of(const QWidget* widget)
{
    for (QWidget* ancestor = widget ? widget->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget())
        if (auto* frame = dynamic_cast<ICellFrame*>(ancestor))
            return frame;
    return nullptr;
}
