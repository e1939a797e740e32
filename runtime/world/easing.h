// Easing curves of tweens: f(t, start, change, duration) with t already
// normalised to 0..1 (elapsed / duration). Each returns start at t = 0 and
// start + change at t = 1; only the elastic family reads the duration, where
// it cancels out. Sines and cosines are the math library's polynomials, so the
// curves give the same bits on every machine.
#pragma once

#include <cstdint>

namespace yorla {

enum class TweenEquation : uint32_t {
    Linear = 0,
    Quadratic = 1,
    Cubic = 2,
    Quartic = 3,
    Sine = 4,
    Elastic = 5,
    Back = 6,
};

enum class TweenEase : uint32_t { In = 0, Out = 1, InOut = 2 };

typedef float (*TweenEasing)(float t, float start, float change, float duration);

float tween_linearEaseIn(float t, float b, float c, float d);
// The three linear entries are one function.
inline constexpr TweenEasing tween_linearEaseOut = tween_linearEaseIn;
inline constexpr TweenEasing tween_linearEaseInOut = tween_linearEaseIn;
float tween_quadraticEaseIn(float t, float b, float c, float d);
float tween_quadraticEaseOut(float t, float b, float c, float d);
float tween_quadraticEaseInOut(float t, float b, float c, float d);
float tween_cubicEaseIn(float t, float b, float c, float d);
float tween_cubicEaseOut(float t, float b, float c, float d);
float tween_cubicEaseInOut(float t, float b, float c, float d);
float tween_quarticEaseIn(float t, float b, float c, float d);
float tween_quarticEaseOut(float t, float b, float c, float d);
float tween_quarticEaseInOut(float t, float b, float c, float d);
float tween_sineEaseIn(float t, float b, float c, float d);
float tween_sineEaseOut(float t, float b, float c, float d);
float tween_sineEaseInOut(float t, float b, float c, float d);
// Exactly b for |t| <= 1e-5 and exactly b + c for |t - 1| <= 1e-5 x max(|t|, 1);
// the period is 0.3 x d (0.45 x d for in-out).
float tween_elasticEaseIn(float t, float b, float c, float d);
float tween_elasticEaseOut(float t, float b, float c, float d);
float tween_elasticEaseInOut(float t, float b, float c, float d);
// Overshoot s = 1.70158 (in-out: 2.5949094).
float tween_backEaseIn(float t, float b, float c, float d);
float tween_backEaseOut(float t, float b, float c, float d);
float tween_backEaseInOut(float t, float b, float c, float d);

// Entry equation x 3 + ease. Indices outside the table are the caller's error.
inline constexpr uint32_t k_tweenEasingCount = 21;
extern const TweenEasing tween_easings[k_tweenEasingCount];

inline TweenEasing tween_easing(TweenEquation equation, TweenEase ease) {
    return tween_easings[uint32_t(equation) * 3 + uint32_t(ease)];
}

} // namespace yorla
