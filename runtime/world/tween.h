// Tweens: one float variable moved from its value at the start to an end value
// over a duration along an easing curve, after an optional delay, with a
// callback told of the start, each update and the finish. Tweens are plain
// records stepped anywhere: one by one, over a caller's array, in a Tweener
// list or by a world's TweenSystem. Main thread only.
#pragma once

#include <cstdint>

#include "world/easing.h"
#include "yl_core/dynarray.h"

namespace yorla {

enum class TweenEvent : uint32_t { Updated = 0, Started = 1, Finished = 2 };

struct Tween;
typedef void (*TweenCallback)(TweenEvent event, Tween* tween);

struct Tween {
    float* value;                 // the animated variable; null: inactive (finished or stopped)
    float endValue;               // used when endValuePointer is null
    float duration;               // seconds
    const float* endValuePointer; // read at every step: a moving target
    TweenEasing easing;           // null: linear
    TweenCallback callback;       // may be null
    void* userData;               // for the callback
    float startValue;             // the variable's value when the tween started
    float delay;                  // seconds still to wait before starting
    float elapsed;                // seconds since the start

    // Linear to 0 over the duration; no delay, callback or moving target.
    void init(float* value, float duration);
    // Advances by dt seconds: counts the delay down (a step that ends it goes on
    // with its whole dt), starts when elapsed is exactly 0 (started, then the
    // start value is read, so the callback may set the variable first), then
    // writes the eased value (updated) or, once elapsed reaches the duration,
    // the end value (finished, and the tween becomes inactive). An inactive
    // tween, or one its started callback stops, does nothing more.
    void step(float dt);
    // Inactive, with no event.
    void stop() { value = nullptr; }
    bool isActive() const { return value != nullptr; }

    void setStaticTarget(float end) { endValue = end; }
    void setTarget(const float* end) { endValuePointer = end; }
    void setDuration(float seconds) { duration = seconds; }
    void setDelay(float seconds) { delay = seconds; }
    void setEquation(TweenEquation equation, TweenEase ease) { easing = tween_easing(equation, ease); }
    void setCallback(TweenCallback function, void* data) {
        callback = function;
        userData = data;
    }
};

// Value, end value and duration set, every other field zero (linear).
Tween tween_to(float endValue, float* value, float duration);
// Steps the active tweens of [first, last) in order; returns how many were active.
uint32_t tween_stepTweens(float dt, Tween* first, const Tween* last);

// A list of tweens on one allocator. Tweens stay in the list after they
// finish; the owner empties it (tweens.clear()).
class Tweener {
public:
    // Null: the default allocator.
    explicit Tweener(YlAllocator* allocator = nullptr);

    // Each appends a tween with no callback and no delay, and returns it; the
    // pointer is valid until the next addTween. The short forms last 1 s, linear.
    Tween* addTween(float* value, float endValue);
    Tween* addTween(float* value, float endValue, float duration, TweenEquation equation, TweenEase ease);
    Tween* addTween(float* value, const float* endValuePointer);
    Tween* addTween(float* value, const float* endValuePointer, float duration, TweenEquation equation,
                    TweenEase ease);

    // Steps the active tweens in list order and returns how many were active.
    // Tweens that callbacks add during the step wait for the next one; a tween
    // is found again by its position after each callback, as the list may move.
    uint32_t step(float dt);

    DynArray<Tween> tweens;
};

} // namespace yorla
