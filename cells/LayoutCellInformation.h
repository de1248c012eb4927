#pragma once

#include "cells/CellInformation.h"

#include <memory>
#include <vector>

/// A container of the layout tree: rows times columns children in row-major order (or none),
/// owned by the container. The tree has no parent links.
class LayoutCellInformation : public CellInformation
{
public:
    using CellInformation::CellInformation;
    int GetType() const override { return 1; }

    /// Number of leaves below this container.
    int GetCellCount() const;

    int GetRows() const { return m_rows; }
    int GetColumns() const { return m_columns; }
    void SetRows(int rows) { m_rows = rows; }
    void SetColumns(int columns) { m_columns = columns; }

    const std::vector<std::shared_ptr<CellInformation>>& GetChildren() const { return m_children; }
    std::vector<std::shared_ptr<CellInformation>>& GetChildren() { return m_children; }

private:
    int m_rows = 1;
    int m_columns = 1;
    std::vector<std::shared_ptr<CellInformation>> m_children;
};
