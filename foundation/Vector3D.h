#pragma once

namespace VornDicomArithmetic
{

/// A 3D point or direction (patient, model, view coordinates).
class Vector3D
{
public:
    Vector3D() = default;
    Vector3D(double xValue, double yValue, double zValue) : x(xValue), y(yValue), z(zValue) {}

    Vector3D operator+(const Vector3D& other) const { return {x + other.x, y + other.y, z + other.z}; }
    Vector3D operator-(const Vector3D& other) const { return {x - other.x, y - other.y, z - other.z}; }
    Vector3D operator-() const { return {-x, -y, -z}; }
    Vector3D operator*(double scalar) const { return {x * scalar, y * scalar, z * scalar}; }

    double DotProduct(const Vector3D& other) const { return x * other.x + y * other.y + z * other.z; }
    /// this x other
    Vector3D CrossProduct(const Vector3D& other) const;
    double Length() const;

    /// Unsigned angle to `other` in radians, 0 to pi; pi / 2 when either vector is zero.
    double AngleTo(const Vector3D& other) const;

    /// Scales to length 1; false and unchanged when the length is below 1e-7.
    bool Normalize();

    // Default (0, 1, 0): callers rely on a usable direction, not on a zero vector.
    double x = 0.0;
    double y = 1.0;
    double z = 0.0;
};

/// True when x, y and z are all finite (no NaN, no infinity).
bool IsFinite(const Vector3D& v);

inline Vector3D operator*(double scalar, const Vector3D& v)
{
    return v * scalar;
}

/// a x b
inline Vector3D CrossProduct(const Vector3D& a, const Vector3D& b)
{
    return a.CrossProduct(b);
}

inline double DotProduct(const Vector3D& a, const Vector3D& b)
{
    return a.DotProduct(b);
}

} // namespace VornDicomArithmetic
