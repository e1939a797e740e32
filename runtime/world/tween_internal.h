// The tween step shared by the plain records, the Tweener and the TweenSystem.
#pragma once

#include "world/tween.h"

namespace yorla {

// Steps the tween that `locate()` yields. A callback may add tweens to the
// array that holds this one and so move it: after every callback the tween is
// looked up again, and a null from `locate()` (its slot was freed) ends the step.
template <class Locate> inline void tween_stepLocated(float dt, Locate locate) {
    Tween* tween = locate();
    if (!tween->value) {
        return;
    }
    if (tween->delay > 0.0f) {
        tween->delay -= dt;
        if (tween->delay > 0.0f) {
            return;
        }
        tween->delay = 0.0f;
    }
    if (tween->elapsed == 0.0f) {
        if (tween->callback) {
            tween->callback(TweenEvent::Started, tween);
            tween = locate();
            if (!tween || !tween->value) {
                return;
            }
        }
        tween->startValue = *tween->value;
    }
    float end = tween->endValuePointer ? *tween->endValuePointer : tween->endValue;
    tween->elapsed += dt;
    if (tween->elapsed >= tween->duration) {
        *tween->value = end;
        if (tween->callback) {
            tween->callback(TweenEvent::Finished, tween);
            tween = locate();
            if (!tween) {
                return;
            }
        }
        tween->value = nullptr;
        return;
    }
    TweenEasing easing = tween->easing ? tween->easing : tween_linearEaseIn;
    *tween->value =
        easing(tween->elapsed / tween->duration, tween->startValue, end - tween->startValue, tween->duration);
    if (tween->callback) {
        tween->callback(TweenEvent::Updated, tween);
    }
}

} // namespace yorla
