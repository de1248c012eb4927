#pragma once

class RegionStatistics;

/// An ellipse in pixel coordinates (pixel centres on whole numbers) and the rows to scan for it.
struct PixelEllipse
{
    double centreColumn = 0.0;
    double centreRow = 0.0;
    /// Semi-axis along `angle` and the one across it, in pixels.
    double semiAxisA = 0.0;
    double semiAxisB = 0.0;
    /// Direction of the first axis in radians, from the column axis towards the row axis.
    double angle = 0.0;
    int firstRow = 0;
    int rowCount = 0;
};

/// Hands the statistics each row's chord of the ellipse: the pixels from the rounded left end
/// over the chord's rounded length (the right end shifted by the left end's rounding). Rows and
/// chords past the image are cut and mark the region clipped. An axis of (almost) no length holds
/// no pixel.
void ScanEllipse(RegionStatistics& statistics, const PixelEllipse& ellipse);
