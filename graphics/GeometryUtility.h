#pragma once

#include <string>
#include <vector>

#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"

class MPRCell;

// Geometry shared by the hit tests and cursors of the graphics. Client pixels, y downwards.

/// Within 8 pixels of the line through A and B, with the foot of the perpendicular strictly
/// between A and B. A segment of (almost) no length is near nothing.
bool IsNearSegment(const VornDicomArithmetic::Vector2D& a, const VornDicomArithmetic::Vector2D& b,
                   const VornDicomArithmetic::Vector2D& p);
/// Within 8 pixels of the outline of the ellipse with the axes A-B and C-D (the second taken as
/// perpendicular to the first); for a semi-axis under 8 pixels, between 0.8 and 1.2 of the outline's
/// equation instead. A collapsed axis falls back to the segment of the other.
bool IsNearEllipse(const VornDicomArithmetic::Vector2D& a, const VornDicomArithmetic::Vector2D& b,
                   const VornDicomArithmetic::Vector2D& c, const VornDicomArithmetic::Vector2D& d,
                   const VornDicomArithmetic::Vector2D& p);
/// The double-arrow cursor (1505 to 1508) along the direction from `from` to `to`; `swap` gives the
/// one across it.
int GetResizeCursorId(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to, bool swap);
/// Patient-axis letters of a direction (A, P, L, R, H, F), strongest first: the first letter in
/// `mainLabel`, the others in `secondLabel`; both empty for a direction without length.
void GetOrientationLabels(const VornDicomArithmetic::Vector3D& direction, std::string& mainLabel,
                          std::string& secondLabel);
/// Cursor of a four-point shape (ellipse axes, rectangle corners) for a handle: 1501 for none or one
/// past the points, 1515 for the body (0), else the double arrow from the point opposite handle k
/// (point k + 1 mod 4) to the handle's point (k - 1).
int GetFourPointCursorId(const std::vector<VornDicomArithmetic::Vector2D>& points, int handle);

/// Sentinel of GetCrossLineAngles for a line that could not be computed.
constexpr double kNoCrossLineAngle = 10000.0;
/// Screen directions of the MPR cross-hair's lines in an MPR cell: where the planes through
/// `crossPoint` with the edge pairs (e1, f1) and (e2, f2) (normals e x f) cut the cell's slice,
/// mapped to client pixels, as atan2 angles in [0, 2 pi). A plane parallel to the slice gives
/// no line and borrows the other's direction; both are kNoCrossLineAngle when neither exists.
void GetCrossLineAngles(const MPRCell& cell, const VornDicomArithmetic::Vector3D& crossPoint,
                        const VornDicomArithmetic::Vector3D& e1, const VornDicomArithmetic::Vector3D& f1,
                        const VornDicomArithmetic::Vector3D& e2, const VornDicomArithmetic::Vector3D& f2,
                        double& angle1, double& angle2);
