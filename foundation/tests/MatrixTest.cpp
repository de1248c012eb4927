/*
 * Checks the 3x3 and 4x4 matrices of doubles against values worked out by hand: storage order,
 * determinant, adjugate, inverse, point transforms and products. Inputs are written row by row
 * through FromRows, while m holds them column by column, so code that indexes m directly has to
 * follow the storage tests. The inverses run through parameterised tables, where one expected
 * inverse and its determinant also yield the expected adjugate. Computed matrices and points are
 * compared through Near, with an explicit tolerance where the numbers call for one; raw elements
 * are compared exactly.
 */
#include "foundation/Matrix3x3.h"
#include "foundation/Matrix4x4.h"

#include "foundation/testsupport/GeometryExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace VornDicomArithmetic;
using GeometryExpect::Near;

namespace
{

TEST(Matrix3x3Test, StorageIsColumnMajor)
{
    const Matrix3x3 m = Matrix3x3::FromRows(1, 2, 3,
                                            4, 5, 6,
                                            7, 8, 9);
    // Element (row, column) sits at m[3 * column + row], so the 3 at (0, 2) lands at index 6.
    const double expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m.m[i], expected[i]) << i;
    EXPECT_EQ(m(0, 2), 3);
    // A default-constructed matrix is the identity. The zero-divisor test for Matrix4x4 builds on
    // the same rule when it changes single elements.
    EXPECT_TRUE(Near(Matrix3x3(), Matrix3x3::FromRows(1, 0, 0, 0, 1, 0, 0, 0, 1)));
}

struct Inverse3Case
{
    // Becomes the suffix of the test's name, so it must be unique within the table and free of
    // spaces and dashes.
    const char* name;
    Matrix3x3 matrix;
    double determinant;
    Matrix3x3 inverse;
};

class Matrix3x3InverseTest : public ::testing::TestWithParam<Inverse3Case>
{
};

TEST_P(Matrix3x3InverseTest, AdjugateOverDeterminant)
{
    const Inverse3Case& c = GetParam();
    EXPECT_NEAR(c.matrix.Determinant(), c.determinant, 1e-12);
    EXPECT_TRUE(c.matrix.IsInvertible());
    EXPECT_TRUE(Near(c.matrix.Inverse(), c.inverse, 1e-12));
    // The inverse is the adjugate divided by the determinant, so scaling the expected inverse back
    // gives the expected adjugate. For ScaleAndTranslate, 0.5 * 4 = 2 and -5 * 4 = -20.
    Matrix3x3 adjugate = c.inverse;
    for (double& e : adjugate.m)
        e *= c.determinant;
    EXPECT_TRUE(Near(c.matrix.Adjugate(), adjugate, 1e-12));
}

// Undoing ScaleAndTranslate halves x and y, then moves by -10 / 2 = -5 and -20 / 2 = -10.
// NonSymmetric tells the adjugate from its transpose, the cofactor matrix: its inverse has 18 at
// (0, 1) but 20 at (1, 0). QuarterTurn must move back along the turned axes, by (2, 3) and not by
// (-3, 2).
INSTANTIATE_TEST_SUITE_P(
    Table, Matrix3x3InverseTest,
    ::testing::Values(
        Inverse3Case{"ScaleAndTranslate", Matrix3x3::FromRows(2, 0, 10, 0, 2, 20, 0, 0, 1), 4,
                     Matrix3x3::FromRows(0.5, 0, -5, 0, 0.5, -10, 0, 0, 1)},
        Inverse3Case{"NonSymmetric", Matrix3x3::FromRows(1, 2, 3, 0, 1, 4, 5, 6, 0), 1,
                     Matrix3x3::FromRows(-24, 18, 5, 20, -15, -4, -5, 4, 1)},
        Inverse3Case{"QuarterTurn", Matrix3x3::FromRows(0, -1, 3, 1, 0, -2, 0, 0, 1), 1,
                     Matrix3x3::FromRows(0, 1, 2, -1, 0, 3, 0, 0, 1)}),
    [](const ::testing::TestParamInfo<Inverse3Case>& info) { return std::string(info.param.name); });

TEST(Matrix3x3Test, SingularAndNearSingular)
{
    // Row 1 is twice row 0, so the determinant is 0. The two lines after it bracket the limit: a
    // determinant of 1e-16 counts as singular and one of 1e-14 does not, although neither matrix
    // is singular in exact arithmetic.
    EXPECT_FALSE(Matrix3x3::FromRows(1, 2, 3, 2, 4, 6, 0, 0, 1).IsInvertible());
    EXPECT_FALSE(Matrix3x3::FromRows(1e-8, 0, 0, 0, 1e-8, 0, 0, 0, 1).IsInvertible()); // det 1e-16
    EXPECT_TRUE(Matrix3x3::FromRows(1e-7, 0, 0, 0, 1e-7, 0, 0, 0, 1).IsInvertible());  // det 1e-14
}

TEST(Matrix3x3Test, TransformPointDividesByW)
{
    const Matrix3x3 translate = Matrix3x3::FromRows(1, 0, 10, 0, 1, 20, 0, 0, 1);
    // An affine matrix gives w = 1, so the division leaves (1 + 10, 2 + 20) as it is. The operator
    // and the overload for two numbers must agree with it.
    EXPECT_TRUE(Near(translate.TransformPoint(Vector2D(1, 2)), {11, 22}));
    EXPECT_TRUE(Near(translate * Vector2D(1, 2), {11, 22}));
    EXPECT_TRUE(Near(translate.TransformPoint(1, 2), {11, 22}));

    // Here w = 2, so (4, 6) becomes (4 / 2, 6 / 2).
    const Matrix3x3 projective = Matrix3x3::FromRows(1, 0, 0, 0, 1, 0, 0, 0, 2);
    EXPECT_TRUE(Near(projective.TransformPoint(4, 6), {2, 3}));

    // |w| <= 1e-15 becomes +1e-15, also for a tiny negative w.
    const Matrix3x3 flat = Matrix3x3::FromRows(1, 0, 0, 0, 1, 0, 0, 0, 0);
    // Near 1e15 and 2e15 neighbouring doubles are 0.125 and 0.25 apart, so a tight tolerance would
    // fail on rounding alone. 1e3 is still only one part in 1e12.
    EXPECT_TRUE(Near(flat.TransformPoint(1, 2), {1e15, 2e15}, 1e3));
    const Matrix3x3 negative = Matrix3x3::FromRows(1, 0, 0, 0, 1, 0, 0, 0, -1e-16);
    // Dividing by the real w would give x = -1e16. The expected +1e15 shows that both the size and
    // the sign of a tiny w are replaced.
    EXPECT_TRUE(Near(negative.TransformPoint(1, 2), {1e15, 2e15}, 1e3));
}

TEST(Matrix3x3Test, ProductAppliesRightFactorFirst)
{
    const Matrix3x3 translate = Matrix3x3::FromRows(1, 0, 10, 0, 1, 0, 0, 0, 1);
    const Matrix3x3 rotate = Matrix3x3::FromRows(0, -1, 0, 1, 0, 0, 0, 0, 1); // quarter turn
    // Rotate (1, 0) to (0, 1), then move by 10 in x.
    EXPECT_TRUE(Near((translate * rotate).TransformPoint(1, 0), {10, 1}));
    // Move to (11, 0), then rotate.
    EXPECT_TRUE(Near((rotate * translate).TransformPoint(1, 0), {0, 11}));
}

TEST(Matrix4x4Test, StorageAndTranslation)
{
    const Matrix4x4 t = Matrix4x4::Translation({1, 2, 3});
    // The translation is the last column, which starts at index 4 * 3 = 12.
    EXPECT_EQ(t.m[12], 1);
    EXPECT_EQ(t.m[13], 2);
    EXPECT_EQ(t.m[14], 3);
    EXPECT_TRUE(Near(t.TransformPoint({0, 0, 0}), {1, 2, 3}));
    EXPECT_TRUE(Near(t * Vector3D(0, 0, 0), {1, 2, 3}));
    // TransformVector leaves the translation out, so a direction is unchanged by a pure move.
    EXPECT_TRUE(Near(t.TransformVector({1, 0, 0}), {1, 0, 0}));

    const Matrix4x4 rows = Matrix4x4::FromRows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Index 4 * column + row: 1 is row 1 of column 0, 4 is row 0 of column 1.
    EXPECT_EQ(rows.m[1], 5);
    EXPECT_EQ(rows.m[4], 2);
    EXPECT_EQ(rows.m[12], 4);
    EXPECT_EQ(rows(3, 0), 13);
}

struct Inverse4Case
{
    const char* name;
    Matrix4x4 matrix;
    double determinant;
    Matrix4x4 inverse;
};

class Matrix4x4InverseTest : public ::testing::TestWithParam<Inverse4Case>
{
};

TEST_P(Matrix4x4InverseTest, AdjugateOverDeterminant)
{
    const Inverse4Case& c = GetParam();
    EXPECT_NEAR(c.matrix.Determinant(), c.determinant, 1e-12);
    EXPECT_TRUE(c.matrix.IsInvertible());
    EXPECT_TRUE(Near(c.matrix.Inverse(), c.inverse, 1e-12));
    // The same step as for 3x3: ProjectiveBlock gives 2 * 12 = 24 at (0, 0) and 1/3 * 12 = 4 at
    // (1, 1).
    Matrix4x4 adjugate = c.inverse;
    for (double& e : adjugate.m)
        e *= c.determinant;
    EXPECT_TRUE(Near(c.matrix.Adjugate(), adjugate, 1e-12));
}

// ProjectiveBlock has the last row (3, 0, 0, 2), so an inverse that takes (0, 0, 0, 1) for granted
// there fails. Scale(2) keeps 1 in the last diagonal element, hence the determinant 2 * 2 * 2 = 8
// and not 16.
INSTANTIATE_TEST_SUITE_P(
    Table, Matrix4x4InverseTest,
    ::testing::Values(
        // Quarter turn about z, then a move by (1, 2, 3): the inverse is R^T and -R^T t.
        Inverse4Case{"RigidMotion",
                     Matrix4x4::FromRows(0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1), 1,
                     Matrix4x4::FromRows(0, 1, 0, -2, -1, 0, 0, 1, 0, 0, 1, -3, 0, 0, 0, 1)},
        // Rows and columns 0 and 3 form the block [[2, 1], [3, 2]] (det 1, inverse [[2, -1], [-3, 2]]).
        Inverse4Case{"ProjectiveBlock",
                     Matrix4x4::FromRows(2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 4, 0, 3, 0, 0, 2), 12,
                     Matrix4x4::FromRows(2, 0, 0, -1, 0, 1.0 / 3, 0, 0, 0, 0, 0.25, 0, -3, 0, 0, 2)},
        Inverse4Case{"Scale", Matrix4x4::Scale(2), 8,
                     Matrix4x4::FromRows(0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1)}),
    [](const ::testing::TestParamInfo<Inverse4Case>& info) { return std::string(info.param.name); });

TEST(Matrix4x4Test, DenseAdjugateTimesMatrixIsDeterminantTimesIdentity)
{
    // Determinant 72 by Laplace expansion along the first row.
    const Matrix4x4 a = Matrix4x4::FromRows(1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2);
    EXPECT_NEAR(a.Determinant(), 72.0, 1e-9);
    const Matrix4x4 expected = Matrix4x4::FromRows(72, 0, 0, 0, 0, 72, 0, 0, 0, 0, 72, 0, 0, 0, 0, 72);
    EXPECT_TRUE(Near(a.Adjugate() * a, expected, 1e-9));
    EXPECT_TRUE(Near(a * a.Adjugate(), expected, 1e-9));
}

TEST(Matrix4x4Test, Singular)
{
    // Row 3 = row 1 + row 2.
    const Matrix4x4 a = Matrix4x4::FromRows(1, 2, 3, 4, 0, 1, 0, 2, 5, 0, 1, 1, 5, 1, 1, 3);
    // An exact comparison can hold here because products and sums of such small integers carry no
    // rounding in a double and cancel to exactly 0.
    EXPECT_EQ(a.Determinant(), 0.0);
    EXPECT_FALSE(a.IsInvertible());
    EXPECT_FALSE(Matrix4x4::Scale(1e-6).IsInvertible()); // det 1e-18
}

TEST(Matrix4x4Test, TransformPointWithZeroLastRowDividesByTiny)
{
    Matrix4x4 m;
    // This is element (3, 3). The rest of the identity's last row is 0 already, so w is 0 for
    // every point and the divisor 1e-15 takes its place.
    m.m[15] = 0.0;
    EXPECT_TRUE(Near(m.TransformPoint({1, 2, 3}), {1e15, 2e15, 3e15}, 1e3));

    Matrix4x4 perspective;
    // Index 4 * 2 + 3 is row 3 of column 2. For z = -2 this gives w = 2, which halves (2, 4, -2).
    perspective.m[11] = -1.0; // w = -z
    perspective.m[15] = 0.0;
    EXPECT_TRUE(Near(perspective.TransformPoint({2, 4, -2}), {1, 2, -1}));
}

TEST(Matrix4x4Test, ProductComposesAndLeftMultiply)
{
    // One matrix turns and moves, the other scales unevenly and moves. They do not commute, so
    // factors taken in the wrong order show up in the result.
    const Matrix4x4 a = Matrix4x4::FromRows(0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1);
    const Matrix4x4 b = Matrix4x4::FromRows(2, 0, 0, 0, 0, 1, 0, -1, 0, 0, 3, 0, 0, 0, 0, 1);
    const Vector3D p(1, 1, 1);
    // B p = (2, 0, 3); A (2, 0, 3) = (0 + 1, 2 + 2, 3 + 3).
    EXPECT_TRUE(Near(b.TransformPoint(p), {2, 0, 3}));
    EXPECT_TRUE(Near((a * b).TransformPoint(p), {1, 4, 6}));
    EXPECT_TRUE(Near(a.TransformPoint(b.TransformPoint(p)), {1, 4, 6}));

    Matrix4x4 c = a;
    // Puts b on the left in place: c becomes b * a and applies a first, the reverse of the a * b
    // checked above.
    c.LeftMultiply(b);
    EXPECT_TRUE(Near(c, b * a));
    // A p = (0, 3, 4); B (0, 3, 4) = (0, 2, 12).
    EXPECT_TRUE(Near(c.TransformPoint(p), {0, 2, 12}));
}

} // namespace
