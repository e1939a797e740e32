// Sampling: the cached segment search and the scalar and quaternion interpolations.
#include <algorithm>
#include <cstring>

#include "world/keyframe_animation.h"
#include "world/keyframe_animation_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

static constexpr int16_t k_noTrack = -1;

[[noreturn]] static void keyframeNotFound() {
    ylErr_callFatalHandler("", 0, "Keyframe not found");
}

static bool isValid(const Keyframe& key) {
    return key.track != k_noTrack;
}

// Finds the keys around the wrapped time for each channel from track onwards, then hands both
// lists to the interpolate callback, with null for a side that has no key. The output may hold at
// most k_maxChannels values, the size of the two lists.
void KeyframeAnimation::implSample(float time, int16_t track, std::span<float> out, KeyframeCache& cache,
                                   AnimationWrapMode mode, KeyframeInterpolation interpolate) const {
    int count = int(out.size());
    // An animation without length gives zeros, as the looping modes would divide by that length.
    if (length == 0.0f) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    float t = keyframe_wrapTime(time, length, mode);
    const Keyframe* earlier[k_maxChannels] = {};
    const Keyframe* later[k_maxChannels] = {};
    for (int i = 0; i < count; ++i) {
        int16_t channel = int16_t(track + i);
        KeyframeCacheEntry& entry = cache.entries[channel];
        // The cached pair is reused while t lies between its keys, both ends included. With keys
        // at 1 and 2, t = 1.5 needs no search, t = 2.5 resumes from the cached indices and t = 0.5
        // searches from the start.
        if (isValid(entry.earlier) && entry.earlier.time <= t && isValid(entry.later) &&
            entry.later.time >= t) {
            earlier[i] = &entry.earlier;
            later[i] = &entry.later;
            continue;
        }
        int previous, next;
        if (entry.earlierIndex >= 0 && entry.earlierIndex < int(keys.count()) &&
            keys[uint32_t(entry.earlierIndex)].time < t) {
            // Forwards from the cached segment.
            previous = getPreviousKeyframeIndex(t, channel, entry.earlierIndex);
            next = entry.laterIndex == -1 ? -1 : getNextKeyframeIndex(t, channel, entry.laterIndex);
            if (previous == -1) {
                previous = getPreviousKeyframeIndex(t, channel, 0);
            }
        } else {
            previous = getPreviousKeyframeIndex(t, channel, 0);
            next = getNextKeyframeIndex(t, channel, 0);
        }
        if (previous != -1 && next != -1) {
            entry.earlier = keys[uint32_t(previous)];
            entry.later = keys[uint32_t(next)];
            entry.earlierIndex = previous;
            entry.laterIndex = next;
            earlier[i] = &entry.earlier;
            later[i] = &entry.later;
            continue;
        }
        // With a key on one side only, the copies are voided so that no later call matches a stale
        // pair; the indices stay as a starting point for a forward search.
        if (previous != -1 || next != -1) {
            entry.earlier.track = k_noTrack;
            entry.later.track = k_noTrack;
        }
        earlier[i] = previous == -1 ? nullptr : keys.data() + previous;
        later[i] = next == -1 ? nullptr : keys.data() + next;
    }
    interpolate(t, out.data(), count, earlier, later);
}

void KeyframeAnimation::interpolateLinear(float time, float* values, int count,
                                          const Keyframe* const* earlier, const Keyframe* const* later) {
    for (int i = 0; i < count; ++i) {
        const Keyframe* p = earlier[i];
        const Keyframe* q = later[i];
        // Before a channel's first key or after its last, the one neighbour's value is held.
        if (!p || !q) {
            if (!p && !q) {
                keyframeNotFound();
            }
            values[i] = p ? p->value : q->value;
            continue;
        }
        float delta = q->time - p->time;
        // Keys at the same time would divide by zero below; they and constant segments give the
        // earlier key's value.
        if (delta <= 0.0f || p->outType == KeyframeInterpolation_Constant) {
            values[i] = p->value;
            continue;
        }
        float u = (time - p->time) / delta;
        if (p->outType == KeyframeInterpolation_Linear && q->inType == KeyframeInterpolation_Linear) {
            values[i] = p->value + (q->value - p->value) * u;
            continue;
        }
        // Cubic Hermite segment; the tangents are slopes over time, hence the factor delta. At u =
        // 0.5 both values weigh 0.5 and the tangents 0.125 and -0.125: from 0 to 10 over delta 2
        // with tangents 4 and 0, the result is 5 + 2 x 0.5 = 6.
        float u2 = u * u, u3 = u2 * u;
        values[i] = p->value * (1.0f - 3.0f * u2 + 2.0f * u3) + q->value * (3.0f * u2 - 2.0f * u3) +
                    delta * (p->outTangent * (u - 2.0f * u2 + u3) + q->inTangent * (u3 - u2));
    }
}

// 1 / sqrt(w) from a bit-level first guess, one shaped step and one Newton step.
static float fastInverseSqrt(float w) {
    int32_t bits;
    memcpy(&bits, &w, sizeof(bits));
    // Halving the bit pattern halves the exponent and subtracting negates it, a rough power of
    // -1/2 for the steps below to refine. The guess is finite even for w = 0, so normalise turns
    // four zeros into zeros, not NaN.
    bits = int32_t(0x5F1FFFF9) - (bits >> 1);
    float s;
    memcpy(&s, &bits, sizeof(s));
    s = 0.70395225f * s * (2.3892446f - w * s * s);
    return s * (1.5f - 0.5f * w * s * s);
}

// Scales r to unit length, w clamped to [-1, 1].
static void normalise(float (&r)[4], float* out) {
    float s = fastInverseSqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    out[0] = r[0] * s;
    out[1] = r[1] * s;
    out[2] = r[2] * s;
    out[3] = std::clamp(r[3] * s, -1.0f, 1.0f);
}

static float dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Takes the fraction from channel 0's keys alone, so the four channels of a rotation need keys at
// shared times. The keys' interpolation types and tangents are not read: a full segment is blended
// in a straight line and scaled back to unit length.
void KeyframeAnimation::interpolateQuaternion(float time, float* values, int, const Keyframe* const* earlier,
                                              const Keyframe* const* later) {
    const Keyframe* p = earlier[0];
    const Keyframe* q = later[0];
    bool channelsComplete = true;
    for (int i = 0; i < 4; ++i) {
        channelsComplete = channelsComplete && earlier[i] && later[i];
    }
    if (p && q && q->time - p->time > 0.0f && channelsComplete) {
        float a[4], b[4];
        for (int i = 0; i < 4; ++i) {
            a[i] = earlier[i]->value;
            b[i] = later[i]->value;
        }
        // A quaternion and its negation are the same rotation; flipping b on a negative dot
        // product takes the shorter way round.
        if (dot4(a, b) < 0.0f) {
            for (float& component : b) {
                component = -component;
            }
        }
        float u = (time - p->time) / (q->time - p->time);
        float r[4];
        for (int i = 0; i < 4; ++i) {
            r[i] = a[i] + (b[i] - a[i]) * u;
        }
        normalise(r, values);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (!earlier[i] && !later[i]) {
            keyframeNotFound();
        }
        values[i] = earlier[i] ? earlier[i]->value : later[i]->value;
    }
}

void KeyframeAnimation::sampleLinear(float time, int16_t track, float* values, int count,
                                     KeyframeCache& cache, AnimationWrapMode mode) const {
    implSample(time, track, {values, size_t(count)}, cache, mode, interpolateLinear);
}

void KeyframeAnimation::sampleLinear(float time, int16_t track, float* values, int count,
                                     KeyframeCache& cache) const {
    sampleLinear(time, track, values, count, cache, wrapMode);
}

float KeyframeAnimation::sampleLinear(float time, int16_t track, KeyframeCache& cache,
                                      AnimationWrapMode mode) const {
    float value;
    sampleLinear(time, track, &value, 1, cache, mode);
    return value;
}

void KeyframeAnimation::sampleQuaternion(float time, int16_t track, Quat* out, KeyframeCache& cache,
                                         AnimationWrapMode mode) const {
    float values[4];
    implSample(time, track, values, cache, mode, interpolateQuaternion);
    *out = Quat{values[0], values[1], values[2], values[3]};
}

void KeyframeAnimation::mixLinear(float time, int16_t track, float* values, int count, KeyframeCache& cache,
                                  AnimationWrapMode mode, float sampleWeight, float keepWeight) const {
    float sample[k_maxChannels];
    sampleLinear(time, track, sample, count, cache, mode);
    for (int i = 0; i < count; ++i) {
        values[i] = values[i] * keepWeight + sample[i] * sampleWeight;
    }
}

void KeyframeAnimation::mixQuaternion(float time, int16_t track, Quat& q, KeyframeCache& cache,
                                      AnimationWrapMode mode, float weight, float blend) const {
    // The blend is only compared with zero: at zero the sample replaces q, otherwise the weight
    // sets how far q moves.
    if (blend == 0.0f) {
        sampleQuaternion(time, track, &q, cache, mode);
        return;
    }
    Quat sampled;
    sampleQuaternion(time, track, &sampled, cache, mode);
    float s[4] = {sampled.x, sampled.y, sampled.z, sampled.w};
    float current[4] = {q.x, q.y, q.z, q.w};
    bool sameSide = dot4(s, current) >= 0.0f;
    float r[4];
    for (int i = 0; i < 4; ++i) {
        // On opposite sides the step heads for the negated sample, the same rotation by the
        // shorter way.
        float d = sameSide ? s[i] - current[i] : -(s[i] + current[i]);
        r[i] = current[i] + d * weight;
    }
    float values[4];
    normalise(r, values);
    q = Quat{values[0], values[1], values[2], values[3]};
}

} // namespace yorla
