#pragma once

namespace VornDicomArithmetic
{

/// pi, and the factors between radians and degrees.
constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kRadiansToDegrees = 180.0 / kPi;
constexpr double kDegreesToRadians = kPi / 180.0;

} // namespace VornDicomArithmetic
