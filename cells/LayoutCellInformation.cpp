/*
 * Counts the leaves of a subtree by recursion: a non-container child counts one, an empty
 * container none.
 */
#include "cells/LayoutCellInformation.h"

int LayoutCellInformation::GetCellCount() const
{
    int count = 0;
    for (const auto& child : m_children)
    {
        if (const auto* container = dynamic_cast<const LayoutCellInformation*>(child.get()))
            count += container->GetCellCount();
        else
            ++count;
    }
    return count;
}
