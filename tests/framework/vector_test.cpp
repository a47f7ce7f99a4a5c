// Float vectors and 3x4 matrices of the 3D modules.
#include "framework/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// cos(pi/2) is not 0 in float: results are compared within a tolerance.
constexpr float TOL = 1e-5f;
// pi / 2 is worked out in double precision, then rounded once to float.
constexpr float HALF_PI = (float)(std::numbers::pi / 2);

void expect_near(const KeshVector &got, KeshVector want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, TOL) << what;
    EXPECT_NEAR(got.y, want.y, TOL) << what;
    EXPECT_NEAR(got.z, want.z, TOL) << what;
}

TEST(VectorMath, NormaliseAndCrossProduct)
{
    struct Case {
        KeshVector in, want;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 0}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -5, 0}, {0, -1, 0}},
    };
    for (const Case &c : cases) {
        KeshVector v = c.in;
        // The zero vector comes out as (0, 1, 0) and is never divided by its length of 0; (3, 0,
        // 4) has length 5 and gives (0.6, 0, 0.8).
        kesh_normalize(&v);
        expect_near(v, c.want, "normalise");
    }
    KeshVector x = {1, 0, 0}, y = {0, 1, 0}, out;
    kesh_cross_product(&x, &y, &out);
    expect_near(out, {0, 0, 1}, "x cross y");
    // Swapping the operands turns the result around: y cross x gives (0, 0, -1).
    kesh_cross_product(&y, &x, &out);
    expect_near(out, {0, 0, -1}, "y cross x");
    // The output may be one of the inputs.
    kesh_cross_product(&x, &y, &x);
    expect_near(x, {0, 0, 1}, "in place");
}

// Matrices built from scale, angles and position, and about an axis, each
// applied to a point.
TEST(VectorMath, BuiltMatricesMapPoints)
{
    struct Case {
        const char *what;
        // Each case builds one matrix from scale, angles and position, then maps point; want is
        // the expected result.
        KeshVector scale, angles, position, point, want;
    } cases[] = {
        {"identity plus translation", {1, 1, 1}, {0, 0, 0}, {1, 2, 3}, {1, 1, 1}, {2, 3, 4}},
        {"quarter turn about z", {1, 1, 1}, {0, 0, HALF_PI}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}},
        {"scale per axis first", {2, 3, 4}, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, {2, 3, 5}},
        {"quarter turn about y", {1, 1, 1}, {0, HALF_PI, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case &c : cases) {
        KeshMatrix m;
        kesh_get_transformation_matrix(&m, &c.scale, &c.angles, &c.position);
        KeshVector out;
        kesh_apply_matrix(&m, &c.point, &out);
        expect_near(out, c.want, c.what);
    }

    KeshMatrix m;
    KeshVector one = {1, 1, 1}, turn = {0, 0, HALF_PI}, none = {0, 0, 0};
    kesh_get_transformation_matrix(&m, &one, &turn, &none);
    // Row 0 is (0, 1, 0).
    EXPECT_NEAR(m.m[0], 0, TOL);
    EXPECT_NEAR(m.m[1], 1, TOL);
    EXPECT_NEAR(m.m[2], 0, TOL);

    KeshVector axis = {0, 0, 2}, point = {1, 0, 0}, out;
    // The axis is normalised in place, so the caller's (0, 0, 2) comes back as (0, 0, 1).
    kesh_get_vector_rotation_matrix(&m, &axis, HALF_PI);
    expect_near(axis, {0, 0, 1}, "axis normalised in place");
    kesh_apply_matrix(&m, &point, &out);
    expect_near(out, {0, -1, 0}, "rotation about the axis");
    EXPECT_EQ(m.m[9] + m.m[10] + m.m[11], 0.0f);

    kesh_get_identity_matrix(&m);
    kesh_apply_matrix(&m, &point, &out);
    expect_near(out, point, "identity");
}

TEST(VectorMath, ComposingAppliesTheFirstMatrixFirst)
{
    KeshMatrix a, b, ab;
    KeshVector one = {1, 1, 1}, none = {0, 0, 0};
    KeshVector turn = {0, 0, HALF_PI}, shift = {5, 0, 0};
    kesh_get_transformation_matrix(&a, &one, &none, &shift);  // translate
    kesh_get_transformation_matrix(&b, &one, &turn, &none);   // then turn
    // ab must map a point as a would, followed by b.
    kesh_matrix_mul(&a, &b, &ab);
    KeshVector p = {1, 2, 3}, step, want, got;
    kesh_apply_matrix(&a, &p, &step);
    kesh_apply_matrix(&b, &step, &want);
    kesh_apply_matrix(&ab, &p, &got);
    expect_near(got, want, "a then b");
    expect_near(got, {2, -6, 3}, "by hand");  // (6, 2, 3) turned: (2, -6, 3)
}

TEST(VectorMath, InverseUndoesUniformScaleRotationAndMove)
{
    KeshMatrix m;
    // The scale is the same on every axis, and the angles turn about all three axes.
    KeshVector scale = {2, 2, 2}, angles = {0.3f, -1.1f, 2.0f}, position = {4, -5, 6};
    kesh_get_transformation_matrix(&m, &scale, &angles, &position);
    KeshVector p = {1.5f, -2.0f, 0.25f}, moved, back;
    kesh_apply_matrix(&m, &p, &moved);
    // The inverse maps moved back to p within TOL.
    kesh_apply_matrix_inverse(&m, &moved, &back);
    expect_near(back, p, "round trip");

    // A zero first column has no inverse: the result is 0, never infinite.
    KeshMatrix zero = {};
    zero.m[9] = 1;
    kesh_apply_matrix_inverse(&zero, &p, &back);
    EXPECT_EQ(back.x, 0.0f);
    EXPECT_EQ(back.y, 0.0f);
    EXPECT_EQ(back.z, 0.0f);
}

}  // namespace
