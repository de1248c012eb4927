/*
 * Builds, multiplies and inverts 3x3 matrices kept column by column in m, and maps 2D points
 * through them. FromRows turns the written row order into that storage; the other methods index m
 * directly. Inverse scales the result of Adjugate by one over Determinant.
 */
#include "foundation/Matrix3x3.h"

#include <cmath>

namespace VornDicomArithmetic
{

Matrix3x3 Matrix3x3::FromRows(double r0c0, double r0c1, double r0c2,
                              double r1c0, double r1c1, double r1c2,
                              double r2c0, double r2c1, double r2c2)
{
    Matrix3x3 result;
    double* e = result.m;
    e[0] = r0c0; e[3] = r0c1; e[6] = r0c2;
    e[1] = r1c0; e[4] = r1c1; e[7] = r1c2;
    e[2] = r2c0; e[5] = r2c1; e[8] = r2c2;
    return result;
}

Matrix3x3 Matrix3x3::operator*(const Matrix3x3& other) const
{
    // The product goes into a separate matrix, so that A * A and a = a * b read unchanged
    // operands.
    Matrix3x3 result;
    const double* a = m;
    const double* b = other.m;
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            result.m[3 * c + r] = a[r] * b[3 * c] + a[3 + r] * b[3 * c + 1] + a[6 + r] * b[3 * c + 2];
    }
    return result;
}

Vector2D Matrix3x3::TransformPoint(double x, double y) const
{
    // With a bottom row of 0 0 1, w is 1 and the division changes nothing; with w = 2, the sums
    // (6, 4) give the point (3, 2).
    double w = m[2] * x + m[5] * y + m[8];
    if (std::fabs(w) <= 1e-15)
        w = 1e-15;
    return {(m[0] * x + m[3] * y + m[6]) / w, (m[1] * x + m[4] * y + m[7]) / w};
}

Vector2D Matrix3x3::TransformPoint(const Vector2D& point) const
{
    return TransformPoint(point.x, point.y);
}

double Matrix3x3::Determinant() const
{
    // Expands along the first column; a diagonal of 2, 3, 4 leaves only m[0] * m[4] * m[8] = 24.
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[6] * m[5]) +
           m[2] * (m[3] * m[7] - m[6] * m[4]);
}

Matrix3x3 Matrix3x3::Adjugate() const
{
    // Element (r, c) of the adjugate is the cofactor of element (c, r).
    Matrix3x3 a;
    a.m[0] = m[4] * m[8] - m[7] * m[5];
    a.m[3] = -(m[3] * m[8] - m[6] * m[5]);
    a.m[6] = m[3] * m[7] - m[6] * m[4];
    a.m[1] = -(m[1] * m[8] - m[7] * m[2]);
    a.m[4] = m[0] * m[8] - m[6] * m[2];
    a.m[7] = -(m[0] * m[7] - m[6] * m[1]);
    a.m[2] = m[1] * m[5] - m[4] * m[2];
    a.m[5] = -(m[0] * m[5] - m[3] * m[2]);
    a.m[8] = m[0] * m[4] - m[3] * m[1];
    return a;
}

bool Matrix3x3::IsInvertible() const
{
    return std::fabs(Determinant()) > 1e-15;
}

Matrix3x3 Matrix3x3::Inverse() const
{
    Matrix3x3 result = Adjugate();
    const double scale = 1.0 / Determinant();
    for (double& e : result.m)
        e *= scale;
    return result;
}

} // namespace VornDicomArithmetic
