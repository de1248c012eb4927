#pragma once

#include "foundation/Vector2D.h"

namespace VornDicomArithmetic
{

/// A homogeneous 2D transform, stored column by column (row r, column c at m[3c + r]),
/// acting on column vectors: A * B applies B first; translation in m[6], m[7].
class Matrix3x3
{
public:
    /// Identity.
    Matrix3x3() = default;

    /// Elements given row by row, as a matrix is written on paper.
    static Matrix3x3 FromRows(double r0c0, double r0c1, double r0c2,
                              double r1c0, double r1c1, double r1c2,
                              double r2c0, double r2c1, double r2c2);

    double& operator[](int index) { return m[index]; }
    double operator[](int index) const { return m[index]; }
    double operator()(int row, int column) const { return m[3 * column + row]; }

    Matrix3x3 operator*(const Matrix3x3& other) const;

    /// Homogeneous transform with divide; a w of magnitude up to 1e-15 is replaced by +1e-15.
    Vector2D TransformPoint(const Vector2D& point) const;
    Vector2D TransformPoint(double x, double y) const;

    double Determinant() const;
    /// Transposed cofactor matrix, without division.
    Matrix3x3 Adjugate() const;
    /// |determinant| > 1e-15.
    bool IsInvertible() const;
    /// Adjugate / determinant, unchecked: test IsInvertible first where a singular matrix can occur.
    Matrix3x3 Inverse() const;

    double m[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
};

inline Vector2D operator*(const Matrix3x3& matrix, const Vector2D& point)
{
    return matrix.TransformPoint(point);
}

} // namespace VornDicomArithmetic
