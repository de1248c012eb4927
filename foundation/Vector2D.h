#pragma once

namespace VornDicomArithmetic
{

/// A 2D point or direction (image, view and screen coordinates).
class Vector2D
{
public:
    Vector2D() = default;
    Vector2D(double xValue, double yValue) : x(xValue), y(yValue) {}

    Vector2D operator+(const Vector2D& other) const { return {x + other.x, y + other.y}; }
    Vector2D operator-(const Vector2D& other) const { return {x - other.x, y - other.y}; }
    Vector2D operator-() const { return {-x, -y}; }
    Vector2D operator*(double scalar) const { return {x * scalar, y * scalar}; }

    double DotProduct(const Vector2D& other) const { return x * other.x + y * other.y; }
    double Length() const;

    /// Unsigned angle to `other` in radians, 0 to pi; pi / 2 when either vector is zero.
    double AngleTo(const Vector2D& other) const;

    /// Scales to length 1; false and unchanged when the length is not above machine epsilon.
    bool Normalize();

    // Default (0, 1): callers rely on a usable direction, not on a zero vector.
    double x = 0.0;
    double y = 1.0;
};

/// True when x and y are all finite (no NaN, no infinity).
bool IsFinite(const Vector2D& v);

inline Vector2D operator*(double scalar, const Vector2D& v)
{
    return v * scalar;
}

} // namespace VornDicomArithmetic
