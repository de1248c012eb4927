#pragma once

#include <QSize>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Vector2D.h"

class QColor;
class QPainter;
class QRect;

/// A colour as the graphics keep it: 0x00BBGGRR, red in the low byte.
using ColorRef = std::uint32_t;

constexpr ColorRef MakeColorRef(unsigned red, unsigned green, unsigned blue)
{
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}

/// The opaque colour of a ColorRef (its top byte is ignored).
QColor ToOpaqueColor(ColorRef color);

/// One segment of DrawSegments, in client pixels.
struct DrawSegment
{
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
};

// Every stroke below is anti-aliased and drawn twice with the same width: first opaque black
// shifted by (+0.5, +0.5), then in the colour; the black pass of all figures of one call comes
// first. Coordinates put pixel centres on whole numbers (the painter is shifted by half a pixel),
// so a one-pixel line on a whole coordinate covers exactly one row or column. The painter's state
// is restored afterwards.

void DrawSegments(QPainter& painter, const std::vector<DrawSegment>& segments, ColorRef color, double width);
void DrawLine(QPainter& painter, const VornDicomArithmetic::Vector2D& start, const VornDicomArithmetic::Vector2D& end,
              ColorRef color, double width);
/// Four lines A-B, B-C, C-D, D-A; the corners go round the rectangle, which may be rotated.
void DrawRectangle(QPainter& painter, const VornDicomArithmetic::Vector2D& a, const VornDicomArithmetic::Vector2D& b,
                   const VornDicomArithmetic::Vector2D& c, const VornDicomArithmetic::Vector2D& d, ColorRef color,
                   double width);
/// Nothing with fewer than two points; `closed` joins the last point to the first.
void DrawPolyline(QPainter& painter, const std::vector<VornDicomArithmetic::Vector2D>& points, bool closed,
                  ColorRef color, double width);
/// The ellipse with the axis P1-P2 and the other semi-axis |centre - P3|, perpendicular to it.
void DrawRotatedEllipse(QPainter& painter, const VornDicomArithmetic::Vector2D& p1,
                        const VornDicomArithmetic::Vector2D& p2, const VornDicomArithmetic::Vector2D& p3,
                        ColorRef color, double width);

/// The arms vertex-end1 and vertex-end2 and the arc of `radius` about the vertex from
/// `startDegrees` over `sweepDegrees`, both clockwise on the screen from the +x direction.
void DrawAngleArms(QPainter& painter, const VornDicomArithmetic::Vector2D& vertex,
                   const VornDicomArithmetic::Vector2D& end1, const VornDicomArithmetic::Vector2D& end2, double radius,
                   double startDegrees, double sweepDegrees, ColorRef color, double width);

/// Draws `text` (UTF-8, lines separated by "\n") from the top-left of the box whose corners are
/// rounded half away from zero: black one pixel down and right, then in the colour. `size` is the
/// character height in pixels. Lines are `MeasureLabelText`'s line height apart.
void DrawLabelText(QPainter& painter, const VornDicomArithmetic::Vector2D& topLeft,
                   const VornDicomArithmetic::Vector2D& bottomRight, const std::string& face, int size,
                   ColorRef color, const std::string& text);
/// Width of the widest non-empty line and the line height times the number of non-empty lines.
QSize MeasureLabelText(QPainter& painter, const std::string& face, int size, const std::string& text);

/// Text size for a client area against the full-size client 1246 x 741: 14 when both sides reach
/// it, 12 when either reaches half of it, 10 when either reaches 0.3 of it, else 8 and false (too
/// small for texts that need to be read).
bool GetViewportFontSize(const QRect& clientRect, unsigned short& fontSize);
