// Helpers the keyframe animation's files share.
#pragma once

#include <cmath>

#include "world/keyframe_animation.h"

namespace yorla {

// The time as the mode maps it into a length L > 0: loop t - L x trunc(t / L);
// ping-pong the same, mirrored (L - t + L x trunc(t / L)) while floor(t / L)
// is odd; mode None and unknown modes leave it. Negative times are not folded.
inline float keyframe_wrapTime(float time, float length, AnimationWrapMode mode) {
    if (mode == AnimationWrapMode::Loop) {
        return time - length * std::trunc(time / length);
    }
    if (mode == AnimationWrapMode::PingPong) {
        float periods = time / length;
        float base = length * std::trunc(periods);
        return std::fmod(std::floor(periods), 2.0f) != 0.0f ? length - time + base : time - base;
    }
    return time;
}

} // namespace yorla
