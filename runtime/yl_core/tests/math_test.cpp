/*
 * Holds a math library to two kinds of reference: double-precision matrices worked out by small
 * helpers, and float results pinned bit for bit. The helpers build row-major M3 rotations, and
 * at() reads the library's column-major arrays so that expectMatrix3 can compare the two by row
 * and column. Where a bit pattern matters (constants, sine and cosine, identity results, untouched
 * output) the tests compare bits or bytes; elsewhere they allow a small absolute error. Tests
 * share no mutable state, so they can run in any order. Many expectations rest on one convention:
 * fromQuat stores the transpose of R(q), while fromEuler stores the plain rotation.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "yl_core/yl_math.h"
#include "yl_core/yl_math_imgui.h"
#include "yl_core/yl_math_internal.h"

using namespace yorla;

namespace {

// Oracles in double: a row-major 3x3 matrix built straight from the textbook
// rotations, independent of the column-major code under test.
struct M3 {
    double r[3][3];
};

// Matrix product a * b for column vectors, so b acts first. The result must start zeroed because
// the inner loop adds into it.
M3 mul(const M3& a, const M3& b) {
    M3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                out.r[i][j] += a.r[i][k] * b.r[k][j];
            }
        }
    }
    return out;
}

// A positive angle turns y towards z: at a quarter turn the second column is (0, 0, 1).
M3 rx(double t) {
    return {{{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}}};
}
// A positive angle turns z towards x, which is why the minus sign sits in the lower left here and
// not in the upper right as in rx and rz.
M3 ry(double t) {
    return {{{std::cos(t), 0, std::sin(t)}, {0, 1, 0}, {-std::sin(t), 0, std::cos(t)}}};
}
// A positive angle turns x towards y: at a quarter turn the first column is (0, 1, 0).
M3 rz(double t) {
    return {{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}};
}

// R(q) written out from its definition.
M3 rq(const Quat& q) {
    // Widened to double first, so the products below are not rounded to float. The formula holds
    // for unit quaternions only; (0, 0, 1, 0), half a turn about z, gives the diagonal -1, -1, 1.
    double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// For a rotation the transpose is also the inverse, so transpose(rq(q)) is the opposite turn, the
// one fromQuat is expected to hold.
M3 transpose(const M3& a) {
    M3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.r[i][j] = a.r[j][i];
        }
    }
    return out;
}

// Unit quaternion for a turn about an axis of any length but zero; a zero axis would divide by 0.
// Axis (0, 0, 1) with angle 2 gives (0, 0, sin 1, cos 1), about (0, 0, 0.841, 0.540).
Quat axisAngle(double x, double y, double z, double angle) {
    double n = std::sqrt(x * x + y * y + z * z);
    double s = std::sin(angle / 2) / n;
    return {float(x * s), float(y * s), float(z * s), float(std::cos(angle / 2))};
}

// Element (r, c) of a column-major matrix with `rows` rows.
float at(const float* m, int rows, int r, int c) {
    // The row count is the stride between columns: row 1, column 2 is element 7 of a three-row
    // matrix but element 9 of a four-row one.
    return m[c * rows + r];
}

// Compares the upper-left 3x3 only. Translation and fourth row are not looked at, so tests that
// care about them check those elements themselves.
void expectMatrix3(const float* m, int rows, const M3& expected, double tolerance, const char* what) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(at(m, rows, r, c), expected.r[r][c], tolerance)
                << what << " row " << r << " col " << c;
        }
    }
}

// A tolerance of 0 asks for exact equality; the degenerate tangent frames use it that way.
void expectNear(const Vector3& v, double x, double y, double z, double tolerance, const char* what = "") {
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

// The upper-left 3x3 of a 4x4, in double.
M3 upperOf(const Matrix4x4& m) {
    M3 out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.r[r][c] = at(m.m, 4, r, c);
        }
    }
    return out;
}

// inverse * original, multiplied out in double, is the identity.
void expectInverse(const Matrix4x4& inverse, const Matrix4x4& original, double tolerance) {
    // Covers all sixteen elements, so a wrong translation or bottom row shows as well as a wrong
    // 3x3 part.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Casting one factor is enough to make the product double, which keeps the check's
                // own rounding far below the tolerances in use.
                sum += double(at(inverse.m, 4, r, k)) * at(original.m, 4, k, c);
            }
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, tolerance) << r << "," << c;
        }
    }
}

// A general (not rigid) affine 4x4.
Matrix4x4 sampleMatrix() {
    // Listed column by column: the translation (4, -2, 7) is in elements 12 to 14. The first two
    // columns have dot product 0.5 + 1.5 - 0.75 = 1.25, so they are not perpendicular, and code
    // that treats a transpose as an inverse fails on this matrix.
    return {{2.0f, 0.5f, -1.0f, 0.0f, 0.25f, 3.0f, 0.75f, 0.0f, -0.5f, 1.0f, 1.5f, 0.0f, 4.0f, -2.0f, 7.0f,
             1.0f}};
}

// --------------------------------------------------------------- constants

TEST(MathConstants, ExactBitPatterns) {
    struct Case {
        const char* name;
        float value;
        uint32_t bits;
    };
    const Case cases[] = {
        {"Vector2_Epsilon.y", Vector2_Epsilon.y, 0x3400D959u}, // 1.2e-7, not 0x34000000
        {"Vector3_Epsilon.z", Vector3_Epsilon.z, 0x3400D959u},
        {"Vector4_Epsilon.w", Vector4_Epsilon.w, 0x3400D959u},
        {"Quat_Epsilon.w", Quat_Epsilon.w, 0x3400D959u},
        {"Vector2_Threshold.x", Vector2_Threshold.x, 0x3727C5ACu},
        {"Vector3_Threshold.z", Vector3_Threshold.z, 0x3727C5ACu},
        {"Vector4_Threshold.w", Vector4_Threshold.w, 0x3727C5ACu},
        {"Quat_Threshold.x", Quat_Threshold.x, 0x3727C5ACu},
        {"Matrix3x3_Threshold[8]", Matrix3x3_Threshold.m[8], 0x3727C5ACu},
        {"Matrix4x3_Threshold[11]", Matrix4x3_Threshold.m[11], 0x3727C5ACu},
        {"Matrix4x4_Threshold[15]", Matrix4x4_Threshold.m[15], 0x3727C5ACu},
        {"Vector2_MaxPositive.y", Vector2_MaxPositive.y, 0x7F7FFFFFu},
        {"Vector3_MaxPositive.x", Vector3_MaxPositive.x, 0x7F7FFFFFu},
        {"Vector4_MaxPositive.w", Vector4_MaxPositive.w, 0x7F7FFFFFu},
        {"Vector2_MaxNegative.x", Vector2_MaxNegative.x, 0xFF7FFFFFu},
        {"Vector3_MaxNegative.z", Vector3_MaxNegative.z, 0xFF7FFFFFu},
        {"Vector4_MaxNegative.w", Vector4_MaxNegative.w, 0xFF7FFFFFu},
        {"Vector3_One.y", Vector3_One.y, 0x3F800000u},
        {"Color4_White.a", Color4_White.a, 0x3F800000u},
    };
    for (const Case& c : cases) {
        // Compared as bits, since a decimal literal can hide a neighbouring float: 0x3400D959 and
        // 0x34000000 both print as roughly 1.2e-7.
        EXPECT_EQ(std::bit_cast<uint32_t>(c.value), c.bits) << c.name;
    }
    const float unitVectors[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // Comparing 16 bytes also fixes the layout, four floats in the order x, y, z, w, and a w of 0
    // for these directions.
    EXPECT_EQ(std::memcmp(&Vector4_Right, unitVectors[0], 16), 0);
    EXPECT_EQ(std::memcmp(&Vector4_Up, unitVectors[1], 16), 0);
    EXPECT_EQ(std::memcmp(&Vector4_Forward, unitVectors[2], 16), 0);
    // The multiples of 5 (0, 5, 10, 15) are the diagonal of a 4x4 array.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Matrix4x4_Identity.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
    EXPECT_EQ(Quat_Identity.w, 1.0f);
    EXPECT_EQ(Quat_Identity.x + Quat_Identity.y + Quat_Identity.z, 0.0f);
}

// ------------------------------------------------------------ sine, cosine

TEST(MathTrig, WithinBoundOverOneTurn) {
    const int points = 100000;
    const long double pi = std::numbers::pi_v<long double>;
    long double worst = 0;
    for (int i = 0; i <= points; ++i) {
        // The angle is rounded to float before either side sees it, so the error measured is the
        // function's own and not that of the sampling. Both ends, -pi and pi, are included.
        float x = float(-pi + 2 * pi * i / points);
        float s, c;
        math_sinCos(Radian{x}, &s, &c);
        worst = std::max(worst, std::fabs(s - sinl(x)));
        worst = std::max(worst, std::fabs(c - cosl(x)));
        // The single functions must agree exactly with the combined one, so that callers can swap
        // one for the other without changing a result.
        ASSERT_EQ(math_sin(Radian{x}), s) << x;
        ASSERT_EQ(math_cos(Radian{x}), c) << x;
    }
    // An absolute bound, a little over three float steps just below 1. It says nothing about
    // relative error near the zeros of sine and cosine.
    EXPECT_LE(worst, 2e-7L);
}

TEST(MathTrig, PinnedValuesAndLargeAngles) {
    // Worked out separately with exact rational arithmetic, rounding to float
    // after each fused step: a wrong constant or step order shows here.
    struct Case {
        float x;
        uint32_t sine, cosine;
    };
    const Case cases[] = {
        {0.5f, 0x3EF57744u, 0x3F60A940u},   {1.0f, 0x3F576AA4u, 0x3F0A5140u},
        {2.0f, 0x3F68C7B8u, 0xBED51130u},   {3.0f, 0x3E1081C9u, 0xBF7D7026u},
        {-2.5f, 0xBF19357Au, 0xBF4D17BFu},  {1.5707964f, 0x3F7FFFFFu, 0xB385C8FDu},
        {100.0f, 0xBF01A156u, 0x3F5CC0D6u}, {-7.0f, 0xBF283044u, 0x3F40FFBFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::bit_cast<uint32_t>(math_sin(Radian{c.x})), c.sine) << c.x;
        EXPECT_EQ(std::bit_cast<uint32_t>(math_cos(Radian{c.x})), c.cosine) << c.x;
    }
    // As bits, so a result of -0.0 would fail.
    EXPECT_EQ(std::bit_cast<uint32_t>(math_sin(Radian{0.0f})), 0u);
    EXPECT_EQ(math_cos(Radian{0.0f}), 1.0f);
    // Pi as a float folds to a remainder of exactly 0 with the cosine's sign flipped, hence -1
    // with no tolerance.
    EXPECT_EQ(math_cos(Radian{std::numbers::pi_v<float>}), -1.0f);
    EXPECT_EQ(math_cos(Radian{-std::numbers::pi_v<float>}), -1.0f);
    // The single-precision reduction costs accuracy far from 0, within bounds.
    for (float x : {100.0f, -100.0f}) {
        // For 100 the reduction removes 16 turns. The float 6.28318548 is about 1.75e-7 more than
        // two pi, so the remainder is off by about 16 * 1.75e-7 = 2.8e-6, just inside the bound.
        // The error grows with the number of turns.
        EXPECT_LE(std::fabs(math_sin(Radian{x}) - sinl(x)), 3e-6L) << x;
        EXPECT_LE(std::fabs(math_cos(Radian{x}) - cosl(x)), 3e-6L) << x;
    }
}

// The steps as plainly stated, branches and all, to hold the library's
// branch-free form to the same bits.
void plainSinCos(float x, float* sine, float* cosine) {
    // The nearest whole number of turns: multiply by 1 / (2 pi), move half a unit away from zero,
    // cut off the fraction. 100 gives 15.92 + 0.5, so k = 16; -7 gives -1.11 - 0.5, so k = -1.
    float k = std::trunc(std::fma(x, 0.159154937f, x < 0.0f ? -0.5f : 0.5f));
    // Fused, so k times the turn is not rounded before the subtraction, where most leading digits
    // cancel. 100 leaves about -0.531.
    float r = std::fma(-k, 6.28318548f, x);
    float sign = 1.0f;
    // Folds the remainder into a quarter turn either side of 0. sin(pi - r) equals sin(r) but
    // cos(pi - r) equals -cos(r), so only the cosine takes the sign. 2.0 becomes 1.14159274 with
    // sign -1. The comparison is strict: 1.57079637 itself is not folded, and its tiny negative
    // cosine comes straight from the polynomial.
    if (r > 1.57079637f) {
        r = 3.14159274f - r;
        sign = -1.0f;
    } else if (r < -1.57079637f) {
        r = -3.14159274f - r;
        sign = -1.0f;
    }
    // Both polynomials run in the square of r, which leaves the oddness of sine to the final
    // factor r. The nesting order is part of the result: each fused step rounds once, so
    // regrouping the terms changes the last bits.
    float z = r * r;
    float ps = std::fma(std::fma(std::fma(std::fma(-2.3889859e-8f, z, 2.75255616e-6f), z, -1.98408743e-4f), z,
                                 8.33333097e-3f),
                        z, -0.166666672f);
    float pc = std::fma(std::fma(std::fma(std::fma(-2.60516146e-7f, z, 2.47604949e-5f), z, -1.38883782e-3f),
                                 z, 4.16666381e-2f),
                        z, -0.5f);
    *sine = std::fma(r * z, ps, r);
    *cosine = sign * std::fma(z, pc, 1.0f);
}

// Holds both math_sinCos and math_sinCosPortable to plainSinCos, bit for bit, whichever way they
// reach the result.
TEST(MathTrig, SameBitsAsThePlainSteps) {
    // Cases a branch-free form can easily get wrong. An infinite angle gives infinity minus
    // infinity in the reduction and so NaN, and -0.0 has to come out with a sine of +0.0, as the
    // plain steps give it.
    std::vector<float> angles = {0.0f,   -0.0f,   1.57079637f, -1.57079637f, 3.14159274f, -3.14159274f,
                                 1e-30f, -1e-30f, 1e7f,        -3e9f,        INFINITY,    NAN};
    // Around every fold and reduction boundary of the first turns, float by float.
    for (int quarter = -16; quarter <= 16; ++quarter) {
        // Odd multiples of pi / 2 are where the fold switches, and odd multiples of pi are where k
        // steps to the next turn. The range covers four turns each way.
        float edge = float(quarter * M_PI / 2);
        float below = edge, above = edge;
        for (int i = 0; i < 64; ++i) {
            // The assignment inside the call moves one float further each time, so 64 neighbours
            // on either side of the edge are added, but not the edge itself. Around 0 these are
            // the smallest subnormal numbers.
            angles.push_back(below = std::nextafter(below, -INFINITY));
            angles.push_back(above = std::nextafter(above, INFINITY));
        }
    }
    // A fine sweep to about 99 either way and a coarse one to about 111000, where k is large and
    // the reduction does most of the work.
    for (int i = -300000; i <= 300000; ++i) {
        angles.push_back(i * 3.3e-4f);
        angles.push_back(i * 0.37f);
    }
    // NaN is NaN: its sign bit differs between processors anyway.
    auto same = [](float a, float b) {
        // Bits tell +0 from -0, which == would treat as equal, but would also tell one NaN from
        // another, so NaN is handled first.
        return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    };
    for (float x : angles) {
        float s, c, ps, pc;
        plainSinCos(x, &ps, &pc);
        math_sinCos(Radian{x}, &s, &c);
        ASSERT_TRUE(same(s, ps) && same(c, pc)) << x << ": " << s << " " << c;
        math_sinCosPortable(x, &s, &c);
        ASSERT_TRUE(same(s, ps) && same(c, pc)) << x << ": " << s << " " << c;
    }
}

TEST(MathTrig, FmaInstructionsGiveTheSameBits) {
    // Has to come before any call of math_sinCosFma: a processor without these instructions cannot
    // run it.
    if (!math_hasFmaPath()) {
        GTEST_SKIP() << "no FMA3 on this processor";
    }
    // Covers -34 to 34, a little over five turns each way, so reduction, fold and polynomials all
    // take part.
    for (int i = -200000; i <= 200000; ++i) {
        float x = i * 1.7e-4f;
        float s1, c1, s2, c2;
        math_sinCosPortable(x, &s1, &c1);
        math_sinCosFma(x, &s2, &c2);
        ASSERT_EQ(std::bit_cast<uint32_t>(s1), std::bit_cast<uint32_t>(s2)) << x;
        ASSERT_EQ(std::bit_cast<uint32_t>(c1), std::bit_cast<uint32_t>(c2)) << x;
    }
}

TEST(MathRsqrt, PinnedValuesAndRelativeError) {
    // Worked out by hand from the float steps.
    struct Case {
        float x;
        uint32_t bits;
    };
    // The pinned results are those of the library's own steps, not the nearest floats. For 100 the
    // float nearest 0.1 is 0x3DCCCCCD, eight steps above the value expected here, a relative error
    // of about 6e-7.
    const Case cases[] = {{1.0f, 0x3F800000u},  {2.0f, 0x3F3504EFu}, {4.0f, 0x3F000000u},
                          {0.25f, 0x40000000u}, {3.0f, 0x3F13CD34u}, {100.0f, 0x3DCCCCC5u}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::bit_cast<uint32_t>(math_rsqrt(c.x)), c.bits) << c.x;
    }
    double worst = 0;
    // Steps the exponent and not the number, so each of the sixty decades gets the same share of
    // samples.
    for (double e = -30; e <= 30; e += 0.0007) {
        float x = float(std::pow(10.0, e));
        // rsqrt(x) * sqrt(x) is 1 when exact, so its distance from 1 is the relative error,
        // comparable over the whole range.
        worst = std::max(worst, std::fabs(double(math_rsqrt(x)) * std::sqrt(double(x)) - 1.0));
    }
    EXPECT_LT(worst, 1e-6);
}

// ------------------------------------------------------------------ matrices

TEST(MathMatrices, FromQuatIsTheTransposedRotation) {
    const Quat q = axisAngle(1, -2, 0.5, 1.1);
    const M3 expected = transpose(rq(q));
    expectMatrix3(Matrix3x3::fromQuat(q).m, 3, expected, 1e-6, "3x3");
    Matrix4x4 m4 = Matrix4x4::fromQuat(q);
    expectMatrix3(m4.m, 4, expected, 1e-6, "4x4");
    // Elements 3, 7 and 11 are the fourth row, 12 to 14 the translation. expectMatrix3 skips both,
    // and a pure rotation must leave them exactly 0.
    for (int i : {3, 7, 11, 12, 13, 14}) {
        EXPECT_EQ(m4.m[i], 0.0f) << i;
    }
    EXPECT_EQ(m4.m[15], 1.0f);
    Matrix4x3 m43 = Matrix4x3::fromQuat(q);
    expectMatrix3(m43.m, 3, expected, 1e-6, "4x3");
    // A 4x3 matrix is four columns of three, so its translation starts at element 9.
    EXPECT_EQ(m43.m[9] + m43.m[10] + m43.m[11], 0.0f);
    // About z by t: the array holds Rz(t)'s rows, so the matrix turns by -t.
    expectMatrix3(Matrix3x3::fromQuat(axisAngle(0, 0, 1, 0.5)).m, 3, rz(-0.5), 1e-6, "about z");
}

// Unlike fromQuat, fromEuler is compared with the rotations untransposed. In rz * (ry * rx) the
// rightmost factor meets the vector first, which gives the order x, y, z.
TEST(MathMatrices, FromEulerAppliesXThenYThenZ) {
    expectMatrix3(Matrix3x3::fromEuler({0.7f}, {0}, {0}).m, 3, rx(0.7), 1e-6, "x alone");
    expectMatrix3(Matrix3x3::fromEuler({0}, {-1.2f}, {0}).m, 3, ry(-1.2), 1e-6, "y alone");
    expectMatrix3(Matrix3x3::fromEuler({0}, {0}, {2.5f}).m, 3, rz(2.5), 1e-6, "z alone");
    expectMatrix3(Matrix3x3::fromEuler({0.3f}, {-0.8f}, {1.9f}).m, 3, mul(rz(1.9), mul(ry(-0.8), rx(0.3))),
                  1e-6, "all three");
}

// With fromQuat holding R(q) transposed, equality with fromEuler of the negated angles means R(q)
// = Rx(a) * Ry(b) * Rz(c): taken as R(q), the quaternion turns about z first and x last. The
// output array is in the order x, y, z, w.
TEST(MathMatrices, QuatFromEulerIsTheOppositeEulerMatrix) {
    float q[4];
    Quat_fromEuler(q, {0}, {0}, {0});
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 1.0f);
    // Single axes first, so a sign error points at its axis; the mixed rows then pin the order of
    // the turns.
    const float angles[][3] = {
        {0.6f, 0, 0}, {0, 0.9f, 0}, {0, 0, -2.0f}, {0.4f, -1.1f, 2.7f}, {3.0f, 0.2f, -0.5f}};
    for (const auto& a : angles) {
        Quat_fromEuler(q, {a[0]}, {a[1]}, {a[2]});
        Matrix3x3 fromQ = Matrix3x3::fromQuat({q[0], q[1], q[2], q[3]});
        Matrix3x3 fromE = Matrix3x3::fromEuler({-a[0]}, {-a[1]}, {-a[2]});
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(fromQ.m[i], fromE.m[i], 1e-6)
                << a[0] << " " << a[1] << " " << a[2] << " [" << i << "]";
        }
    }
}

TEST(MathMatrices, FromMatrixRecoversTheQuaternionInBothBranches) {
    // An angle of 3 makes w = cos 1.5, about 0.07, too small to divide by accurately, so these
    // cases start from the largest diagonal element. The last two have axes of mixed signs, which
    // exercises the signs of the off-diagonal sums.
    const Quat cases[] = {
        axisAngle(1, 2, 3, 0.4), // first branch
        axisAngle(0, 0, 1, 2.0), // still the first (w = cos 1 > 0.5)
        axisAngle(1, 0, 0, 3.0), // second branch, largest diagonal x
        axisAngle(0, 1, 0, 3.0), // y
        axisAngle(0, 0, 1, 3.0), // z
        axisAngle(1, -1, 2, 3.0), axisAngle(-2, 1, 0.5, -2.8),
    };
    for (const Quat& q : cases) {
        Quat back = Quat::fromMatrix(Matrix3x3::fromQuat(q));
        // q and -q are the same rotation, and either may come back. The sign of their dot product
        // says which one did, and multiplying by it lines the two up before comparing.
        float sign = back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * back.x, q.x, 2e-6);
        EXPECT_NEAR(sign * back.y, q.y, 2e-6);
        EXPECT_NEAR(sign * back.z, q.z, 2e-6);
        EXPECT_NEAR(sign * back.w, q.w, 2e-6);
    }
}

TEST(MathMatrices, RotateAxesPostMultiplyByTheOppositeTurn) {
    // Pairs each member function with the oracle for the same axis, so the body below is written
    // once for all three.
    struct Case {
        void (Matrix4x4::*rotate)(Radian);
        M3 (*oracle)(double);
    };
    const Case cases[] = {{&Matrix4x4::rotateX, rx}, {&Matrix4x4::rotateY, ry}, {&Matrix4x4::rotateZ, rz}};
    const float t = 0.83f;
    for (const Case& c : cases) {
        Matrix4x4 m = sampleMatrix();
        (m.*c.rotate)(Radian{t});
        // The turn stands on the right of M, so it acts on a point before M does, and it goes by
        // -t in the oracle's sense.
        expectMatrix3(m.m, 4, mul(upperOf(sampleMatrix()), c.oracle(-t)), 1e-5, "M * R(-t)");
        // Multiplying a rotation on the right mixes columns 0 to 2 only, so the last column must
        // stay exactly as it was, without any tolerance.
        for (int i = 12; i < 16; ++i) {
            EXPECT_EQ(m.m[i], sampleMatrix().m[i]) << "translation " << i;
        }
        (m.*c.rotate)(Radian{-t});
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(m.m[i], sampleMatrix().m[i], 1e-5) << "restored " << i;
        }
    }
}

TEST(MathMatrices, RotateByQuaternionOnAllThreeKinds) {
    const Quat q = axisAngle(0.3, 1, -0.4, 2.2);
    const Matrix4x4 start = sampleMatrix();
    // The same rule as for the single axes: the matrix gains fromQuat(q), the transposed rotation,
    // as its right-hand factor. All three matrix kinds are held to this one result.
    const M3 expected = mul(upperOf(start), transpose(rq(q)));

    Matrix4x4 m4 = start;
    m4.rotate(q);
    expectMatrix3(m4.m, 4, expected, 1e-5, "4x4");
    for (int i = 12; i < 16; ++i) {
        EXPECT_EQ(m4.m[i], start.m[i]);
    }
    EXPECT_EQ(m4.m[3], 0.0f); // the fourth row of columns 0-2 stays 0 times anything

    Matrix3x3 m3 = Matrix3x3::from4x4(start);
    m3.rotate(q);
    expectMatrix3(m3.m, 3, expected, 1e-5, "3x3");

    Matrix4x3 m43{};
    // Copied column by column because the strides differ: dropping the fourth row moves the
    // translation from elements 12 to 14 down to 9 to 11.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r) {
            m43.m[c * 3 + r] = start.m[c * 4 + r];
        }
    }
    m43.rotate(q);
    expectMatrix3(m43.m, 3, expected, 1e-5, "4x3");
    EXPECT_EQ(m43.m[9], 4.0f);
    EXPECT_EQ(m43.m[10], -2.0f);
    EXPECT_EQ(m43.m[11], 7.0f);
}

TEST(MathMatrices, InvertInPlace) {
    Matrix4x4 m = sampleMatrix();
    ASSERT_TRUE(matrix4x4_invertInPlace(m.m));
    expectInverse(m, sampleMatrix(), 1e-6);
    // A projective matrix too (bottom row in use).
    const Matrix4x4 p0{{1, 2, 0, 1, 0, 1, 3, 0, 4, 0, 1, 2, 0, 1, 0, 1}};
    // The inversion overwrites its argument, so the original is kept aside to multiply with.
    Matrix4x4 p = p0;
    ASSERT_TRUE(matrix4x4_invertInPlace(p.m));
    expectInverse(p, p0, 1e-5);

    Matrix4x4 identity = Matrix4x4_Identity;
    EXPECT_TRUE(matrix4x4_invertInPlace(identity.m));
    // Byte equality is stricter than a tolerance: even a zero that turned into -0.0 would fail.
    EXPECT_EQ(std::memcmp(&identity, &Matrix4x4_Identity, sizeof(identity)), 0);

    // Two equal columns: determinant exactly 0, left as it was.
    Matrix4x4 singular{{1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 0, 1}};
    // On failure the function must return false before it writes, so callers still hold their
    // matrix. The byte comparison shows that no element was touched.
    const Matrix4x4 before = singular;
    EXPECT_FALSE(matrix4x4_invertInPlace(singular.m));
    EXPECT_EQ(std::memcmp(&singular, &before, sizeof(before)), 0);
}

TEST(MathMatrices, ConversionsBetweenSizes) {
    const Matrix3x3 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    const Matrix4x4 m4 = Matrix4x4::from3x3(m);
    const float expected4[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(m4.m, expected4, sizeof(expected4)), 0);
    const Matrix3x3 back = Matrix3x3::from4x4(m4);
    EXPECT_EQ(std::memcmp(&back, &m, sizeof(m)), 0);
    // Takes the upper-left block, elements 0, 1, 3 and 4, not the first four: the columns are (1,
    // 2) and (4, 5).
    const Matrix2x2 m2 = Matrix2x2::from3x3(m);
    const float expected2[4] = {1, 2, 4, 5};
    EXPECT_EQ(std::memcmp(m2.m, expected2, sizeof(expected2)), 0);
}

TEST(MathMatrices, FromTransformScalesRotatesThenTranslates) {
    const Quat q = axisAngle(1, 1, 0, 0.9);
    const Vector3 t{1, -2, 3}, s{2, 0.5, 3};
    const Matrix4x4 m = Matrix4x4::fromTransform(t, q, s);
    // M * p = t + R(q)^T (s * p), worked out in double.
    const double p[3] = {0.7, -1.3, 2.1};
    // Scaling comes first, along the unrotated axes: (1.4, -0.65, 6.3). The scale differs per
    // axis, so applying it after the rotation would give another point.
    const double scaled[3] = {s.x * p[0], s.y * p[1], s.z * p[2]};
    const M3 r = transpose(rq(q));
    const double tt[3] = {t.x, t.y, t.z};
    // w = 1 lets the translation column count; the fourth row (0, 0, 0, 1) then hands it back as
    // exactly 1.
    const Vector4 moved = matrix4x4_apply(m, {float(p[0]), float(p[1]), float(p[2])}, 1.0f);
    const float got[3] = {moved.x, moved.y, moved.z};
    for (int i = 0; i < 3; ++i) {
        double expected = tt[i];
        for (int k = 0; k < 3; ++k) {
            expected += r.r[i][k] * scaled[k];
        }
        EXPECT_NEAR(got[i], expected, 1e-5) << i;
    }
    EXPECT_EQ(moved.w, 1.0f);
    EXPECT_EQ(m.m[3] + m.m[7] + m.m[11], 0.0f);
    EXPECT_EQ(m.m[15], 1.0f);
    // The Vector4 form ignores the w's.
    const Matrix4x4 m4 = Matrix4x4::fromTransform(Vector4{1, -2, 3, 9}, q, Vector4{2, 0.5, 3, -4});
    EXPECT_EQ(std::memcmp(&m, &m4, sizeof(m)), 0);
}

TEST(MathMatrices, WorldToViewUndoesARigidTransform) {
    // Unit scale keeps the matrix to a rotation and a translation. The view matrix stands on the
    // left, so the product takes world positions back through it and must be the identity,
    // translation included.
    const Matrix4x4 world =
        Matrix4x4::fromTransform(Vector3{3, -1, 5}, axisAngle(2, -1, 1, 1.3), Vector3_One);
    const Matrix4x4 view = Matrix4x4::worldToViewMatrix(world);
    const Matrix4x4 product = matrix4x4_mul(view, world);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(product.m[i], Matrix4x4_Identity.m[i], 2e-6) << i;
    }
}

TEST(MathMatrices, LookAt) {
    // The expected values are listed by columns, but the meaning is in the rows: side, up and -f,
    // with f the direction of view. For target (1, 0, 0) the rows are (0, 0, 1), (0, 1, 0) and
    // (-1, 0, 0). Looking along up leaves no side direction, so the first two rows are 0 and the
    // result is no rotation.
    struct Case {
        Vector3 target, up;
        float expected[9];
    };
    const Case cases[] = {
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}}, // zero up counts as (0, 1, 0)
        {{0, 5, 0}, {0, 1, 0}, {0, 0, 0, 0, 0, -1, 0, 0, 0}}, // along up: only the -f row
    };
    for (const Case& c : cases) {
        const Matrix3x3 m = Matrix3x3::lookAt({0, 0, 0}, c.target, c.up);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(m.m[i], c.expected[i], 1e-6)
                << c.target.x << c.target.y << c.target.z << " [" << i << "]";
        }
    }
    // Away from the origin, target and eye count only by their difference;
    // the result is a rotation taking the view direction to -z.
    const Vector3 eye{1, 2, 3}, target{4, 0, 9};
    const Matrix3x3 m = Matrix3x3::lookAt(eye, target, {0, 1, 0});
    // target - eye is (3, -2, 6), of length 7. The product with the matrix is then written out by
    // hand from the columns.
    const Vector3 f = vec3_normalizeFast(vec3_sub(target, eye));
    const Vector3 seen{m.m[0] * f.x + m.m[3] * f.y + m.m[6] * f.z, m.m[1] * f.x + m.m[4] * f.y + m.m[7] * f.z,
                       m.m[2] * f.x + m.m[5] * f.y + m.m[8] * f.z};
    expectNear(seen, 0, 0, -1, 1e-6);
}

// ---------------------------------------------------------------- quaternions

TEST(MathQuat, FromVectors) {
    const Vector3 a = vec3_normalizeFast({1, 2, -0.5f});
    // Equal vectors need no turn, and opposite ones have no single axis to turn about. Both must
    // give exactly the identity, so for opposite vectors the result does not carry a onto b.
    for (Vector3 b : {a, vec3_scale(a, -1.0f)}) {
        Quat q = Quat::fromVectors(a, b);
        EXPECT_EQ(std::memcmp(&q, &Quat_Identity, sizeof(q)), 0);
    }
    const Vector3 pairs[][2] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 0}},
        {{0.6f, 0.8f, 0}, {0, -0.6f, 0.8f}},
        {{1, 0, 0}, {-0.99f, 0.14106736f, 0}}, // nearly opposite
    };
    for (const auto& p : pairs) {
        // It is the matrix from fromQuat that takes the first vector to the second. Since that
        // matrix is R(q) transposed, R(q) itself takes the second to the first. The inputs are
        // unit vectors, to within rounding.
        const Matrix3x3 m = Matrix3x3::fromQuat(Quat::fromVectors(p[0], p[1]));
        const Vector3 mapped{m.m[0] * p[0].x + m.m[3] * p[0].y + m.m[6] * p[0].z,
                             m.m[1] * p[0].x + m.m[4] * p[0].y + m.m[7] * p[0].z,
                             m.m[2] * p[0].x + m.m[5] * p[0].y + m.m[8] * p[0].z};
        expectNear(mapped, p[1].x, p[1].y, p[1].z, 2e-6);
    }
}

TEST(MathQuat, FromViewIsTheCameraOrientation) {
    const Vector3 eye{1, 2, 3}, target{-2, 0.5f, 1}, up{0, 1, 0.2f};
    const Matrix3x3 view = Matrix3x3::lookAt(eye, target, up);
    const Matrix3x3 camera = Matrix3x3::fromQuat(Quat::fromView(eye, target, up));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The indices are swapped on one side: the camera's orientation is the transpose, and
            // so the inverse, of the view rotation. The up vector used is neither of unit length
            // nor perpendicular to the view.
            EXPECT_NEAR(at(camera.m, 3, r, c), at(view.m, 3, c, r), 2e-6) << r << "," << c;
        }
    }
}

// ------------------------------------------------------------------ vectors

TEST(MathVectors, Conversions) {
    // Widening fills a missing z with 0 and a missing w with 1, so the result is a point that
    // translations move; narrowing just drops what does not fit.
    const Vector2 v2{1.5f, -2.0f};
    const Vector3 v3 = Vector3::from(v2);
    const Vector4 v4 = Vector4::from(v2);
    const Vector4 v34 = Vector4::from(Vector3{1, 2, 3});
    const Vector3 v43 = Vector3::from(Vector4{4, 5, 6, 7});
    const ImVec2 im = toImVec2(v2);
    // Both arrays list the same sixteen components in the same order, so a change to one needs the
    // same change in the other.
    const float expected[] = {1.5f, -2, 0, 1.5f, -2, 0, 1, 1, 2, 3, 1, 4, 5, 6, 1.5f, -2};
    const float got[] = {v3.x,  v3.y,  v3.z,  v4.x,  v4.y,  v4.z,  v4.w, v34.x,
                         v34.y, v34.z, v34.w, v43.x, v43.y, v43.z, im.x, im.y};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(got[i], expected[i]) << i;
    }
}

// ------------------------------------------------------------ tangent frames

TEST(MathTangentFrames, FromTriangles) {
    // The arguments are two edges, then the u, v pairs of the three corners. The edges here are 2
    // and 3 long, yet the results have length 1: the frame keeps directions, not texture scale.
    Vector3 t, b, n;
    // Texture axes along the edges: the frame is the edges' own axes.
    EXPECT_TRUE(computeTangentSpaceMatrix({2, 0, 0}, {0, 3, 0}, 0, 0, 1, 0, 0, 1, t, b, n));
    expectNear(t, 1, 0, 0, 1e-6, "t");
    expectNear(b, 0, 1, 0, 1e-6, "b");
    expectNear(n, 0, 0, 1, 1e-6, "n");
    // Sheared: rows T (1,0,0), B (1,1,0), N (0,0,1) invert to (1,0,0),
    // (-1,1,0), (0,0,1).
    EXPECT_TRUE(computeTangentSpaceMatrix({1, 0, 0}, {1, 1, 0}, 0, 0, 1, 0, 0, 1, t, b, n));
    expectNear(t, 1, 0, 0, 1e-6, "sheared t");
    // The inverse's row (-1, 1, 0) scaled to length 1. It is perpendicular to the tangent although
    // the second edge is not.
    expectNear(b, -std::sqrt(0.5), std::sqrt(0.5), 0, 1e-6, "sheared b");
    expectNear(n, 0, 0, 1, 1e-6, "sheared n");
    // With a normal the tangent loses its part along it.
    EXPECT_TRUE(computeTangentSpaceMatrix({1, 0, 1}, {0, 1, 0}, {0, 0, 1}, 0, 0, 1, 0, 0, 1, t, b));
    // (1, 0, 1) minus its part along the normal, (0, 0, 1), leaves (1, 0, 0).
    expectNear(t, 1, 0, 0, 1e-6, "with normal t");
    expectNear(b, 0, 1, 0, 1e-6, "with normal b");
}

TEST(MathTangentFrames, DegenerateTrianglesGiveTheFixedFrame) {
    struct Case {
        const char* what;
        Vector3 e1, e2;
        float uv[6];
    };
    // The second row sits right under the limit: its doubled texture area is 0.01 * 0.0099 =
    // 0.000099 and is refused, while 0.01 * 0.0101 = 0.000101 at the end of the test is accepted.
    const Case cases[] = {
        {"collinear texture coordinates", {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 1, 2, 2}},
        {"texture area just below the limit", {1, 0, 0}, {0, 1, 0}, {0, 0, 0.01f, 0, 0, 0.0099f}},
        {"corners on one line", {1, 0, 0}, {2, 0, 0}, {0, 0, 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Starting at 9 shows that the outputs are written even though the call returns false:
        // callers get the plain x, y, z axes, exactly.
        Vector3 t{9, 9, 9}, b{9, 9, 9}, n{9, 9, 9};
        EXPECT_FALSE(computeTangentSpaceMatrix(c.e1, c.e2, c.uv[0], c.uv[1], c.uv[2], c.uv[3], c.uv[4],
                                               c.uv[5], t, b, n))
            << c.what;
        expectNear(t, 1, 0, 0, 0, c.what);
        expectNear(b, 0, 1, 0, 0, c.what);
        expectNear(n, 0, 0, 1, 0, c.what);
    }
    // Collinear texture coordinates with a normal given; corners on a line
    // are no problem there (the normal fixes the frame).
    Vector3 t{9, 9, 9}, b{9, 9, 9};
    // The overload with a normal falls back to the same axes for t and b.
    EXPECT_FALSE(computeTangentSpaceMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 0, 1, 1, 2, 2, t, b));
    expectNear(t, 1, 0, 0, 0);
    expectNear(b, 0, 1, 0, 0);
    // Area just above the limit is a frame.
    Vector3 n;
    EXPECT_TRUE(computeTangentSpaceMatrix({1, 0, 0}, {0, 1, 0}, 0, 0, 0.01f, 0, 0, 0.0101f, t, b, n));
}

} // namespace
