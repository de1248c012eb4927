#include "graphics/ScanPolygon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "graphics/RegionStatistics.h"

namespace
{

struct PolygonEdge
{
    int upperRow = 0;
    /// Last row in which the edge is active.
    int lastRow = 0;
    /// Single precision as the pixel counts depend on it: crossings are stepped row by row.
    float x = 0.0f;
    float step = 0.0f;
};

// The index k modulo n, also for negative k.
std::size_t Wrap(std::ptrdiff_t k, std::size_t n)
{
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(n);
    return static_cast<std::size_t>(((k % m) + m) % m);
}

// Row of the first vertex after `index` (wrapping round) on another row; the vertex's own row when
// every vertex lies on it. At most one lap.
int NextDifferentRow(const std::vector<PixelVertex>& vertices, std::size_t index)
{
    const std::size_t n = vertices.size();
    const int row = vertices[index].row;
    for (std::size_t k = 1; k < n; ++k)
    {
        const int other = vertices[(index + k) % n].row;
        if (other != row)
            return other;
    }
    return row;
}

// One edge per pair of neighbouring vertices on different rows. Where the outline goes on downward
// past the lower end, the next edge covers that row, so this one stops a row above; where it turns
// back upward there, this edge covers the row itself.
std::vector<PolygonEdge> BuildEdgeTable(const std::vector<PixelVertex>& vertices)
{
    const std::size_t n = vertices.size();
    std::vector<PolygonEdge> edges;
    edges.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const PixelVertex& previous = vertices[Wrap(static_cast<std::ptrdiff_t>(i) - 1, n)];
        const PixelVertex& current = vertices[i];
        if (previous.row == current.row)
            continue;
        const bool downward = previous.row < current.row;
        const PixelVertex& upper = downward ? previous : current;
        const PixelVertex& lower = downward ? current : previous;
        // Going upward the vertex before the lower end is taken as it is, even on the lower end's
        // own row; only the downward case skips vertices on the same row.
        const int neighbourRow =
            downward ? NextDifferentRow(vertices, i) : vertices[Wrap(static_cast<std::ptrdiff_t>(i) - 2, n)].row;
        PolygonEdge edge;
        edge.upperRow = upper.row;
        edge.lastRow = neighbourRow < lower.row ? lower.row : lower.row - 1;
        edge.x = static_cast<float>(upper.column);
        edge.step = static_cast<float>(static_cast<std::int64_t>(lower.column) - upper.column) /
                    static_cast<float>(static_cast<std::int64_t>(lower.row) - upper.row);
        edges.push_back(edge);
    }
    // By starting row; the order of equal crossings within a row never changes a span.
    std::stable_sort(edges.begin(), edges.end(), [](const PolygonEdge& l, const PolygonEdge& r) {
        return l.upperRow < r.upperRow || (l.upperRow == r.upperRow && l.x < r.x);
    });
    return edges;
}

// A crossing as a column: the whole part of x + 0.5, kept within one column of the image.
int CrossingColumn(float x, int columns)
{
    const double shifted = static_cast<double>(x) + 0.5;
    return static_cast<int>(std::clamp(std::trunc(shifted), -1.0, static_cast<double>(columns) + 1.0));
}

// Pairs the active crossings of the row, first with second, third with fourth; a last unpaired one
// is ignored.
void FillSpans(RegionStatistics& statistics, const std::vector<PolygonEdge>& active, int row)
{
    const int columns = statistics.GetColumns();
    for (std::size_t k = 0; k + 1 < active.size(); k += 2)
        statistics.AddSpan(CrossingColumn(active[k].x, columns), CrossingColumn(active[k + 1].x, columns), row);
}

void SortByCrossing(std::vector<PolygonEdge>& active)
{
    // Nearly sorted from row to row: insertion keeps it linear.
    for (std::size_t k = 1; k < active.size(); ++k)
    {
        const PolygonEdge edge = active[k];
        std::size_t j = k;
        for (; j > 0 && active[j - 1].x > edge.x; --j)
            active[j] = active[j - 1];
        active[j] = edge;
    }
}

} // namespace

void ScanPolygon(RegionStatistics& statistics, const std::vector<PixelVertex>& vertices, int firstRow, int rowSpan)
{
    if (vertices.size() < 2 || rowSpan <= 0)
        return;
    const std::vector<PolygonEdge> edges = BuildEdgeTable(vertices);
    if (edges.empty())
        return;

    const std::int64_t rows = statistics.GetRows();
    std::int64_t top = firstRow;
    std::int64_t bottom = static_cast<std::int64_t>(firstRow) + rowSpan - 1;
    if (top < 0 || bottom >= rows)
        statistics.SetClipped();
    top = std::max<std::int64_t>(top, 0);
    bottom = std::min<std::int64_t>(bottom, rows - 1);
    // Rows above the first edge meet nothing.
    top = std::max<std::int64_t>(top, edges.front().upperRow);

    std::vector<PolygonEdge> active;
    std::size_t next = 0;
    // An edge that starts above the scan joins at its first row, moved down to it.
    for (; next < edges.size() && edges[next].upperRow < top; ++next)
    {
        PolygonEdge edge = edges[next];
        if (edge.upperRow < 0)
            statistics.SetClipped();
        if (edge.lastRow < top)
            continue;
        edge.x += edge.step * static_cast<float>(top - edge.upperRow);
        active.push_back(edge);
    }
    SortByCrossing(active);

    for (std::int64_t r = top; r <= bottom; ++r)
    {
        const int row = static_cast<int>(r);
        for (; next < edges.size() && edges[next].upperRow == row; ++next)
        {
            const PolygonEdge& edge = edges[next];
            // Before the first active crossing at or right of it.
            const auto at =
                std::find_if(active.begin(), active.end(), [&edge](const PolygonEdge& e) { return e.x >= edge.x; });
            active.insert(at, edge);
        }
        if (!active.empty())
            FillSpans(statistics, active, row);
        std::size_t kept = 0;
        for (PolygonEdge& edge : active)
        {
            if (row >= edge.lastRow)
                continue;
            edge.x = edge.x + edge.step;
            active[kept++] = edge;
        }
        active.resize(kept);
        SortByCrossing(active);
        if (active.empty() && next == edges.size())
            break;
    }
}
