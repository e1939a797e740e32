/*
 * Computes the points of a tween between b and b + c, each function working from its arguments
 * alone with no shared state. The in-out forms of quadratic, cubic, quartic and back double t and
 * join two halves at b + c / 2, the middle of the tween. The elastic and back forms share small
 * helpers for their curves, and the table at the end orders the functions for lookup by equation
 * and ease. No function clamps t, so a value outside 0..1 runs on along the formula.
 */
#include "world/easing.h"

#include <cmath>

#include "yl_core/yl_math.h"

namespace yorla {

static constexpr float k_pi = 3.14159265f;
static constexpr float k_twoPi = 6.28318531f;
static constexpr float k_halfPi = 1.57079633f;
static constexpr float k_backOvershoot = 1.70158f;
static constexpr float k_backOvershootInOut = 2.5949094f; // 1.70158 x 1.525
static constexpr float k_elasticNear = 1e-5f;

float tween_linearEaseIn(float t, float b, float c, float) {
    return c * t + b;
}

float tween_quadraticEaseIn(float t, float b, float c, float) {
    return c * t * t + b;
}

float tween_quadraticEaseOut(float t, float b, float c, float) {
    return c * t * (2.0f - t) + b;
}

float tween_quadraticEaseInOut(float t, float b, float c, float) {
    float u = 2.0f * t;
    if (u < 1.0f) {
        return c / 2.0f * u * u + b;
    }
    // At u = 1 the product is 0 and the result c / 2 + b, where the first half ends; at u = 2 it
    // is -1, which gives c + b. For t = 0.75, u is 1.5 and the result 0.875 x c + b.
    return c / 2.0f * (1.0f - (u - 1.0f) * (u - 3.0f)) + b;
}

float tween_cubicEaseIn(float t, float b, float c, float) {
    return c * t * t * t + b;
}

float tween_cubicEaseOut(float t, float b, float c, float) {
    // v runs from -1 to 0, so its cube starts at -1 and the + 1 lifts it to 0..1: t = 0.5 gives
    // -0.125 + 1 = 0.875.
    float v = t - 1.0f;
    return c * (v * v * v + 1.0f) + b;
}

float tween_cubicEaseInOut(float t, float b, float c, float) {
    float u = 2.0f * t;
    if (u < 1.0f) {
        return c / 2.0f * u * u * u + b;
    }
    float v = u - 2.0f;
    return c / 2.0f * (v * v * v + 2.0f) + b;
}

float tween_quarticEaseIn(float t, float b, float c, float) {
    return c * t * t * t * t + b;
}

float tween_quarticEaseOut(float t, float b, float c, float) {
    float v = t - 1.0f;
    // An even power loses the sign of v, so -c turns the curve over: at t = 0.5 the power is
    // 0.0625 and the result 0.9375 x c + b.
    return -c * (v * v * v * v - 1.0f) + b;
}

float tween_quarticEaseInOut(float t, float b, float c, float) {
    float u = 2.0f * t;
    if (u < 1.0f) {
        return c / 2.0f * u * u * u * u + b;
    }
    float v = u - 2.0f;
    return -c / 2.0f * (v * v * v * v - 2.0f) + b;
}

float tween_sineEaseIn(float t, float b, float c, float) {
    return -c * math_cos(Radian{t * k_halfPi}) + c + b;
}

float tween_sineEaseOut(float t, float b, float c, float) {
    return c * math_sin(Radian{t * k_halfPi}) + b;
}

float tween_sineEaseInOut(float t, float b, float c, float) {
    // Half a turn takes the cosine from 1 to -1, so the bracket goes from 0 to -2 and -c / 2
    // scales that to 0..c.
    return -c / 2.0f * (math_cos(Radian{k_pi * t}) - 1.0f) + b;
}

// sin((x - s) x 2 pi / p) for the wave of period p shifted by s.
static float elasticWave(float x, float s, float p) {
    return math_sin(Radian{(x - s) * k_twoPi / p});
}

// The ends are returned exactly, so a tween lands on its target; `curve` gives
// every point between them.
template <class Curve> static float elastic(float t, float b, float c, Curve curve) {
    // The curves only come close to their ends: at t = 0 the ease-in formula would still give
    // about b - c / 2048.
    if (std::fabs(t) <= k_elasticNear) {
        return b;
    }
    if (std::fabs(t - 1.0f) <= k_elasticNear * std::fmax(std::fabs(t), 1.0f)) {
        return b + c;
    }
    return curve();
}

float tween_elasticEaseIn(float t, float b, float c, float d) {
    return elastic(t, b, c, [=] {
        // The shift of p / 4 puts the wave at -1 when v = 0, so the factor -c brings the curve to
        // b + c at t = 1. d must not be 0, as the phase is divided by p.
        float p = 0.3f * d;
        float v = t - 1.0f;
        return -c * std::exp2(10.0f * v) * elasticWave(v * d, p / 4.0f, p) + b;
    });
}

float tween_elasticEaseOut(float t, float b, float c, float d) {
    return elastic(t, b, c, [=] {
        float p = 0.3f * d;
        return c * std::exp2(-10.0f * t) * elasticWave(t * d, p / 4.0f, p) + c + b;
    });
}

float tween_elasticEaseInOut(float t, float b, float c, float d) {
    return elastic(t, b, c, [=] {
        float p = 0.45f * d;
        float s = 0.1125f * d;
        // u runs from -1 to 1. At u = 0 the wave is -1 in both branches, since s is a quarter of
        // p, and both give b + c / 2.
        float u = 2.0f * t - 1.0f;
        if (u < 0.0f) {
            return -c / 2.0f * std::exp2(10.0f * u) * elasticWave(u * d, s, p) + b;
        }
        return c / 2.0f * std::exp2(-10.0f * u) * elasticWave(u * d, s, p) + c + b;
    });
}

// c x w^2 x ((s + 1) w - s) for the in side; the other sides mirror it.
static float backCurve(float w, float s) {
    // Negative while w < s / (s + 1), which makes the tween first move away from its target: with
    // s = 1.70158, w = 0.5 gives about -0.088. At w = 1 the result is 1 for any s.
    return w * w * ((s + 1.0f) * w - s);
}

float tween_backEaseIn(float t, float b, float c, float) {
    return c * backCurve(t, k_backOvershoot) + b;
}

float tween_backEaseOut(float t, float b, float c, float) {
    float v = t - 1.0f;
    return c * ((v * v) * ((k_backOvershoot + 1.0f) * v + k_backOvershoot) + 1.0f) + b;
}

float tween_backEaseInOut(float t, float b, float c, float) {
    float u = 2.0f * t;
    // Each half is scaled by c / 2, so the larger s is needed to keep the overshoot at about a
    // tenth of c.
    constexpr float s = k_backOvershootInOut;
    if (u < 1.0f) {
        return c / 2.0f * backCurve(u, s) + b;
    }
    float v = u - 2.0f;
    return c / 2.0f * (v * v * ((s + 1.0f) * v + s) + 2.0f) + b;
}

// One row per equation: in, out, in-out.
// clang-format off
const TweenEasing tween_easings[k_tweenEasingCount] = {
    tween_linearEaseIn,     tween_linearEaseOut,     tween_linearEaseInOut,
    tween_quadraticEaseIn,  tween_quadraticEaseOut,  tween_quadraticEaseInOut,
    tween_cubicEaseIn,      tween_cubicEaseOut,      tween_cubicEaseInOut,
    tween_quarticEaseIn,    tween_quarticEaseOut,    tween_quarticEaseInOut,
    tween_sineEaseIn,       tween_sineEaseOut,       tween_sineEaseInOut,
    tween_elasticEaseIn,    tween_elasticEaseOut,    tween_elasticEaseInOut,
    tween_backEaseIn,       tween_backEaseOut,       tween_backEaseInOut,
};
// clang-format on

} // namespace yorla
