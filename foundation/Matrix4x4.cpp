/*
 * Builds, combines and inverts 4x4 transforms kept column by column in m, and applies them to
 * points and directions. The factories start from the identity or fill every element; products
 * then chain them, the right-hand factor acting first. Points take part in translation and the
 * divide by w, directions in neither. Inverse combines Adjugate and Determinant, which write out
 * the same first-column cofactors separately.
 */
#include "foundation/Matrix4x4.h"

#include <cmath>

namespace VornDicomArithmetic
{

Matrix4x4 Matrix4x4::FromRows(double r0c0, double r0c1, double r0c2, double r0c3,
                              double r1c0, double r1c1, double r1c2, double r1c3,
                              double r2c0, double r2c1, double r2c2, double r2c3,
                              double r3c0, double r3c1, double r3c2, double r3c3)
{
    Matrix4x4 result;
    double* e = result.m;
    // The arguments run along rows while m runs down columns, so the indices in one row step by 4:
    // the last argument of the first row, the x translation, lands in m[12].
    e[0] = r0c0; e[4] = r0c1; e[8] = r0c2;  e[12] = r0c3;
    e[1] = r1c0; e[5] = r1c1; e[9] = r1c2;  e[13] = r1c3;
    e[2] = r2c0; e[6] = r2c1; e[10] = r2c2; e[14] = r2c3;
    e[3] = r3c0; e[7] = r3c1; e[11] = r3c2; e[15] = r3c3;
    return result;
}

Matrix4x4 Matrix4x4::Translation(const Vector3D& offset)
{
    // Starting from the identity leaves the bottom row at 0 0 0 1, so w stays 1: an offset of (10,
    // 0, 0) takes (1, 2, 3) to (11, 2, 3).
    Matrix4x4 result;
    result.m[12] = offset.x;
    result.m[13] = offset.y;
    result.m[14] = offset.z;
    return result;
}

Matrix4x4 Matrix4x4::Scale(double factor)
{
    // m[15] stays 1. Scaling it as well would make w equal to the factor, and the divide in
    // TransformPoint would cancel the scale.
    Matrix4x4 result;
    result.m[0] = factor;
    result.m[5] = factor;
    result.m[10] = factor;
    return result;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& other) const
{
    const double* a = m;
    const double* b = other.m;
    // Results are collected apart from both operands, because each element of a column needs the
    // whole old column of b and all of a.
    Matrix4x4 r;
    r.m[0] = a[0] * b[0] + a[4] * b[1] + a[8] * b[2] + a[12] * b[3];
    r.m[1] = a[1] * b[0] + a[5] * b[1] + a[9] * b[2] + a[13] * b[3];
    r.m[2] = a[2] * b[0] + a[6] * b[1] + a[10] * b[2] + a[14] * b[3];
    r.m[3] = a[3] * b[0] + a[7] * b[1] + a[11] * b[2] + a[15] * b[3];
    r.m[4] = a[0] * b[4] + a[4] * b[5] + a[8] * b[6] + a[12] * b[7];
    r.m[5] = a[1] * b[4] + a[5] * b[5] + a[9] * b[6] + a[13] * b[7];
    r.m[6] = a[2] * b[4] + a[6] * b[5] + a[10] * b[6] + a[14] * b[7];
    r.m[7] = a[3] * b[4] + a[7] * b[5] + a[11] * b[6] + a[15] * b[7];
    r.m[8] = a[0] * b[8] + a[4] * b[9] + a[8] * b[10] + a[12] * b[11];
    r.m[9] = a[1] * b[8] + a[5] * b[9] + a[9] * b[10] + a[13] * b[11];
    r.m[10] = a[2] * b[8] + a[6] * b[9] + a[10] * b[10] + a[14] * b[11];
    r.m[11] = a[3] * b[8] + a[7] * b[9] + a[11] * b[10] + a[15] * b[11];
    r.m[12] = a[0] * b[12] + a[4] * b[13] + a[8] * b[14] + a[12] * b[15];
    r.m[13] = a[1] * b[12] + a[5] * b[13] + a[9] * b[14] + a[13] * b[15];
    r.m[14] = a[2] * b[12] + a[6] * b[13] + a[10] * b[14] + a[14] * b[15];
    r.m[15] = a[3] * b[12] + a[7] * b[13] + a[11] * b[14] + a[15] * b[15];
    return r;
}

// Adds a step after the present transform. With a translation by (1, 0, 0) here and Scale(2) as
// other, the origin first moves to (1, 0, 0) and then to (2, 0, 0). The product is complete before
// the assignment, so other may be this same matrix.
void Matrix4x4::LeftMultiply(const Matrix4x4& other)
{
    *this = other * *this;
}

Vector3D Matrix4x4::TransformPoint(const Vector3D& p) const
{
    // The bottom row decides w; for a purely affine matrix it is 1. The replacement of a tiny w
    // avoids a division by zero but yields very large coordinates.
    double w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (std::fabs(w) <= 1e-15)
        w = 1e-15;
    return {(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w,
            (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w,
            (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w};
}

Vector3D Matrix4x4::TransformVector(const Vector3D& v) const
{
    // The last column is not read, so a translation leaves a direction as it is. The result is not
    // normalised: Scale(2) doubles its length.
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z,
            m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

double Matrix4x4::Determinant() const
{
    // Cofactors of the first column's elements m[0] to m[3].
    const double c0 = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
                      m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    const double c1 = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
                      m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    const double c2 = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
                      m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    const double c3 = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
                      m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    // The cofactors already carry their alternating signs, so the sum is plain. They equal a[0],
    // a[4], a[8] and a[12] in Adjugate; a change to one set needs the same change in the other, or
    // Inverse scales by the wrong value.
    return m[0] * c0 + m[1] * c1 + m[2] * c2 + m[3] * c3;
}

Matrix4x4 Matrix4x4::Adjugate() const
{
    Matrix4x4 r;
    double* a = r.m;
    // Element (r, c) leaves out row c and column r of m. For example, a[4] is element (0, 1), so
    // its terms use nothing from row 1 or column 0. The signs alternate like a chessboard, with
    // plus at a[0].
    a[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    a[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    a[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    a[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    a[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    a[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    a[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    a[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    a[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    a[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    a[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    a[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    a[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    a[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    a[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    a[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    return r;
}

bool Matrix4x4::IsInvertible() const
{
    // The limit is absolute, not relative to the size of the elements: Scale(1e-6) has a
    // determinant of about 1e-18 and counts as singular.
    return std::fabs(Determinant()) > 1e-15;
}

Matrix4x4 Matrix4x4::Inverse() const
{
    // For Scale(2) the adjugate has the diagonal 4, 4, 4, 8 and the determinant is 8, which gives
    // 0.5, 0.5, 0.5, 1.
    Matrix4x4 result = Adjugate();
    const double scale = 1.0 / Determinant();
    for (double& e : result.m)
        e *= scale;
    return result;
}

} // namespace VornDicomArithmetic
