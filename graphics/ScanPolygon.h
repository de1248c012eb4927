#pragma once

#include <vector>

class RegionStatistics;

/// A polygon vertex on a whole pixel.
struct PixelVertex
{
    int column = 0;
    int row = 0;
};

/// Hands the statistics the pixels inside the closed polygon, row by row from `firstRow` over
/// `rowSpan` rows (cut to the image, which marks the region clipped): within a row, from a left
/// crossing of the outline up to, not including, the next crossing (even-odd). Crossings are
/// followed from row to row in single precision and rounded half up; an edge's topmost row starts
/// at its upper vertex, and the lowest vertex's row is left to the caller's span. The same pixels
/// result whichever way round the outline is listed, except where a flat stretch lies at the
/// bottom of a notch.
void ScanPolygon(RegionStatistics& statistics, const std::vector<PixelVertex>& vertices, int firstRow, int rowSpan);
