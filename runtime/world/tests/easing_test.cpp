// The easing curves against their formulas evaluated in double precision with
// the C library's sine, cosine and base-2 exponential, and their pinned values.
#include <gtest/gtest.h>

#include <cmath>

#include "world/easing.h"

using namespace yorla;

namespace {

constexpr double k_pi = 3.14159265358979323846;

// The curve of each equation and ease, written out independently.
double expected(uint32_t equation, uint32_t ease, double t, double b, double c, double d) {
    const double s = 1.70158, s2 = 2.5949094;
    // Runs from 0 to 2, so u < 1 picks the first half of an in-out curve. At t = 0.5 u is exactly
    // 1 and the second half applies.
    const double u = 2 * t;
    // The same index as in the tween_easings table: equation 2 with ease 1, the cubic ease-out,
    // gives case 7.
    switch (equation * 3 + ease) {
        case 0:
        case 1:
        case 2:
            return c * t + b;
        case 3:
            return c * t * t + b;
        case 4:
            return -c * t * (t - 2) + b;
        case 5:
            return u < 1 ? c / 2 * u * u + b : -c / 2 * ((u - 1) * (u - 3) - 1) + b;
        case 6:
            return c * std::pow(t, 3) + b;
        case 7:
            return c * (std::pow(t - 1, 3) + 1) + b;
        case 8:
            return u < 1 ? c / 2 * std::pow(u, 3) + b : c / 2 * (std::pow(u - 2, 3) + 2) + b;
        case 9:
            return c * std::pow(t, 4) + b;
        case 10:
            return -c * (std::pow(t - 1, 4) - 1) + b;
        case 11:
            return u < 1 ? c / 2 * std::pow(u, 4) + b : -c / 2 * (std::pow(u - 2, 4) - 2) + b;
        case 12:
            return -c * std::cos(t * k_pi / 2) + c + b;
        case 13:
            return c * std::sin(t * k_pi / 2) + b;
        case 14:
            return -c / 2 * (std::cos(k_pi * t) - 1) + b;
        case 15:
        case 16:
        case 17: {
            // The elastic formulas miss their ends slightly, so both ends are returned directly.
            // At t = 0 the ease-in formula has 2^-10 times a sine of 0.5, which would give b - c /
            // 2048 instead of b.
            if (std::fabs(t) <= 1e-5)
                return b;
            if (std::fabs(t - 1) <= 1e-5 * std::fmax(std::fabs(t), 1))
                return b + c;
            if (ease == 0) {
                // The period p and the shift q both scale with d, so d cancels out of the sine's
                // argument and the result does not depend on the duration.
                double p = 0.3 * d, q = p / 4;
                return -c * std::exp2(10 * (t - 1)) * std::sin(((t - 1) * d - q) * 2 * k_pi / p) + b;
            }
            if (ease == 1) {
                double p = 0.3 * d, q = p / 4;
                return c * std::exp2(-10 * t) * std::sin((t * d - q) * 2 * k_pi / p) + c + b;
            }
            // v runs from -1 to 1 and changes sign at the middle. The wave grows while v is
            // negative and decays after that; q is again a quarter of the period.
            double p = 0.45 * d, q = 0.1125 * d, v = 2 * t - 1;
            double wave = std::sin((v * d - q) * 2 * k_pi / p);
            return v < 0 ? -c / 2 * std::exp2(10 * v) * wave + b : c / 2 * std::exp2(-10 * v) * wave + c + b;
        }
        case 18:
            return c * t * t * ((s + 1) * t - s) + b;
        case 19:
            return c * ((t - 1) * (t - 1) * ((s + 1) * (t - 1) + s) + 1) + b;
        case 20:
            return u < 1 ? c / 2 * (u * u * ((s2 + 1) * u - s2)) + b
                         : c / 2 * ((u - 2) * (u - 2) * ((s2 + 1) * (u - 2) + s2) + 2) + b;
    }
    // Reached only for an index above 20. NaN fails a near comparison, so a missing case cannot
    // pass unnoticed.
    return NAN;
}

TEST(Easing, EveryEntryFollowsItsFormulaAtFivePoints) {
    // These values and the five points below are exact in binary, so the float functions and the
    // double formulas start from identical inputs and differ only by their own rounding.
    const float b = 0.25f, c = 1.5f, d = 2.0f;
    for (uint32_t equation = 0; equation <= 6; ++equation) {
        for (uint32_t ease = 0; ease <= 2; ++ease) {
            TweenEasing f = tween_easing(TweenEquation(equation), TweenEase(ease));
            ASSERT_EQ(f, tween_easings[equation * 3 + ease]);
            // Equation 5 is the elastic group, cases 15 to 17, and gets twice the room of the
            // other curves.
            double tolerance = equation == 5 ? 2e-6 : 1e-6;
            for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
                EXPECT_NEAR(f(t, b, c, d), expected(equation, ease, t, b, c, d), tolerance)
                    << "equation " << equation << " ease " << ease << " t " << t;
            }
        }
    }
}

TEST(Easing, NamedEntriesAndTheSharedLinearFunction) {
    EXPECT_EQ(tween_easing(TweenEquation::Cubic, TweenEase::Out), &tween_cubicEaseOut);
    EXPECT_EQ(tween_easing(TweenEquation::Quartic, TweenEase::InOut), &tween_quarticEaseInOut);
    EXPECT_EQ(tween_easing(TweenEquation::Back, TweenEase::In), &tween_backEaseIn);
    // Compares function pointers: the three linear entries have to be one and the same function,
    // not just agree in value.
    EXPECT_EQ(tween_easings[0], tween_easings[1]);
    EXPECT_EQ(tween_easings[1], tween_easings[2]);
}

TEST(Easing, PinnedValues) {
    // u is 0.5 here, so the first half gives 0.5 * 0.5 * 0.5 = 0.125.
    EXPECT_FLOAT_EQ(tween_quadraticEaseInOut(0.25f, 0.0f, 1.0f, 1.0f), 0.125f);
    // 0.25 * (2.70158 * 0.5 - 1.70158) = -0.0876975: the curve first swings below its start value.
    EXPECT_NEAR(tween_backEaseIn(0.5f, 0.0f, 1.0f, 1.0f), -0.0876975, 1e-6);
    // The back in-out overshoot is 1.525 times the plain one.
    EXPECT_NEAR(tween_backEaseInOut(0.25f, 0.0f, 1.0f, 1.0f), 0.125 * (3.5949094 * 0.5 - 2.5949094), 1e-6);
}

// The elastic curves land exactly on their ends within the tolerance of each
// end, and leave them just outside it.
TEST(Easing, ElasticEndsAreExactWithinTheirTolerance) {
    // b + c is exactly 1, so the ends can be compared with plain equality. Just outside the start
    // tolerance the ease-in curve is already near 3.001, which is why the inequality checks are
    // reliable.
    const float b = 3.0f, c = -2.0f, d = 1.0f;
    for (TweenEasing f : {tween_elasticEaseIn, tween_elasticEaseOut, tween_elasticEaseInOut}) {
        EXPECT_EQ(f(0.000001f, b, c, d), b);
        EXPECT_EQ(f(1e-5f, b, c, d), b);
        // The tolerance is on the distance from the end, so a time slightly before the start snaps
        // to b as well.
        EXPECT_EQ(f(-1e-5f, b, c, d), b);
        EXPECT_NE(f(2e-5f, b, c, d), b);
        EXPECT_EQ(f(0.999995f, b, c, d), b + c);
        EXPECT_EQ(f(1.000009f, b, c, d), b + c);
        EXPECT_NE(f(0.99997f, b, c, d), b + c);
    }
}

} // namespace
