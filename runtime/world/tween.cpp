/*
 * Builds tween records and steps them one at a time, over a caller's array or in a Tweener list.
 * Each path hands tween_stepLocated a way to find the record again after a callback: a fixed
 * address for plain records, a bounds-checked index for the list, whose storage may move.
 */
#include "world/tween.h"

#include "world/tween_internal.h"

namespace yorla {

// Zeroing elapsed is what makes the next step take the start path and read the start value afresh.
void Tween::init(float* variable, float seconds) {
    *this = Tween{};
    value = variable;
    duration = seconds;
    easing = tween_linearEaseIn;
}

void Tween::step(float dt) {
    tween_stepLocated(dt, [this] { return this; });
}

Tween tween_to(float endValue, float* value, float duration) {
    Tween tween{};
    tween.value = value;
    tween.endValue = endValue;
    tween.duration = duration;
    return tween;
}

// Activity is tested before the step, so a tween that finishes here still counts: of three records
// with one already inactive, the result is 2 even if both others end now.
uint32_t tween_stepTweens(float dt, Tween* first, const Tween* last) {
    uint32_t active = 0;
    for (Tween* tween = first; tween != last; ++tween) {
        if (tween->isActive()) {
            ++active;
            tween_stepLocated(dt, [tween] { return tween; });
        }
    }
    return active;
}

Tweener::Tweener(YlAllocator* allocator) : tweens(allocator) {}

// The record every addTween form appends: no callback, no delay, not started.
static Tween* appendTween(DynArray<Tween>& tweens, float* value, float endValue, const float* endValuePointer,
                          float duration, TweenEasing easing) {
    Tween tween{};
    tween.value = value;
    tween.endValue = endValue;
    tween.endValuePointer = endValuePointer;
    tween.duration = duration;
    tween.easing = easing;
    return &tweens.push_back(tween);
}

Tween* Tweener::addTween(float* value, float endValue) {
    return appendTween(tweens, value, endValue, nullptr, 1.0f, tween_linearEaseIn);
}

Tween* Tweener::addTween(float* value, float endValue, float duration, TweenEquation equation,
                         TweenEase ease) {
    return appendTween(tweens, value, endValue, nullptr, duration, tween_easing(equation, ease));
}

Tween* Tweener::addTween(float* value, const float* endValuePointer) {
    // The 0.0f is read only if the target pointer is later set to null.
    return appendTween(tweens, value, 0.0f, endValuePointer, 1.0f, tween_linearEaseIn);
}

Tween* Tweener::addTween(float* value, const float* endValuePointer, float duration, TweenEquation equation,
                         TweenEase ease) {
    return appendTween(tweens, value, 0.0f, endValuePointer, duration, tween_easing(equation, ease));
}

uint32_t Tweener::step(float dt) {
    uint32_t active = 0;
    uint32_t count = tweens.count();
    // The saved count leaves out tweens appended by callbacks; the live count ends the loop if a
    // callback shrinks the list.
    for (uint32_t i = 0; i < count && i < tweens.count(); ++i) {
        if (tweens[i].isActive()) {
            ++active;
            tween_stepLocated(dt, [this, i] { return i < tweens.count() ? tweens.get(i) : nullptr; });
        }
    }
    return active;
}

} // namespace yorla
