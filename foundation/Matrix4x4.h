#pragma once

#include "foundation/Vector3D.h"

namespace VornDicomArithmetic
{

/// A 3D homogeneous transform, stored column by column (row r, column c at m[4c + r]),
/// acting on column vectors: A * B applies B first; translation in m[12], m[13], m[14].
class Matrix4x4
{
public:
    /// Identity.
    Matrix4x4() = default;

    /// Elements given row by row, as a matrix is written on paper.
    static Matrix4x4 FromRows(double r0c0, double r0c1, double r0c2, double r0c3,
                              double r1c0, double r1c1, double r1c2, double r1c3,
                              double r2c0, double r2c1, double r2c2, double r2c3,
                              double r3c0, double r3c1, double r3c2, double r3c3);
    static Matrix4x4 Translation(const Vector3D& offset);
    static Matrix4x4 Scale(double factor);

    double& operator[](int index) { return m[index]; }
    double operator[](int index) const { return m[index]; }
    double operator()(int row, int column) const { return m[4 * column + row]; }

    Matrix4x4 operator*(const Matrix4x4& other) const;
    /// this = other * this
    void LeftMultiply(const Matrix4x4& other);

    /// Point transform with perspective divide; a w of magnitude up to 1e-15 is replaced by +1e-15.
    Vector3D TransformPoint(const Vector3D& point) const;
    /// Direction through the upper-left 3x3 part only.
    Vector3D TransformVector(const Vector3D& vector) const;

    /// By cofactor expansion along the first column.
    double Determinant() const;
    /// Transposed cofactor matrix, without division.
    Matrix4x4 Adjugate() const;
    /// |determinant| > 1e-15.
    bool IsInvertible() const;
    /// Adjugate / determinant, unchecked: test IsInvertible first where a singular matrix can occur.
    Matrix4x4 Inverse() const;

    double m[16] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0};
};

inline Vector3D operator*(const Matrix4x4& matrix, const Vector3D& point)
{
    return matrix.TransformPoint(point);
}

} // namespace VornDicomArithmetic
