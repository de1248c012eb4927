#pragma once

#include "cells/ControlCellInformation.h"
#include "cells/LayoutCellInformation.h"
#include "cells/LayoutRect.h"

#include <memory>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

/// Divides the cell area of one viewer panel among its cells: a tree of containers (rows by
/// columns) whose leaves are the cell places, numbered depth first and row by row. UI thread only.
class LayoutManager
{
public:
    /// Layouts with more places than this (containers included) are refused: nobody reads that
    /// many cells, and a typing slip in an XML layout must not allocate millions of nodes.
    static constexpr int kMaxPlaces = 256;

    /// Spacing 1 and a 2 by 2 uniform grid.
    LayoutManager();

    /// Makes `container` a uniform grid of leaves. Columns below 1 (or a grid over kMaxPlaces)
    /// change nothing; rows below 1 leave the container empty.
    void BuildUniformLayout(int rows, int columns, const std::shared_ptr<LayoutCellInformation>& container);

    /// Refills the root from a "LayoutCell" document; on any failure the tree stays as it was.
    /// Negative rows or columns, or more than kMaxPlaces places, refuse the document with a log line.
    void LoadLayout(const std::string& xmlText);

    /// Appends the rectangles of all leaves below `container` laid into `area`, in leaf order.
    /// Rectangles never leave `area` and are never inverted (an area too small for its gaps gives
    /// empty ones).
    void CalculateRects(const LayoutRect& area, const std::shared_ptr<LayoutCellInformation>& container,
                        std::vector<LayoutRect>& out) const;

    /// The root container; it lives as long as the manager and is only ever refilled.
    const std::shared_ptr<LayoutCellInformation>& GetRoot() const { return m_root; }
    int GetSpacing() const { return m_spacing; }

private:
    /// Fills `container` from one element, recursively; false when the layout exceeds `budget` places.
    bool ParseLayoutCell(const tinyxml2::XMLElement* element, LayoutCellInformation& container, int& budget);

    int m_spacing = 1;
    std::shared_ptr<LayoutCellInformation> m_root;
};
